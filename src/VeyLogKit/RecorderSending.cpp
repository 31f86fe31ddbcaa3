// When stored records go to the intake and what one request holds: one request in flight at a time,
// batches read from each chunk's acknowledged offsets on, urgent records of this session ahead of older
// backlogs, and the periodic tick, the kicks and the early sends that decide the moment.

#include "VeyLogKit/JSONWriter.h"
#include "VeyLogKit/Recorder.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace VeyLogKit {

namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;
// A request with no answer for this long, two minutes, counts as failed, so one lost callback
// cannot hold the single flight slot for good.
constexpr std::int64_t kUnansweredMs = 120'000;
constexpr std::int64_t kSoonSpacing = 600'000;
// The day used for asking the mode turns five minutes late: a moment 4 minutes after the day turn
// still belongs to the day before.
constexpr std::int64_t kDayShift = 300'000;
// Offsets from the start of the day: 10, 15 and 20 minutes. They must stay in ascending order,
// since reaskDue walks them from the last one down and takes the last element as the end of the
// window.
constexpr std::int64_t kDayTurnReasks[] = {600'000, 900'000, 1'200'000};
constexpr int kMostRecords = 400;
constexpr std::int64_t kByteBudget = 65'536;
// Covers what body wraps around the records. With the why "retry" that is 22 characters, less the
// closing brace taken off the envelope.
constexpr std::int64_t kRequestAllowance = 64;

// Plain division rounds toward zero, which would merge the days on both sides of zero.
// floorDiv(-1, kDay) is -1 where -1 / kDay is 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// A plain text search that takes the first match and does not parse the JSON. A line without a
// readable kind gives nullopt, which batchLocked treats as not urgent.
std::optional<Kind> kindOf(std::string_view line)
{
    constexpr std::string_view key = R"("k":")";
    const auto at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto start = at + key.size();
    const auto stop = line.find('"', start);
    if (stop == std::string_view::npos)
        return std::nullopt;
    return kindFromWord(line.substr(start, stop - start));
}

} // namespace

// On the queue's own thread the work has finished when this returns; from any other thread it runs
// later, so callers there cannot count on its effects yet.
void Recorder::onQueueOrNow(std::function<void()> work)
{
    if (QThread::currentThread() == m_thread)
        work();
    else
        post(std::move(work));
}

// A time more than an hour ahead does not count as pending, so a clock set back cannot block
// sending for long. With now at 10:00, 10:30 is pending, while 11:30 and 09:59 are not.
bool Recorder::isPending(std::int64_t time) const
{
    const std::int64_t ahead = time - m_config.now();
    return ahead > 0 && ahead <= kHour;
}

void Recorder::kick(std::string_view why)
{
    // The reason is copied into a string because the caller's view may be gone by the time the
    // queue runs the work.
    onQueueOrNow([this, why = std::string(why)] { applyKick(why); });
}

void Recorder::applyKick(const std::string& why)
{
    m_dirty = true;
    // The first reason is kept until a send uses it, except that "send" replaces any other.
    if (!m_pendingWhy || why == "send")
        m_pendingWhy = why;
    // Without timers the reason just waits in m_pendingWhy for the next sendNow. With a shot
    // already scheduled, that shot will read the newest reason, so a burst of kicks ends in one
    // send.
    if (!m_config.timers || m_urgentScheduled)
        return;
    m_urgentScheduled = true;
    QTimer::singleShot(static_cast<int>(m_config.urgentDelay * 1000), m_context, [this, why] {
        m_urgentScheduled = false;
        // Another send may have used up m_pendingWhy during the delay; the reason captured with
        // the shot then stands in.
        sendNow(m_pendingWhy ? *m_pendingWhy : why);
    });
}

