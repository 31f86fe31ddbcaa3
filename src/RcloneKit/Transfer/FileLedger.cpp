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
    // One hash step per call: a new name's slot is made 0, then set to its place plus one.
    qsizetype& slot = m_index[name];
    if (slot == 0) {
        FileRecord made(name);
        made.firstSeen = at;
        m_files.append(std::move(made));
        slot = m_files.size();
    }
    return m_files[slot - 1];
}

const FileRecord* FileLedger::find(const QString& name) const
{
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : &m_files.at(it.value() - 1);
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
    if (!r.landedAt)
        ++m_landedCount;
    r.landedAt = at;
    r.highest = 0;
    return {LedgerEvent::Landed{r}};
}

std::optional<LedgerEvent> FileLedger::retry(const RetryNote& note, const std::optional<QString>& object,
                                             const QDateTime& at)
{
    if (note.kind == RetryNote::Kind::request) {
        const auto it = object ? m_index.constFind(*object) : m_index.constEnd();
        if (it != m_index.constEnd())
            m_files[it.value() - 1].requestRetries += 1;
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
    for (const FileRecord& r : m_files)
        if (r.landedAt)
            sum += r.size.value_or(0);
    return sum;
}

qint64 FileLedger::sentAgainCount() const
{
    qint64 count = 0;
    for (const FileRecord& r : m_files)
        count += r.sentAgain() ? 1 : 0;
    return count;
}

qint64 FileLedger::resends() const
{
    qint64 sum = 0;
    for (const FileRecord& r : m_files)
        sum += r.tries - 1;
    return sum;
}

qint64 FileLedger::lostBytes() const
{
    qint64 sum = 0;
    for (const FileRecord& r : m_files)
        sum += r.lostBytes;
    return sum;
}

qint64 FileLedger::requestRetriesInAll() const
{
    qint64 sum = m_requestRetries;
    for (const FileRecord& r : m_files)
        sum += r.requestRetries;
    return sum;
}

} // namespace RcloneKit
