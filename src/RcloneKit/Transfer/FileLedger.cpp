/*
 * Keeps one FileRecord for each file name, in the order the names were first met, with a hash
 * index over the list. see(), landed() and retry() find or make the record and alter it inside
 * change(), and they hand back events for resends and landings. A restart can be noticed twice,
 * first by retry() and then as a drop in bytes in see(); the restartAnnounced flag links the two
 * so that it counts once.
 */
#include "RcloneKit/Transfer/FileLedger.h"

#include <cmath>

namespace RcloneKit {

namespace {

// Up to three distinct reasons are kept: the first ones say most about what went wrong.
constexpr qsizetype kMostReasons = 3;
// The slots of a ledger's first names; a power of two, as every size after it.
constexpr std::size_t kFirstSlots = 16;

} // namespace

std::optional<qint64> FileRecord::seconds() const
{
    if (!firstSeen || !landedAt)
        return std::nullopt;
    // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
    return qint64(std::round(double(firstSeen->msecsTo(*landedAt)) / 1000.0));
}

std::optional<qint64> FileRecord::milliseconds() const
{
    if (!firstSeen || !landedAt)
        return std::nullopt;
    // A landing time before the first sighting, as after a clock set back, counts as 0.
    return std::max<qint64>(0, firstSeen->msecsTo(*landedAt));
}

// Probes onwards from the name's hash until it meets the name or an empty slot. A slot holds the
// index in m_files plus one, so 0 can mean empty. The mask needs a power of two, and the search
// for an unknown name ends only because record() leaves at least half the slots empty. It must not
// be called while there are no slots.
std::size_t FileLedger::slotOf(const QString& name) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = qHash(name, QHashSeed::globalSeed()) & mask;; slot = (slot + 1) & mask) {
        const quint32 place = m_slots[slot];
        if (place == 0 || m_files.at(place - 1).name == name)
            return slot;
    }
}

qsizetype FileLedger::placeOf(const QString& name) const
{
    return m_slots.empty() ? 0 : m_slots[slotOf(name)];
}

// Finds the record or appends a new one. The reference points into m_files, which a later append
// may move, so it must not be kept across another call that can add a name.
FileRecord& FileLedger::record(const QString& name, const QDateTime& at)
{
    if (m_slots.empty())
        m_slots.assign(kFirstSlots, 0);
    std::size_t slot = slotOf(name);
    if (m_slots[slot] == 0) {
        FileRecord made(name);
        made.firstSeen = at;
        m_files.append(std::move(made));
        // The ninth name is the first to trigger this: 9 * 2 exceeds 16, so the table grows to 32.
        // The new record is already in m_files and is placed by the loop too, and its slot is
        // looked up again because the old index belongs to the smaller table.
        if (std::size_t(m_files.size()) * 2 > m_slots.size()) {
            // Twice the slots, and every name placed again.
            std::vector<quint32> grown(m_slots.size() * 2, 0);
            std::swap(m_slots, grown);
            for (qsizetype place = 0; place < m_files.size(); ++place)
                m_slots[slotOf(m_files.at(place).name)] = quint32(place + 1);
            slot = slotOf(m_files.constLast().name);
        }
        m_slots[slot] = quint32(m_files.size());
    }
    return m_files[m_slots[slot] - 1];
}

void FileLedger::reshaped(const FileRecord& r)
{
    ++m_landedResized;
    m_changed.append(placeOf(r.name));
}

const FileRecord* FileLedger::find(const QString& name) const
{
    const qsizetype place = placeOf(name);
    return place == 0 ? nullptr : &m_files.at(place - 1);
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
            // Fewer bytes than last time means the file started over. Going from 500 to 120
            // without an announcement adds a try and 500 lost bytes; after retry() both are
            // already counted, so only the flag is cleared.
            if (transfer.bytes < r.highest) {
                if (r.restartAnnounced) {
                    r.restartAnnounced = false;
                } else {
                    r.tries += 1;
                    m_changed.append(placeOf(r.name));
                    r.lostBytes += r.highest;
                    events.append({LedgerEvent::Resend{r.name, r.tries, r.highest, std::nullopt}});
                }
            }
            // Assigned even when lower, so the next drop is measured against the new attempt.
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
        // The size given here wins, then the one known before, and only without either the bytes
        // last seen.
        if (size)
            r.size = size;
        else if (!r.size && r.highest > 0)
            r.size = r.highest;
        if (r.landedAt && r.size != before)
            reshaped(r);
        r.landedAt = at;
        // With 0 here, a later transfer of the same name that starts from few bytes is not taken
        // for a restart.
        r.highest = 0;
    });
    return {LedgerEvent::Landed{landing}};
}

std::optional<LedgerEvent> FileLedger::retry(const RetryNote& note, const std::optional<QString>& object,
                                             const QDateTime& at)
{
    if (note.kind == RetryNote::Kind::request) {
        // A request retry makes no new record and no event: it counts on the file if that is
        // already known, otherwise on the ledger itself.
        const qsizetype place = object ? placeOf(*object) : 0;
        if (place != 0)
            change(m_files[place - 1], [](FileRecord& r) { r.requestRetries += 1; });
        else
            m_requestRetries += 1;
        return std::nullopt;
    }
    if (!object)
        return std::nullopt;
    FileRecord& again = record(*object, at);
    change(again, [&](FileRecord& r) {
        r.tries += 1;
        m_changed.append(placeOf(r.name));
        r.lostBytes += r.highest;
        // `highest` stays as it is, because the event below reports it and see() needs it to
        // recognise the drop this flag announces.
        r.restartAnnounced = true;
        if (!r.reasons.contains(note.reason) && r.reasons.size() < kMostReasons)
            r.reasons.append(note.reason);
    });
    return LedgerEvent{LedgerEvent::Resend{*object, again.tries, again.highest, note.reason}};
}

// A sign of 1 adds the record's share and -1 takes the same share out again. A record counts as
// landed or as unlanded, never both, and one that has neither landed nor sent bytes counts as
// neither. Resends are the tries after the first, so 3 tries give 2.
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