void Recorder::markDirty()
{
    if (std::this_thread::get_id() == m_queueThread.load(std::memory_order_relaxed)) {
        applyDirty(m_config.now());
        return;
    }
    // A record only leaves a note that the store changed, which the queue takes when it next looks (its
    // tick, a send): waking the queue for each record of a burst cost more than storing the record.
    if (m_dirtyNoted.load(std::memory_order_acquire))
        return;
    // The time is written before the flag, and the flag's release pairs with the acquire in
    // takeDirtyNote, so whoever sees the flag also sees a time. Later records leave the note
    // alone, so the wait is measured from the early change and not from the latest.
    m_dirtyNotedAt.store(m_config.now(), std::memory_order_relaxed);
    m_dirtyNoted.store(true, std::memory_order_release);
}

void Recorder::takeDirtyNote()
{
    if (m_dirtyNoted.exchange(false, std::memory_order_acq_rel))
        applyDirty(m_dirtyNotedAt.load(std::memory_order_relaxed));
}

// Only the change from clean to dirty sets the time. A mark made by applyKick or sendSoon on a
// clean store leaves m_dirtySince unset, and paceDue reads that as due at once.
void Recorder::applyDirty(std::int64_t since)
{
    if (!m_dirty)
        m_dirtySince = since;
    m_dirty = true;
}

void Recorder::sendSoon()
{
    // Asked for at every error of a busy session; within the spacing of the last one the answer is
    // known here, without waking the queue for each.
    if (QThread::currentThread() != m_thread) {
        const std::int64_t last = m_soonAtNoted.load(std::memory_order_acquire);
        const std::int64_t now = m_config.now();
        // A negative difference means the clock went back; it counts as spacing over, otherwise
        // the answer could stay no for as long as the clock lags.
        if (last != kNoSoon && now - last >= 0 && now - last < kSoonSpacing)
            return;
    }
    onQueueOrNow([this] {
        const std::int64_t now = m_config.now();
        // Checked again on the queue, because several threads can pass the first check before any
        // of them has stored the new time.
        if (m_soonAt && now - *m_soonAt >= 0 && now - *m_soonAt < kSoonSpacing)
            return;
        m_soonAt = now;
        m_soonAtNoted.store(now, std::memory_order_release);
        m_dirty = true;
        sendNow("tick");
    });
}

void Recorder::networkChanged(bool up, bool metered)
{
    onQueueOrNow([this, up, metered] {
        m_metered = metered;
        // Must be read before m_online is overwritten: only an up that follows a recorded down
        // counts as coming back.
        const bool cameBack = up && m_online == false;
        m_online = up;
        // Coming back matters only while a retry is being waited for. sendNow spends the network
        // token, so a flapping connection cannot cut the same wait short again and again.
        if (cameBack && isPending(m_nextAttemptAt) && m_earlyTries.contains(EarlyTry::network))
            sendNow("retry", EarlyTry::network);
    });
}

void Recorder::allowSending(bool on)
{
    // Read by sendNow just before it picks what to send; a request already in flight is not
    // stopped by it.
    m_sending.store(on);
}

void Recorder::startTimers()
{
    if (!m_config.timers || m_timer)
        return;
    m_timer = new QTimer(m_context);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_context, [this] { tick(); });
    m_timer->start(static_cast<int>(m_config.sendInterval * 1000));
    // Unacknowledged bytes in older chunks go out at launch without waiting for the first tick.
    // The lock is let go before sendNow, which takes it again in nextBatch.
    post([this] {
        bool backlog = false;
        {
            std::lock_guard lock(m_lock);
            for (const auto& chunk : m_older)
                backlog = backlog || chunk->sent() < chunk->used();
        }
        if (backlog)
            sendNow("retry");
    });
}

void Recorder::tick()
{
    // The order counts: an expired flight has to be cleared before a new send can start, and the
    // note has to be taken before m_dirty is read, or a fresh record would wait one more tick.
    expireUnansweredPost();
    takeDirtyNote();
    const bool askDue = modeAskDue();
    const bool asideDue = setAsideDue();
    if (m_dirty) {
        if (askDue || asideDue || m_pendingWhy || paceDue(true, m_dirtySince))
            sendNow("tick");
    } else if (askDue || asideDue) {
        sendNow("tick");
    }
}

