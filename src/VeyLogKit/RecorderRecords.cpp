// How a record is composed and stored, and how the store moves on to the next chunk when one fills.

#include "VeyLogKit/JSONWriter.h"
#include "VeyLogKit/Recorder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace VeyLogKit {

Appended Recorder::append(Kind kind, std::optional<std::int64_t> t, const std::shared_ptr<Chunk>& to,
                          const Body& body)
{
    JSONWriter writer = JSONWriter::object();
    writer.string("k", word(kind));
    body(writer);
    writer.close();
    const std::string_view text = std::string_view(writer.text).substr(1);
    if (static_cast<std::int64_t>(text.size()) + 40 > sizeLimit(kind))
        return Appended{Appended::Outcome::tooLarge, 0};
    const std::int64_t when = t ? *t : elapsed();
    Appended stored;
    // What the queue must do after this record is read under the same lock: one lock per record.
    bool spare = false;
    bool trimNow = false;
    {
        std::lock_guard lock(m_lock);
        stored = storeLocked(text, when, to);
        if (!to && stored.outcome == Appended::Outcome::stored) {
            if (m_config.backlog && m_current->records() >= 400 && m_spares.size() < kSpares &&
                !m_spareIndex && !m_spareQueued) {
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
    if (trimNow)
        post([this] { trim(); });
    if (!to && stored.outcome == Appended::Outcome::stored)
        afterAppend(kind, spare);
    return stored;
}

Appended Recorder::storeLocked(std::string_view body, std::int64_t t, const std::shared_ptr<Chunk>& target)
{
    const auto tryStore = [&](Chunk& chunk, std::int64_t when) -> std::optional<std::int64_t> {
        const std::int64_t sequence = chunk.nextSequence();
        const std::int64_t time = std::max(when, chunk.lastTime());
        // The line's head is made in place: nothing is allocated while the lock is held.
        char head[64] = R"({"q":)";
        char* end = std::to_chars(head + 5, head + 30, sequence).ptr;
        std::memcpy(end, R"(,"t":)", 5);
        end = std::to_chars(end + 5, head + 60, time).ptr;
        *end++ = ',';
        if (!chunk.append(std::string_view(head, static_cast<std::size_t>(end - head)), body))
            return std::nullopt;
        chunk.setLastTime(time);
        if (&chunk == m_current.get() && m_marker)
            m_marker->setLastT(time);
        return sequence;
    };
    Chunk& first = target ? *target : *m_current;
    if (const auto sequence = tryStore(first, t))
        return Appended{Appended::Outcome::stored, *sequence};
    // A late record for an earlier session that finds no room there is written now, in this session.
    const bool late = target && target != m_current;
    if (late) {
        t = elapsed();
        if (const auto sequence = tryStore(*m_current, t))
            return Appended{Appended::Outcome::stored, *sequence};
    }
    // Without a backlog the session keeps its one file; with one, the limits hold as records come, not
    // only when the trim runs.
    if (!m_config.backlog || storeFullLocked()) {
        ++m_drops[DropWhy::full];
        return Appended{Appended::Outcome::full, 0};
    }
    auto next = takeSpareOrCreateLocked();
    if (!next) {
        ++m_drops[DropWhy::full];
        return Appended{Appended::Outcome::full, 0};
    }
    m_older.push_back(std::move(m_current));
    m_current = std::move(next);
    if (const auto sequence = tryStore(*m_current, t))
        return Appended{Appended::Outcome::stored, *sequence};
    ++m_drops[DropWhy::full];
    return Appended{Appended::Outcome::full, 0};
}

bool Recorder::storeFullLocked() const
{
    // The total counts what the files take on the disk: a rolled file keeps its full length until the
    // trim cuts it, however few bytes its records use.
    std::int64_t unsent = std::max<std::int64_t>(0, m_current->used() - m_current->sent());
    std::int64_t total = m_current->size();
    for (const auto& chunk : m_older) {
        unsent += std::max<std::int64_t>(0, chunk->used() - chunk->sent());
        total += chunk->size();
    }
    return unsent >= unsentLimit || total >= totalLimit;
}

std::shared_ptr<Chunk> Recorder::takeSpareOrCreateLocked()
{
    const std::int64_t nextIndex = m_current->index() + 1;
    if (!m_spares.empty() && m_spares.front()->index() == nextIndex) {
        auto spare = std::move(m_spares.front());
        m_spares.pop_front();
        spare->setNextSequence(m_current->nextSequence());
        spare->setLastTime(m_current->lastTime());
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
    return createChunk(index, m_current->nextSequence(), m_current->lastTime(), m_envelopeJson, m_envelope.t0,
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
