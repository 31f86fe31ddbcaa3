// How a record is composed and stored, and how the store moves on to the next chunk when one fills.

#include "VeyLogKit/JSONWriter.h"
#include "VeyLogKit/Recorder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

namespace VeyLogKit {

namespace {

// The head of a record line, `{"q":` sequence `,"t":` time `,`, made in place; its length.
std::size_t lineHead(char (&head)[48], std::int64_t sequence, std::int64_t time)
{
    std::memcpy(head, R"({"q":)", 5);
    char* end = std::to_chars(head + 5, head + 25, sequence).ptr;
    std::memcpy(end, R"(,"t":)", 5);
    end = std::to_chars(end + 5, head + 46, time).ptr;
    *end++ = ',';
    return static_cast<std::size_t>(end - head);
}

} // namespace

Appended Recorder::append(Kind kind, std::optional<std::int64_t> t, const std::shared_ptr<Chunk>& to,
                          const Body& body)
{
    JSONWriter writer = JSONWriter::object();
    writer.string("k", word(kind));
    body(writer);
    writer.close();
    return store(kind, t, to, std::string_view(writer.text).substr(1));
}

Appended Recorder::store(Kind kind, std::optional<std::int64_t> t, const std::shared_ptr<Chunk>& to,
                         std::string_view text)
{
    if (static_cast<std::int64_t>(text.size()) + 40 > sizeLimit(kind))
        return Appended{Appended::Outcome::tooLarge, 0};
    const std::int64_t when = t ? *t : elapsed();
    Appended stored;
    Placement placement;
    // What the queue must do after this record is read under the same lock: one lock per record.
    bool spare = false;
    bool trimNow = false;
    {
        std::lock_guard lock(m_lock);
        stored = storeLocked(text, when, to, placement);
        if (!to && stored.outcome == Appended::Outcome::stored) {
            if (m_config.backlog && m_tail.records >= 400 && m_spares.size() < kSpares && !m_spareIndex &&
                !m_spareQueued) {
                // Its name is taken now, not when the queue comes to it: a burst may fill the chunk
                // before then, and its roll passes over that name as over one being made.
                m_spareIndex = (m_spares.empty() ? m_current->index() : m_spares.back()->index()) + 1;
                m_spareQueued = true;
                spare = true;
            }
        }
        // A store at its limits takes no new file until the trim has made room.
        if (!m_trimQueued && m_config.backlog && storeFullLocked()) {
            m_trimQueued = true;
            trimNow = true;
        }
    }
    if (placement.chunk) {
        // The chunk stays the current one, or at least in the store, until this line is published: a
        // roll waits for every line of the chunk it leaves.
        placement.chunk->place(placement.room, std::string_view(placement.head, placement.headLength), text);
        placement.chunk->publish(placement.room);
    }
    if (trimNow)
        post([this] { trim(); });
    if (!to && stored.outcome == Appended::Outcome::stored)
        afterAppend(kind, spare);
    return stored;
}

bool Recorder::placeLocked(std::string_view body, std::int64_t t, Placement& placement)
{
    const std::int64_t time = std::max(t, m_tail.lastTime);
    // Nothing is allocated while the lock is held.
    placement.headLength = lineHead(placement.head, m_tail.nextSequence, time);
    const auto room =
        m_current->take(m_tail, static_cast<std::int64_t>(placement.headLength + body.size()), time);
    if (!room)
        return false;
    // The marker's sign of life moves with the records' milliseconds, not with every record.
    if (room->newTime && m_marker)
        m_marker->setLastT(time);
    placement.chunk = m_current.get();
    placement.room = *room;
    return true;
}

Appended Recorder::storeLocked(std::string_view body, std::int64_t t, const std::shared_ptr<Chunk>& target,
                               Placement& placement)
{
    // A late record for an earlier session goes into that session's file, which nothing else writes
    // to, whole under the lock.
    if (target && target != m_current) {
        const std::int64_t sequence = target->nextSequence();
        const std::int64_t time = std::max(t, target->lastTime());
        char head[48];
        if (target->append(std::string_view(head, lineHead(head, sequence, time)), body)) {
            target->setLastTime(time);
            settleLocked();
            return Appended{Appended::Outcome::stored, sequence};
        }
        // One that finds no room there is written now, in this session.
        t = elapsed();
    }
    if (placeLocked(body, t, placement))
        return Appended{Appended::Outcome::stored, placement.room.after.nextSequence - 1};
    // Without a backlog the session keeps its one file; with one, the limits hold as records come, not
    // only when the trim runs.
    if (!m_config.backlog || storeFullLocked()) {
        ++m_drops[DropWhy::full];
        return Appended{Appended::Outcome::full, 0};
    }
    // The full chunk's last lines may still be being copied in by the threads that took room for them a
    // moment ago, outside the lock: the next file starts where they end, and only a file whose every
    // line is published joins the older ones, which the queue may cut or delete.
    for (int spins = 0; m_current->used() != m_tail.used; ++spins) {
        if (spins < 256)
            __builtin_ia32_pause();
        else
            std::this_thread::yield();
    }
    auto next = takeSpareOrCreateLocked();
    if (!next) {
        ++m_drops[DropWhy::full];
        return Appended{Appended::Outcome::full, 0};
    }
    // The sums move on with the roll rather than being taken again over every file under the lock.
    m_settledUnsent += std::max<std::int64_t>(0, m_tail.used - m_currentSent);
    m_older.push_back(std::move(m_current));
    m_current = std::move(next);
    m_settledTotal += m_current->size();
    m_currentSent = m_current->sent();
    m_tail = m_current->tail();
    if (placeLocked(body, t, placement))
        return Appended{Appended::Outcome::stored, placement.room.after.nextSequence - 1};
    ++m_drops[DropWhy::full];
    return Appended{Appended::Outcome::full, 0};
}

bool Recorder::storeFullLocked() const
{
    const std::int64_t unsent = m_settledUnsent + std::max<std::int64_t>(0, m_tail.used - m_currentSent);
    return unsent >= unsentLimit || m_settledTotal >= totalLimit;
}

void Recorder::settleLocked()
{
    // The total counts what the files take on the disk: a rolled file keeps its full length until the
    // trim cuts it, however few bytes its records use.
    m_settledUnsent = 0;
    m_settledTotal = m_current->size();
    for (const auto& chunk : m_older) {
        m_settledUnsent += std::max<std::int64_t>(0, chunk->used() - chunk->sent());
        m_settledTotal += chunk->size();
    }
    m_currentSent = m_current->sent();
}

std::shared_ptr<Chunk> Recorder::takeSpareOrCreateLocked()
{
    const std::int64_t nextIndex = m_current->index() + 1;
    if (!m_spares.empty() && m_spares.front()->index() == nextIndex) {
        auto spare = std::move(m_spares.front());
        m_spares.pop_front();
        spare->setNextSequence(m_tail.nextSequence);
        spare->setLastTime(m_tail.lastTime);
        return spare;
    }
    // The made spares and the one being made keep their names: the file made here takes the first
    // index past them, and the queue deletes the ones the store has moved past.
    std::int64_t index = nextIndex;
    if (!m_spares.empty())
        index = std::max(index, m_spares.back()->index() + 1);
    if (m_spareIndex)
        index = std::max(index, *m_spareIndex + 1);
    // Made under the lock on a client's thread, its pages faulted in before any record goes there: the
    // queue may take longer to wake than the recording threads take to reach those pages, and each
    // fault taken under the lock would stall them all.
    return createChunk(index, m_tail.nextSequence, m_tail.lastTime, m_envelopeJson, m_envelope.t0,
                       m_envelope.sid);
}

void Recorder::afterAppend(Kind kind, bool spare)
{
    if (spare)
        post([this] { makeSpare(); });
    if (sendsAtOnce(kind))
        kick(word(kind));
    else
        markDirty();
}

bool Recorder::hangCappedLocked()
{
    if (m_hangsWritten >= 50) {
        ++m_drops[DropWhy::cap];
        return true;
    }
    ++m_hangsWritten;
    return false;
}

void Recorder::crash(const CrashFacts& facts, std::optional<std::int64_t> t, const std::shared_ptr<Chunk>& to)
{
    const Kind kind = facts.kind == CrashFacts::Kind::hang ? Kind::hang : Kind::crash;
    if (kind == Kind::hang && !facts.fatal) {
        std::lock_guard lock(m_lock);
        if (hangCappedLocked())
            return;
    }
    for (const int limit : {12, 8, 4, 2, 0}) {
        const Appended stored = append(kind, t, to, [&](JSONWriter& writer) { facts.write(writer, limit); });
        if (stored.outcome == Appended::Outcome::tooLarge)
            continue;
        if (stored.outcome == Appended::Outcome::stored && to)
            kick(word(kind));
        return;
    }
    countDrop(DropWhy::size, 1);
}

void Recorder::countDrop(DropWhy why, std::int64_t count)
{
    if (count <= 0)
        return;
    std::lock_guard lock(m_lock);
    m_drops[why] += count;
}

} // namespace VeyLogKit