// Says whether changed records have waited long enough. The first send of a launch does not wait,
// nor does a change with no known time or one dated in the future by a clock set back. Otherwise
// batchWait, in seconds, must have passed: with 30, a change 29,999 ms old is not due and one
// 30,000 ms old is.
bool Recorder::paceDue(bool dirty, std::optional<std::int64_t> since) const
{
    if (!dirty)
        return false;
    const std::int64_t now = m_config.now();
    if (!m_sentThisLaunch || mode() == SendMode::off || !since || now - *since < 0)
        return true;
    return now - *since >= static_cast<std::int64_t>(m_config.batchWait * 1000);
}

// In any mode but all, the mode is asked for once per shifted day, and again at the points just
// after the day turn. In mode all no separate question is needed.
bool Recorder::modeAskDue() const
{
    if (mode() == SendMode::all)
        return false;
    const std::int64_t now = m_config.now();
    const std::int64_t day = floorDiv(now - kDayShift, kDay);
    if (!m_modeAskedDay || *m_modeAskedDay != day)
        return true;
    return reaskDue(now);
}

// Due when the latest point already passed has had no ask since. Asked at 00:06, it is due again
// at 00:10; asked at 00:12, not before 00:15. Points missed while asleep collapse into one ask,
// and from 00:25 on none of them counts.
bool Recorder::reaskDue(std::int64_t now) const
{
    const std::int64_t dayStart = floorDiv(now, kDay) * kDay;
    constexpr std::int64_t last = kDayTurnReasks[std::size(kDayTurnReasks) - 1];
    if (now - dayStart >= last + kDayShift)
        return false;
    for (std::size_t i = std::size(kDayTurnReasks); i-- > 0;) {
        const std::int64_t point = dayStart + kDayTurnReasks[i];
        if (now >= point)
            return !m_modeAskedAt || *m_modeAskedAt < point;
    }
    return false;
}

bool Recorder::setAsideDue() const
{
    if (mode() == SendMode::off || m_setAside.empty())
        return false;
    return !isPending(m_setAsideNextAt);
}

// The single way to a request. It ends in one of three ways: the ask is held until the current
// flight ends, a request is posted that carries the completion along, or nothing is sent and the
// completion runs at once. The early returns below leave m_dirty as it was, so a later tick tries
// again.
void Recorder::sendNow(std::string why, std::optional<EarlyTry> early, Completion then)
{
    expireUnansweredPost();
    const auto finish = [&] {
        if (then)
            then();
    };
    if (m_inFlight) {
        if (!m_askedWhileFlying) {
            // All asks made during a flight merge into one follow-up send. Its reason is the first
            // one given, unless "send" arrives or the held one is only a "tick"; the completions
            // are all kept.
            m_askedWhileFlying.emplace(why, std::vector<Completion>{});
        } else if (why == "send" || m_askedWhileFlying->first == "tick") {
            m_askedWhileFlying->first = why;
        }
        if (then)
            m_askedWhileFlying->second.push_back(std::move(then));
        return;
    }
    // A tick that finds a kick waiting goes out under the kick's reason. Whatever the reason, this
    // send answers the kick, so the pending one is cleared.
    if (why == "tick" && m_pendingWhy)
        why = *m_pendingWhy;
    m_pendingWhy.reset();
    trim();
    // Drop counts become records before the batch is read, so they can travel in this very
    // request.
    flushDrops();

    const bool waiting = isPending(m_nextAttemptAt);
    if (waiting) {
        if (!early) {
            if (why != "send")
                return finish();
            early = EarlyTry::send;
        }
        // During a retry wait each kind of early try works once until its token is given back. A
        // second "send" in the same wait finds the token gone and only runs its completion.
        if (m_earlyTries.erase(*early) == 0)
            return finish();
    }
    if (!m_config.transport || !m_sending.load())
        return finish();
    const std::int64_t day = floorDiv(m_config.now() - kDayShift, kDay);
    const SendMode current = mode();
    if (current == SendMode::off) {
        if (modeAskDue())
            return modeAsk(day, why, std::move(then));
        return finish();
    }
    // The note is taken before the marks are cleared. A record stored after this point leaves a
    // new note, so it is not lost between the clearing and the read of the batch.
    takeDirtyNote();
    const bool savedDirty = m_dirty;
    const std::optional<std::int64_t> savedSince = m_dirtySince;
    m_dirty = false;
    m_dirtySince.reset();
    const bool urgentOnly = current == SendMode::errors || (m_metered && why != "send");
    std::optional<Batch> batch = nextBatch(urgentOnly, m_splitLimit);
    if (batch) {
        if (batch->lane == Batch::Lane::setAside) {
            // A batch from a set-aside session carries none of the newer records that made the
            // store dirty, so their mark and its time are put back. outboxDue notes whether those
            // records were due as well; for a reason other than "tick" they count as due.
            m_dirty = savedDirty;
            m_dirtySince = savedSince;
            batch->outboxDue = why == "tick" ? paceDue(savedDirty, savedSince) : true;
        }
        // Has to come after outboxDue, which still tests for "tick". A tick that sends an earlier
        // session's records is reported as "retry".
        if (why == "tick" && batch->chunk->sid() != m_envelope.sid)
            why = "retry";
        // Each batch goes under the envelope of the chunk it came from, which need not be this
        // session's. The text is built before the batch is moved away.
        std::string text = body(batch->chunk->envelope(), why, batch->lines);
        return post(std::move(text), std::move(batch), std::move(why), std::move(then));
    }
    if (current == SendMode::errors && modeAskDue())
        return modeAsk(day, why, std::move(then));
    finish();
}

