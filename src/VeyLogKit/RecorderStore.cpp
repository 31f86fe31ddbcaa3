// Store upkeep: the spare next chunk, compaction of closed chunks and the limits that keep the store
// small. Everything here runs on the recorder's thread and takes the lock only to read or change the
// store's fields, so a client thread never waits behind a file operation.

#include "VeyLogKit/Recorder.h"

#include <algorithm>
#include <unistd.h>

namespace VeyLogKit {

namespace {

constexpr std::int64_t kAgeLimit = 604'800'000;
constexpr std::size_t kProtectedSessions = 2;

} // namespace

void Recorder::makeSpare()
{
    // Prepared files the store moved past (a roll that found no spare ready made its file on the spot):
    // each is renamed to the index wanted next rather than deleted and made again, which spares the
    // queue the time of a new file and the recording threads the pause that unmapping one costs them.
    std::vector<std::shared_ptr<Chunk>> passed;
    for (;;) {
        std::int64_t index = 0;
        std::int64_t sequence = 0;
        {
            std::lock_guard lock(m_lock);
            m_spareQueued = false;
            while (!m_spares.empty() && m_spares.front()->index() <= m_current->index()) {
                passed.push_back(std::move(m_spares.front()));
                m_spares.pop_front();
            }
            // The first spare was named when it was asked for.
            if (!m_spareIndex) {
                if (m_spares.size() >= kSpares)
                    break;
                m_spareIndex = (m_spares.empty() ? m_current->index() : m_spares.back()->index()) + 1;
            }
            index = *m_spareIndex;
            sequence = m_tail.nextSequence;
        }
        std::shared_ptr<Chunk> made;
        while (!made && !passed.empty()) {
            made = std::move(passed.back());
            passed.pop_back();
            if (!made->renumber(index)) {
                const std::string path = made->path();
                made.reset();
                ::unlink(path.c_str());
            }
        }
        if (!made)
            made = createChunk(index, sequence, 0, m_envelopeJson, m_envelope.t0, m_envelope.sid, false);
        bool kept = false;
        {
            std::lock_guard lock(m_lock);
            m_spareIndex.reset();
            const std::int64_t expected =
                (m_spares.empty() ? m_current->index() : m_spares.back()->index()) + 1;
            kept = made && index == expected;
            if (kept)
                m_spares.push_back(made);
        }
        if (!made)
            break;
        if (!kept) {
            // A roll made its file on the spot meanwhile: this one waits for the next index, and the
            // spares still matter, for the chunks after it, or every later roll of the burst would be
            // made on the spot too.
            passed.push_back(std::move(made));
            continue;
        }
        // The spare is handed over as soon as it exists and its pages are faulted in afterwards, so
        // that a burst of records that fills the current chunk early still finds it ready (a file used
        // again has its pages in already, and this finds them so at once).
        made->prefault();
    }
    // Beyond the spares the store keeps, a file passed over goes.
    for (auto& chunk : passed) {
        const std::string path = chunk->path();
        chunk.reset();
        ::unlink(path.c_str());
    }
}

void Recorder::cutClosedFiles()
{
    std::vector<std::shared_ptr<Chunk>> loose;
    {
        std::lock_guard lock(m_lock);
        for (const auto& chunk : m_older)
            if (chunk->used() + Chunk::headerSize < chunk->size())
                loose.push_back(chunk);
    }
    for (const auto& chunk : loose) {
        std::shared_ptr<Chunk> cut = chunk->cut(m_envelope.sid);
        if (!cut)
            continue;
        std::lock_guard lock(m_lock);
        const auto at = std::find(m_older.begin(), m_older.end(), chunk);
        if (at != m_older.end())
            *at = std::move(cut);
        settleLocked();
    }
}

void Recorder::trim()
{
    const std::int64_t now = ageNow();
    std::vector<std::shared_ptr<Chunk>> removed;
    {
        std::lock_guard lock(m_lock);
        m_trimQueued = false;
        // The two newest sessions keep even their fully sent chunks.
        std::vector<std::pair<std::int64_t, std::string>> sessions;
        for (const auto& chunk : m_older)
            if (std::none_of(sessions.begin(), sessions.end(),
                             [&](const auto& session) { return session.second == chunk->sid(); }))
                sessions.emplace_back(chunk->t0(), chunk->sid());
        std::stable_sort(sessions.begin(), sessions.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::set<std::string> protectedSessions;
        for (std::size_t i = 0; i < sessions.size() && i < kProtectedSessions; ++i)
            protectedSessions.insert(sessions[i].second);

        std::int64_t ageLoss = 0;
        std::int64_t fullLoss = 0;
        std::vector<std::shared_ptr<Chunk>> kept;
        for (const auto& chunk : m_older) {
            const std::int64_t age = now - (chunk->t0() + chunk->lastTime());
            if (age > kAgeLimit) {
                ageLoss += chunk->unsentCount();
                removed.push_back(chunk);
            } else if (chunk->sent() >= chunk->used() && !protectedSessions.contains(chunk->sid())) {
                removed.push_back(chunk);
            } else {
                kept.push_back(chunk);
            }
        }
        const auto unsentOf = [](const Chunk& chunk) {
            return std::max<std::int64_t>(0, chunk.used() - chunk.sent());
        };
        std::int64_t unsent = unsentOf(*m_current);
        for (const auto& chunk : kept)
            unsent += unsentOf(*chunk);
        while (unsent > unsentLimit) {
            const auto oldest = std::find_if(kept.begin(), kept.end(),
                                             [&](const auto& chunk) { return unsentOf(*chunk) > 0; });
            if (oldest == kept.end())
                break;
            unsent -= unsentOf(**oldest);
            fullLoss += (*oldest)->unsentCount();
            removed.push_back(*oldest);
            kept.erase(oldest);
        }
        std::int64_t total = m_current->used();
        for (const auto& chunk : kept)
            total += chunk->used();
        while (total > totalLimit) {
            const auto oldest = std::find_if(
                kept.begin(), kept.end(), [](const auto& chunk) { return chunk->sent() >= chunk->used(); });
            if (oldest == kept.end())
                break;
            total -= (*oldest)->used();
            removed.push_back(*oldest);
            kept.erase(oldest);
        }
        m_older = std::move(kept);
        settleLocked();
        if (ageLoss > 0)
            m_drops[DropWhy::age] += ageLoss;
        if (fullLoss > 0)
            m_drops[DropWhy::full] += fullLoss;
    }
    for (auto& chunk : removed) {
        const std::string path = chunk->path();
        chunk.reset();
        ::unlink(path.c_str());
    }
    cutClosedFiles();
}

} // namespace VeyLogKit
