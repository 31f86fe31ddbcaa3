#pragma once

#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/FileLedger.h"
#include "RcloneKit/Transfer/PlannedFiles.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace RcloneKit {

// A job's file lines in four groups, made afresh from the job's state on every read. Linear in the
// number of names: one table of sizes and sets of names already placed, no list searched.
struct TransferFiles {
    struct Line {
        QString name;
        std::optional<qint64> size;
        // rclone's live progress of the file; only on sending lines.
        std::optional<CurrentTransfer> moving;
        qint64 tries = 1;

        const QString& id() const { return name; }
        bool operator==(const Line&) const = default;
    };

    // Files rclone is moving now.
    QList<Line> sending;
    // Planned files not started yet, while the job is queued or running.
    QList<Line> waiting;
    // Files that arrived, the most recent first.
    QList<Line> done;
    // Planned files that never started although the job has ended.
    QList<Line> skipped;

    qsizetype total() const { return sending.size() + waiting.size() + done.size() + skipped.size(); }
    // The files on the move take their newest progress; every other line stays as it is.
    void follow(const QList<CurrentTransfer>& moving);

    // `copied` in order of arrival, `moving` from the latest statistics, `tries` and `sizes` from the
    // job's ledger; a planned size wins over the ledger's.
    static TransferFiles sort(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                              const QList<CurrentTransfer>& moving, bool ended,
                              const QHash<QString, qint64>& tries, const QHash<QString, qint64>& sizes);
    // The same, reading the tries and sizes from the ledger itself: a job's file lines are asked for
    // often, and two tables of every name cost more than the sort.
    static TransferFiles sort(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                              const QList<CurrentTransfer>& moving, bool ended, const FileLedger& ledger);

    // Where each planned name first stands and its size, made once per plan: a job's lines are sorted
    // again far more often than its plan changes. Only valid with the plan it was made of.
    struct PlannedIndex {
        QHash<QString, qsizetype> at; // first place, plus one
        std::vector<qsizetype> first;
        std::vector<qint64> size;
        static PlannedIndex of(const std::optional<QList<PlannedFile>>& planned);
    };
    static TransferFiles sort(const std::optional<QList<PlannedFile>>& planned, const PlannedIndex& index,
                              const QStringList& copied, const QList<CurrentTransfer>& moving, bool ended,
                              const FileLedger& ledger);

    bool operator==(const TransferFiles&) const = default;
};

// A job's file lines kept from one look to the next. While the plan, the end and the files sent again
// stay as they were and files only land and start, a look places only the names that landed since it
// and the files on the move: a name placed once is never looked up again, so a job of 100,000 files
// pays once per file for its done lines, not once per file at every look. Anything else makes the lines
// afresh. Either way they are exactly the lines `TransferFiles::sort` gives for the same state.
class KeptFiles {
public:
    // What a file's line takes from the ledger: its size (where the plan has none) and its tries.
    struct Facts {
        std::optional<qint64> size;
        qint64 tries = 1;
        bool operator==(const Facts&) const = default;
    };
    // What the lines are made of besides the names: the facts of a name (the defaults for a name the
    // ledger never heard of), and the ledger's sends again and sizes changed after a landing.
    struct Ledger {
        std::function<Facts(const QString&)> facts;
        qint64 resends = 0;
        qint64 resized = 0;
    };

    const TransferFiles& update(const std::optional<QList<PlannedFile>>& planned,
                                const TransferFiles::PlannedIndex& index, const QStringList& copied,
                                const QList<CurrentTransfer>& moving, bool ended, const FileLedger& ledger);
    // The same from facts kept apart from the ledger, so that the lines can be made on a thread the
    // ledger does not live on.
    const TransferFiles& update(const std::optional<QList<PlannedFile>>& planned,
                                const TransferFiles::PlannedIndex& index, const QStringList& copied,
                                const QList<CurrentTransfer>& moving, bool ended, const Ledger& ledger);
    static Facts factsOf(const FileLedger& ledger, const QString& name);
    // The files on the move take their newest progress; every other line stays as it is.
    void follow(const QList<CurrentTransfer>& moving);
    const TransferFiles& files() const { return m_files; }
    // Times the lines were made afresh rather than grown (for tests).
    int remade() const { return m_remade; }

private:
    bool goesOn(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                const Ledger& ledger) const;
    void forget(qsizetype plannedCount);
    // Places the names landed since the last look before the done lines; false when one of them was
    // done already, which moves its line and takes the lines made afresh.
    bool placeLanded(const TransferFiles::PlannedIndex& index, const QStringList& copied,
                     const Ledger& ledger);

    TransferFiles m_files;
    bool m_made = false;
    // What the lines were made of: the plan (held, so that its storage tells it from any later one),
    // the landed names counted and the last of them, the ledger's sends again and its sizes changed
    // after a landing.
    std::optional<QList<PlannedFile>> m_plan;
    qsizetype m_copied = 0;
    QString m_lastCopied;
    qint64 m_resends = 0;
    qint64 m_resized = 0;
    // Per first place of a planned name: 0 free, 1 on a done line, 2 placed by the look under way.
    std::vector<quint8> m_placed;
    // Names outside the plan on done lines.
    QSet<QString> m_otherDone;
    int m_remade = 0;
};

// Bytes, speed, time left and counts summed over the statistics of several runs, for wherever one
// figure stands for several jobs.
struct TransferFigures {
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    // Bytes per second.
    double speed = 0;
    std::optional<qint64> secondsLeft;
    qint64 files = 0;
    qint64 totalFiles = 0;
    qint64 errors = 0;

    // Speeds under 1 byte per second count as 0; the time left is what remains at the summed speed
    // (rounded up), when that is a day or less.
    static TransferFigures adding(const QList<TransferStats>& stats);
    static TransferFigures of(const TransferStats& run);

    // bytes / totalBytes within 0…1; none while nothing is planned.
    std::optional<double> fraction() const;
    std::optional<QDateTime> finishes(const QDateTime& from) const;

    bool operator==(const TransferFigures&) const = default;
};

} // namespace RcloneKit