void Recorder::modeAsk(std::int64_t day, const std::string& why, Completion then)
{
    // Noted before the answer is known, so a failed ask also counts and is not repeated at every
    // tick, only at the next point or on the next day.
    m_modeAskedDay = day;
    m_modeAskedAt = m_config.now();
    post(body(m_envelopeJson, why, {}), std::nullopt, why, std::move(then));
}

void Recorder::post(std::string text, std::optional<Batch> batch, std::string why, Completion then)
{
    ++m_posts;
    const int id = m_posts;
    // If the retry time is still ahead, this request is an early try, and handle is told so when
    // the answer comes.
    m_flightIsEarly = isPending(m_nextAttemptAt);
    m_inFlight = Flight{id, m_config.now(), std::move(batch), std::move(why), std::move(then)};
    m_sentThisLaunch = true;
    QObject* context = m_context;
    m_config.transport->post(std::move(text), [this, context, id](TransportResult result) {
        // The queued call brings the answer onto the context's thread, where the flight state
        // lives, whichever thread the transport answers on.
        QMetaObject::invokeMethod(
            context,
            [this, id, result = std::move(result)] {
                // An answer that comes after its flight was given up finds no flight or one with
                // another id, and is ignored, so no batch is handled twice.
                if (!m_inFlight || m_inFlight->id != id)
                    return;
                // The flight is moved out and the slot cleared before handle runs, so a completion
                // that asks for a send can start one at once.
                Flight flight = std::move(*m_inFlight);
                m_inFlight.reset();
                handle(result, flight.batch, flight.why, m_flightIsEarly, std::move(flight.then));
                sendAskedWhileFlying();
            },
            Qt::QueuedConnection);
    });
}

void Recorder::expireUnansweredPost()
{
    // The absolute difference also gives up a flight when the clock was set back by two minutes or
    // more; otherwise it could stay open until the clock caught up. The default TransportResult
    // stands for no answer.
    if (!m_inFlight || std::llabs(m_config.now() - m_inFlight->since) < kUnansweredMs)
        return;
    Flight flight = std::move(*m_inFlight);
    m_inFlight.reset();
    handle(TransportResult{}, flight.batch, flight.why, m_flightIsEarly, std::move(flight.then));
    sendAskedWhileFlying();
}

