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

void FileLedger::reshaped(const FileRecord& r)
{
    ++m_landedResized;
    m_changed.append(m_index.value(r.name));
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
        change(record(transfer.name, at), [&](FileRecord& r) {
            if (transfer.size > 0) {
                if (r.landedAt && r.size != transfer.size)
                    reshaped(r);
                r.size = transfer.size;
            }
            if (transfer.bytes < r.highest) {
                if (r.restartAnnounced) {
                    r.restartAnnounced = false;
                } else {
                    r.tries += 1;
                    m_changed.append(m_index.value(r.name));
                    r.lostBytes += r.highest;
                    events.append({LedgerEvent::Resend{r.name, r.tries, r.highest, std::nullopt}});
                }
            }
            r.highest = transfer.bytes;
        });
    }
    return events;
}

LedgerEvent FileLedger::landed(const QString& name, std::optional<qint64> size, const QDateTime& at)
{
    FileRecord& landing = record(name, at);
    change(landing, [&](FileRecord& r) {
        const std::optional<qint64> before = r.size;
        if (size)
            r.size = size;
        else if (!r.size && r.highest > 0)
            r.size = r.highest;
        if (r.landedAt && r.size != before)
            reshaped(r);
        r.landedAt = at;
        r.highest = 0;
    });
    return {LedgerEvent::Landed{landing}};
}

std::optional<LedgerEvent> FileLedger::retry(const RetryNote& note, const std::optional<QString>& object,
                                             const QDateTime& at)
{
    if (note.kind == RetryNote::Kind::request) {
        const auto it = object ? m_index.constFind(*object) : m_index.constEnd();
        if (it != m_index.constEnd())
            change(m_files[it.value() - 1], [](FileRecord& r) { r.requestRetries += 1; });
        else
            m_requestRetries += 1;
        return std::nullopt;
    }
    if (!object)
        return std::nullopt;
    FileRecord& again = record(*object, at);
    change(again, [&](FileRecord& r) {
        r.tries += 1;
        m_changed.append(m_index.value(r.name));
        r.lostBytes += r.highest;
        r.restartAnnounced = true;
        if (!r.reasons.contains(note.reason) && r.reasons.size() < kMostReasons)
            r.reasons.append(note.reason);
    });
    return LedgerEvent{LedgerEvent::Resend{*object, again.tries, again.highest, note.reason}};
}

void FileLedger::Tally::count(const FileRecord& r, qint64 sign)
{
    if (r.landedAt) {
        landed += sign;
        landedBytes += sign * r.size.value_or(0);
    } else if (r.highest > 0) {
        unlanded += sign;
        unlandedBytes += sign * r.highest;
    }
    sentAgain += r.sentAgain() ? sign : 0;
    resends += sign * (r.tries - 1);
    lostBytes += sign * r.lostBytes;
    requestRetries += sign * r.requestRetries;
}

} // namespace RcloneKit
