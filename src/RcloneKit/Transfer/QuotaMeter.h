#pragma once

#include "RcloneKit/Transfer/QuotaLedger.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace RcloneKit {

// Where the daily meter's ledger is kept: "quota.json" in the private data folder, or memory alone
// for the self-test and the pictures.
class QuotaStore {
public:
    // A store for a file, or memory only without one.
    explicit QuotaStore(std::optional<QString> file = std::nullopt);
    // "quota.json" in the engine's private data folder.
    static std::shared_ptr<QuotaStore> standard();

    const std::optional<QString>& file() const { return m_file; }
    // The stored ledger, or an empty one. A file that cannot be read or decoded is set aside first,
    // so the next save never overwrites counts that a later version or a repair could still read,
    // and the journal hears of it ("transfer.quota_unreadable").
    QuotaLedger load();
    // A ledger file the last load could not read: where it now lies (none: it could not be moved).
    struct Unread {
        std::optional<QString> aside;
        bool operator==(const Unread&) const = default;
    };
    const std::optional<Unread>& unread() const { return m_unread; }
    // Writes the ledger whole; none on success, else the sentence of what went wrong.
    std::optional<QString> save(const QuotaLedger& ledger);

private:
    std::optional<QString> m_file;
    QuotaLedger m_memory;
    std::optional<Unread> m_unread;
};

// The application's one live 24-hour ledger: every daily meter on screen follows it, and it is kept
// by its store so that the counts survive a restart. Byte counts save at most every 10 s; a daily-limit
// report, a move and a clear save at once. A save that fails leaves the meter dirty, so the next flush
// writes again. Main thread only; the times are the caller's.
class QuotaMeter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuotaMeter)

public:
    // Byte counts closer than this to the last save wait for a later one.
    static constexpr qint64 saveEveryMs = 10'000;

    // Loads the store's ledger and prunes it at `now`; writes nothing.
    QuotaMeter(std::shared_ptr<QuotaStore> store, const QDateTime& now, QObject* parent = nullptr);

    const QuotaLedger& ledger() const { return m_ledger; }
    // The counts of a ledger file that could not be read, which the meter starts again without.
    const std::optional<QuotaStore::Unread>& unread() const { return m_store->unread(); }
    bool dirty() const { return m_dirty; }

    void add(qint64 bytes, const QString& account, const QDateTime& at);
    void addDownload(qint64 bytes, const QString& account, const QDateTime& at);
    // Recorded now, saved at the next flush.
    void noteTransferStart(const QString& account, const QDateTime& at);
    void reportLimit(const QString& account, const QDateTime& at);
    void move(const QString& from, const QString& to, const QDateTime& at);
    void clear(const std::optional<QString>& account, const QDateTime& at);
    // Prunes and saves when something is unsaved.
    void flush(const QDateTime& at);

signals:
    void changed();

private:
    void counted(const QDateTime& at);

    std::shared_ptr<QuotaStore> m_store;
    QuotaLedger m_ledger;
    std::optional<QDateTime> m_lastSaved;
    bool m_dirty = false;
};

} // namespace RcloneKit