void Recorder::sendAskedWhileFlying()
{
    // handle or a completion may already have started a new flight; the held ask then waits for
    // that one to end.
    if (m_inFlight || !m_askedWhileFlying)
        return;
    auto [why, completions] = std::move(*m_askedWhileFlying);
    // Cleared before sendNow, which may fill it again.
    m_askedWhileFlying.reset();
    Completion then;
    if (!completions.empty())
        then = [completions = std::move(completions)] {
            for (const auto& completion : completions)
                completion();
        };
    sendNow(std::move(why), std::nullopt, std::move(then));
}

std::string Recorder::body(std::string_view envelope, std::string_view why,
                           const std::vector<std::string>& lines)
{
    // The envelope's closing brace is cut off and the object continued: {"a":1} with why "tick"
    // and lines x and y becomes {"a":1,"why":"tick","r":[x,y]}. Lines go in as they are, so each
    // must already be valid JSON. An empty envelope is tested first because size() - 1 would wrap.
    std::string text(envelope.substr(0, envelope.empty() ? 0 : envelope.size() - 1));
    text += R"(,"why":)";
    text += JSONWriter::quote(why);
    text += R"(,"r":[)";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += ',';
        text += lines[i];
    }
    text += "]}";
    return text;
}

// Takes the first chunk, in the given order, with something to send; a batch never mixes chunks.
// m_lock must be held. The offsets of the chunk whose batch is returned do not move here, so a
// caller may throw the batch away at no cost.
std::optional<Batch> Recorder::batchLocked(const std::vector<std::shared_ptr<Chunk>>& chunks, bool urgentOnly,
                                           int maxRecords)
{
    const std::size_t most = static_cast<std::size_t>(std::clamp(maxRecords, 1, kMostRecords));
    for (const auto& chunk : chunks) {
        const std::int64_t used = chunk->used();
        const std::int64_t urgentSent = chunk->urgentSent();
        std::int64_t start = chunk->sent();
        // Each chunk has two offsets: everything before sent is done, while urgentSent marks how
        // far urgent records have gone ahead. The urgent pass starts at the farther one.
        if (urgentOnly)
            start = std::max(start, urgentSent);
        if (start >= used)
            continue;
        std::int64_t budget = static_cast<std::int64_t>(chunk->envelope().size()) + kRequestAllowance;
        Batch batch;
        batch.chunk = chunk;
        batch.urgentOnly = urgentOnly;
        batch.end = start;
        for (auto& line : chunk->lines(start, used)) {
            const auto kind = kindOf(line.text);
            const bool urgent = kind && isUrgent(*kind);
            // The normal pass leaves out urgent records that already went ahead. With sent 0 and
            // urgentSent 500, an urgent line ending at 300 is skipped and one ending at 700 is
            // taken.
            const bool take = urgent ? (urgentOnly || urgentSent < line.end) : !urgentOnly;
            if (take) {
                const auto length = static_cast<std::int64_t>(line.text.size());
                if (batch.lines.size() >= most || budget + length + 1 > kByteBudget) {
                    batch.cut = true;
                    break;
                }
                batch.lines.push_back(std::move(line.text));
                budget += length + 1;
            }
            // Moves over skipped lines too, so acknowledging the batch passes them as well. After
            // a cut it stays before the line that did not fit, and the next batch begins there.
            batch.end = line.end;
        }
        if (!batch.lines.empty())
            return batch;
        // Nothing to take: the skipped lines are passed for good.
        if (urgentOnly) {
            chunk->setUrgentSent(std::max(urgentSent, batch.end));
        } else {
            chunk->setSent(std::max(chunk->sent(), batch.end));
            settleLocked();
        }
    }
    return std::nullopt;
}

