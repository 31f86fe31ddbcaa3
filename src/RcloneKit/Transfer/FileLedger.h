#pragma once

#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/TransferStats.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace RcloneKit {

// One file of a job, from the moment the job first hears of it until it lands.
struct FileRecord {
    QString name;
    std::optional<qint64> size;
    std::optional<QDateTime> firstSeen;
    std::optional<QDateTime> landedAt;
    // How many times the file was started; 1 when it went once.
    qint64 tries = 1;
    // The bytes of the current attempt as last seen; 0 after a landing.
    qint64 highest = 0;
    // Bytes of earlier attempts thrown away by restarts.
    qint64 lostBytes = 0;
    // The first three distinct reasons rclone gave for sending it again.
    QStringList reasons;
    qint64 requestRetries = 0;
    // A retry note has counted the drop of the byte count that is still to come.
    bool restartAnnounced = false;

    FileRecord() = default;
    explicit FileRecord(QString fileName) : name(std::move(fileName)) {}

    bool sentAgain() const { return tries > 1; }
    // From first sight to the last landing, rounded to whole seconds (halves away from zero).
    std::optional<qint64> seconds() const;
    // The same in milliseconds, never below 0.
    std::optional<qint64> milliseconds() const;

    bool operator==(const FileRecord&) const = default;
};

// What one ledger step reports for the journal.
struct LedgerEvent {
    struct Resend {
        QString name;
        // The file's tries after the step.
        qint64 attempt = 0;
        qint64 lost = 0;
        std::optional<QString> reason;
        bool operator==(const Resend&) const = default;
    };
    struct Landed {
        FileRecord record;
        bool operator==(const Landed&) const = default;
    };

    std::variant<Resend, Landed> event;

    bool operator==(const LedgerEvent&) const = default;
};

// Every file rclone reports during one job, followed to its landing: how often it was sent again,
// the bytes restarts threw away, rclone's reasons and its request retries. Lives in memory with its
// job, on the job's thread. The records are kept in the order the ledger first heard of them, with an
// index by name, so a job of 100,000 files reads its list without copying it; the tallies are kept as
// each record changes, so a job that reads them after every landing costs the same per file however
// many files it holds.
class FileLedger {
public:
    // One statistics line's files on the move: a byte count that went down is a restart, unless a
    // retry note counted it already.
    QList<LedgerEvent> see(const QList<CurrentTransfer>& transfers, const QDateTime& at);
    // A file rclone reports as copied.
    LedgerEvent landed(const QString& name, std::optional<qint64> size, const QDateTime& at);
    // A retry note with the line's object: a file retry counts a restart at once, a request retry
    // is counted on its file, or on the ledger when the file is unknown.
    std::optional<LedgerEvent> retry(const RetryNote& note, const std::optional<QString>& object,
                                     const QDateTime& at);

    qint64 landedBytes() const { return m_tally.landedBytes; }
    // Files that landed at least once.
    qint64 landedCount() const { return m_tally.landed; }
    qint64 sentAgainCount() const { return m_tally.sentAgain; }
    qint64 resends() const { return m_tally.resends; }
    qint64 lostBytes() const { return m_tally.lostBytes; }
    qint64 requestRetriesInAll() const { return m_requestRetries + m_tally.requestRetries; }
    // Files begun and not landed, and the bytes their current attempts have.
    qint64 unlandedCount() const { return m_tally.unlanded; }
    qint64 unlandedBytes() const { return m_tally.unlandedBytes; }
    // The records in the order the ledger first heard of them.
    const QList<FileRecord>& files() const { return m_files; }
    // The record of a name; none for a file the ledger never heard of.
    const FileRecord* find(const QString& name) const;
    // Request retries no known file could be charged with.
    qint64 requestRetries() const { return m_requestRetries; }
    // Times a file that had landed was given another size: what was kept of its landing is stale.
    qint64 landedResized() const { return m_landedResized; }
    // The place (plus one) of each record whose tries or landed size changed, once per change in the
    // order they came: a reader keeping its own copy of what it read catches up with what changed
    // since without reading every record again.
    const QList<qsizetype>& changedAfterReading() const { return m_changed; }

    // The records and what they add up to; how often sizes changed is no part of them.
    bool operator==(const FileLedger& other) const
    {
        return m_files == other.m_files && m_requestRetries == other.m_requestRetries &&
               m_tally == other.m_tally;
    }

private:
    // The sums over every record.
    struct Tally {
        qint64 landed = 0;
        qint64 landedBytes = 0;
        qint64 sentAgain = 0;
        qint64 resends = 0;
        qint64 lostBytes = 0;
        qint64 requestRetries = 0;
        qint64 unlanded = 0;
        qint64 unlandedBytes = 0;
        // Adds what one record counts for, or takes it away (`sign` -1).
        void count(const FileRecord& r, qint64 sign);
        bool operator==(const Tally&) const = default;
    };
    // A record's change, with its share of the tally taken away before and added after it.
    template <typename Edit> void change(FileRecord& r, Edit&& edit)
    {
        m_tally.count(r, -1);
        edit(r);
        m_tally.count(r, 1);
    }
    FileRecord& record(const QString& name, const QDateTime& at);
    // The place of the record of `name` in `m_files`, plus one; 0 when there is none.
    qsizetype placeOf(const QString& name) const;
    // Finds the slot of `name`: the one holding its place, or the empty one where it would go.
    std::size_t slotOf(const QString& name) const;
    // A landed file was given another size.
    void reshaped(const FileRecord& r);

    QList<FileRecord> m_files;
    // Each name's place in `m_files`, plus one, in slots found by the name's hash (0: empty), at most
    // half of them full. A hash of nodes made one by one as names came would leave a job of 100,000
    // files scattered in small blocks over the heap of the thread reading rclone, among blocks that
    // outlive the job, so the heap could not give them back; one block of slots goes back whole.
    std::vector<quint32> m_slots;
    qint64 m_requestRetries = 0;
    Tally m_tally;
    qint64 m_landedResized = 0;
    QList<qsizetype> m_changed;
};

} // namespace RcloneKit
