/*
 * Keeps a 24-hour transfer ledger in memory and saves it whole through a store, as JSON in a file
 * or as a plain copy when there is none. The meter loads once, in its constructor; after that the
 * in-memory ledger leads and the file follows. Each change marks the meter dirty and emits
 * changed, and flush is the one path to the store: it prunes, saves, and clears the mark only on
 * success.
 */
#include "RcloneKit/Transfer/QuotaMeter.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace RcloneKit {

using namespace Qt::StringLiterals;

QuotaStore::QuotaStore(std::optional<QString> file) : m_file(std::move(file)) {}

std::shared_ptr<QuotaStore> QuotaStore::standard()
{
    return std::make_shared<QuotaStore>(StateFile::path(u"quota.json"_s));
}

QuotaLedger QuotaStore::load()
{
    if (!m_file)
        return m_memory;
    // unread() describes the latest load alone, so an earlier finding must not outlive a load that
    // goes well.
    m_unread.reset();
    // No file is an ordinary first start: it gives an empty ledger, with no journal entry and
    // nothing in unread().
    if (!QFileInfo::exists(*m_file))
        return QuotaLedger();
    std::optional<QuotaLedger> ledger;
    QString why;
    const StateFile::Contents read = StateFile::read(*m_file);
    switch (read.kind) {
    case StateFile::Contents::Kind::missing:
        // What stood in its place was moved aside, and told, by the read.
        return QuotaLedger();
    case StateFile::Contents::Kind::tooBig:
        why = u"The file is larger than any ledger."_s;
        break;
    case StateFile::Contents::Kind::unreadable:
        why = u"The file could not be read."_s;
        break;
    case StateFile::Contents::Kind::read: {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
        if (error.error != QJsonParseError::NoError)
            why = u"Not JSON at byte %1: %2."_s.arg(error.offset).arg(error.errorString());
        else if (document.isObject())
            ledger = QuotaLedger::fromJson(document.object());
        // Valid JSON arrives here without a reason when its top level is an array or when fromJson
        // refuses a value's shape. A parse error has already set its own, more exact text, which
        // must stay.
        if (!ledger && why.isEmpty())
            why = u"Not a ledger of uploads."_s;
        break;
    }
    }
    if (ledger)
        return *ledger;
    // Set even when the move fails: an Unread with an empty aside means the file is still in
    // place, while no Unread at all means nothing was wrong.
    m_unread = Unread{StateFile::setAside(*m_file)};
    JournalFields fields{{u"err"_s, JournalValue::message(why)}};
    if (m_unread->aside)
        fields.append({u"kept_as"_s, JournalValue::location(*m_unread->aside)});
    else
        fields.append({u"kept"_s, JournalValue::boolean(false)});
    Journal::warning(JournalArea::transfer, u"quota_unreadable"_s, fields);
    return QuotaLedger();
}

std::optional<QString> QuotaStore::save(const QuotaLedger& ledger)
{
    if (!m_file) {
        m_memory = ledger;
        return std::nullopt;
    }
    return StateFile::write(*m_file, QJsonDocument(ledger.toJson()).toJson(QJsonDocument::Compact));
}

// m_store is declared before m_ledger and so is filled first; the ledger must load through the
// member, because the parameter has been moved from by then.
QuotaMeter::QuotaMeter(std::shared_ptr<QuotaStore> store, const QDateTime& now, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_ledger(m_store->load())
{
    m_ledger.prune(now);
}

void QuotaMeter::counted(const QDateTime& at)
{
    emit changed();
    m_dirty = true;
    // The first count saves at once, as nothing was saved before. After a save at 12:00:00.000, a
    // count at 12:00:10.000 still waits (10000 is not above 10000) and one at 12:00:10.001 is
    // written.
    if (!m_lastSaved || m_lastSaved->msecsTo(at) > saveEveryMs)
        flush(at);
}

void QuotaMeter::add(qint64 bytes, const QString& account, const QDateTime& at)
{
    if (bytes <= 0)
        return;
    m_ledger.add(bytes, account, at);
    counted(at);
}

void QuotaMeter::addDownload(qint64 bytes, const QString& account, const QDateTime& at)
{
    if (bytes <= 0)
        return;
    m_ledger.addDownload(bytes, account, at);
    counted(at);
}

void QuotaMeter::noteTransferStart(const QString& account, const QDateTime& at)
{
    m_ledger.noteTransferStart(account, at);
    m_dirty = true;
    emit changed();
}

void QuotaMeter::reportLimit(const QString& account, const QDateTime& at)
{
    m_ledger.reportLimit(account, at);
    m_dirty = true;
    emit changed();
    flush(at);
}

void QuotaMeter::move(const QString& from, const QString& to, const QDateTime& at)
{
    // The copy shows whether the move altered anything, so that a move without effect neither
    // emits changed nor marks the meter dirty. The flush below runs either way and writes byte
    // counts still waiting from earlier.
    const QuotaLedger before = m_ledger;
    m_ledger.move(from, to);
    if (m_ledger != before) {
        m_dirty = true;
        emit changed();
    }
    flush(at);
}

void QuotaMeter::clear(const std::optional<QString>& account, const QDateTime& at)
{
    const QuotaLedger before = m_ledger;
    m_ledger.clear(account);
    if (m_ledger != before) {
        m_dirty = true;
        emit changed();
    }
    flush(at);
}

void QuotaMeter::flush(const QDateTime& at)
{
    if (!m_dirty)
        return;
    // Pruning can lower the counts after the caller's own changed signal, so listeners are told
    // again, but only if something fell out.
    const QuotaLedger before = m_ledger;
    m_ledger.prune(at);
    if (m_ledger != before)
        emit changed();
    const std::optional<QString> failure = m_store->save(m_ledger);
    // Moves on after a failed save too, so byte counts retry after the usual interval instead of
    // on every add.
    m_lastSaved = at;
    if (!failure) {
        m_dirty = false;
        return;
    }
    // The counts stay unsaved, so the next flush writes them again.
    Journal::warning(JournalArea::transfer, u"quota_save"_s,
                     {{u"ok"_s, JournalValue::boolean(false)}, {u"err"_s, JournalValue::message(*failure)}});
}

} // namespace RcloneKit