// Picks between three sources: urgent records of this session when an older backlog would go
// first, then a set-aside session whose time has come, then the ordinary batch found at the start.
std::optional<Batch> Recorder::nextBatch(bool urgentOnly, int maxRecords)
{
    std::vector<std::shared_ptr<Chunk>> normal;
    std::vector<std::shared_ptr<Chunk>> aside;
    std::optional<Batch> first;
    {
        std::lock_guard lock(m_lock);
        std::vector<std::shared_ptr<Chunk>> all = m_older;
        all.push_back(m_current);
        // Set-aside entries whose session has no chunk left are forgotten, or they would keep
        // setAsideDue true with nothing to send.
        for (auto it = m_setAside.begin(); it != m_setAside.end();)
            if (std::none_of(all.begin(), all.end(),
                             [&](const auto& chunk) { return chunk->sid() == it->first; }))
                it = m_setAside.erase(it);
            else
                ++it;
        for (const auto& chunk : all)
            (m_setAside.contains(chunk->sid()) ? aside : normal).push_back(chunk);
        first = batchLocked(normal, urgentOnly, maxRecords);
    }
    if (first) {
        std::vector<std::shared_ptr<Chunk>> mine;
        for (const auto& chunk : normal)
            if (chunk->sid() == m_envelope.sid)
                mine.push_back(chunk);
        std::optional<Batch> urgent;
        {
            std::lock_guard lock(m_lock);
            urgent = batchLocked(mine, true, maxRecords);
        }
        if (urgent) {
            // The ordinary batch already comes from this session, so nothing older stands in front
            // of its urgent records and no overtaking is needed.
            if (first->chunk->sid() == m_envelope.sid)
                return first;
            urgent->lane = Batch::Lane::urgentFirst;
            return urgent;
        }
    }
    if (!aside.empty() && !isPending(m_setAsideNextAt)) {
        std::vector<std::string> sids;
        for (const auto& chunk : aside)
            if (std::find(sids.begin(), sids.end(), chunk->sid()) == sids.end())
                sids.push_back(chunk->sid());
        // The session with the lowest m_setAside value goes first; the stable sort keeps chunk
        // order among equals. Each sid here is known to be in the map, so the lookups add no
        // entries.
        std::stable_sort(sids.begin(), sids.end(), [&](const std::string& a, const std::string& b) {
            return m_setAside[a] < m_setAside[b];
        });
        for (const std::string& sid : sids) {
            std::vector<std::shared_ptr<Chunk>> theirs;
            for (const auto& chunk : aside)
                if (chunk->sid() == sid)
                    theirs.push_back(chunk);
            std::optional<Batch> found;
            {
                std::lock_guard lock(m_lock);
                found = batchLocked(theirs, urgentOnly, maxRecords);
            }
            if (found) {
                found->lane = Batch::Lane::setAside;
                return found;
            }
        }
        // No set-aside session had anything to give, so the next look is an hour away; otherwise
        // setAsideDue would ask at every tick.
        m_setAsideNextAt = m_config.now() + kHour;
    }
    return first;
}

Recorder::SendingState Recorder::sendingState() const
{
    SendingState state;
    const auto read = [&] {
        state.failures = m_failures;
        state.nextAttemptAt = m_nextAttemptAt;
        state.splitLimit = m_splitLimit;
        state.inFlight = m_inFlight.has_value();
        state.setAside = m_setAside;
        state.earlyTries = m_earlyTries;
    };
    // On the queue's thread a blocking queued call would wait for itself forever, so the read is
    // made directly. Elsewhere the caller blocks until the queue has run it, which keeps the
    // captured local alive and gives one consistent state.
    if (QThread::currentThread() == m_thread)
        read();
    else
        QMetaObject::invokeMethod(m_context, read, Qt::BlockingQueuedConnection);
    return state;
}

std::optional<std::string> Recorder::pendingWhy() const
{
    std::optional<std::string> why;
    const auto read = [&] { why = m_pendingWhy; };
    if (QThread::currentThread() == m_thread)
        read();
    else
        QMetaObject::invokeMethod(m_context, read, Qt::BlockingQueuedConnection);
    return why;
}

bool Recorder::isDirty() const
{
    bool dirty = false;
    // A note not yet taken counts as dirty too, so a record just stored on another thread shows
    // here before the next tick.
    const auto read = [&] { dirty = m_dirty || m_dirtyNoted.load(std::memory_order_acquire); };
    if (QThread::currentThread() == m_thread)
        read();
    else
        QMetaObject::invokeMethod(m_context, read, Qt::BlockingQueuedConnection);
    return dirty;
}

} // namespace VeyLogKit
