#include "RcloneKit/Transfer/FileLedger.h"

#include <cmath>

namespace RcloneKit {

namespace {

// Up to three distinct reasons are kept: the first ones say most about what went wrong.
constexpr qsizetype kMostReasons = 3;

} // namespace

std::optional<qint64> FileRecord::seconds() const
{
    if (!firstSeen || !landedAt)
        return std::nullopt;
    return qint64(std::round(double(firstSeen->msecsTo(*landedAt)) / 1000.0));
}

std::optional<qint64> FileRecord::milliseconds() const
{
    if (!firstSeen || !landedAt)
        return std::nullopt;
    return std::max<qint64>(0, firstSeen->msecsTo(*landedAt));
}

FileRecord& FileLedger::record(const QString& name, const QDateTime& at)
{
    auto it = m_records.find(name);
    if (it == m_records.end()) {
        FileRecord fresh(name);
        fresh.firstSeen = at;
        it = m_records.insert(name, std::move(fresh));
        m_order.append(name);
    }
    return it.value();
}

QList<LedgerEvent> FileLedger::see(const QList<CurrentTransfer>& transfers, const QDateTime& at)
{
    QList<LedgerEvent> events;
    for (const CurrentTransfer& transfer : transfers) {
        FileRecord& r = record(transfer.name, at);
        if (transfer.size > 0)
            r.size = transfer.size;
        if (transfer.bytes < r.highest) {
            if (r.restartAnnounced) {
                r.restartAnnounced = false;
            } else {
                r.tries += 1;
                r.lostBytes += r.highest;
                events.append({LedgerEvent::Resend{r.name, r.tries, r.highest, std::nullopt}});
            }
        }
        r.highest = transfer.bytes;
    }
    return events;
}

LedgerEvent FileLedger::landed(const QString& name, std::optional<qint64> size, const QDateTime& at)
{
    FileRecord& r = record(name, at);
    if (size)
        r.size = size;
    else if (!r.size && r.highest > 0)
        r.size = r.highest;
    r.landedAt = at;
    r.highest = 0;
    return {LedgerEvent::Landed{r}};
}

std::optional<LedgerEvent> FileLedger::retry(const RetryNote& note, const std::optional<QString>& object,
                                             const QDateTime& at)
{
    if (note.kind == RetryNote::Kind::request) {
        auto it = object ? m_records.find(*object) : m_records.end();
        if (it != m_records.end())
            it->requestRetries += 1;
        else
            m_requestRetries += 1;
        return std::nullopt;
    }
    if (!object)
        return std::nullopt;
    FileRecord& r = record(*object, at);
    r.tries += 1;
    r.lostBytes += r.highest;
    r.restartAnnounced = true;
    if (!r.reasons.contains(note.reason) && r.reasons.size() < kMostReasons)
        r.reasons.append(note.reason);
    return LedgerEvent{LedgerEvent::Resend{*object, r.tries, r.highest, note.reason}};
}

qint64 FileLedger::landedBytes() const
{
    qint64 sum = 0;
    for (const FileRecord& r : m_records)
        if (r.landedAt)
            sum += r.size.value_or(0);
    return sum;
}

qint64 FileLedger::landedCount() const
{
    qint64 count = 0;
    for (const FileRecord& r : m_records)
        count += r.landedAt ? 1 : 0;
    return count;
}

qint64 FileLedger::sentAgainCount() const
{
    qint64 count = 0;
    for (const FileRecord& r : m_records)
        count += r.sentAgain() ? 1 : 0;
    return count;
}

qint64 FileLedger::resends() const
{
    qint64 sum = 0;
    for (const FileRecord& r : m_records)
        sum += r.tries - 1;
    return sum;
}

qint64 FileLedger::lostBytes() const
{
    qint64 sum = 0;
    for (const FileRecord& r : m_records)
        sum += r.lostBytes;
    return sum;
}

qint64 FileLedger::requestRetriesInAll() const
{
    qint64 sum = m_requestRetries;
    for (const FileRecord& r : m_records)
        sum += r.requestRetries;
    return sum;
}

QHash<QString, qint64> FileLedger::tries() const
{
    QHash<QString, qint64> byName;
    byName.reserve(m_records.size());
    for (const FileRecord& r : m_records)
        byName.insert(r.name, r.tries);
    return byName;
}

QHash<QString, qint64> FileLedger::sizes() const
{
    QHash<QString, qint64> byName;
    byName.reserve(m_records.size());
    for (const FileRecord& r : m_records)
        if (r.size)
            byName.insert(r.name, *r.size);
    return byName;
}

QList<FileRecord> FileLedger::files() const
{
    QList<FileRecord> list;
    list.reserve(m_order.size());
    for (const QString& name : m_order)
        list.append(m_records.value(name));
    return list;
}

} // namespace RcloneKit
