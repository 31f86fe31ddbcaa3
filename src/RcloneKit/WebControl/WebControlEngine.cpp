#include "RcloneKit/WebControl/WebControlEngine.h"

#include "RcloneKit/Async/Joins.h"
#include "RcloneKit/Cloud/DatabaseReply.h"
#include "RcloneKit/Cloud/EventStream.h"
#include "RcloneKit/Cloud/LiveTree.h"
#include "RcloneKit/Cloud/WebIdentity.h"
#include "RcloneKit/Util/SecureRandom.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace RcloneKit {

namespace {

using Duration = ContinuousClock::Duration;

// Only a cancellation and a signed-out identity leave the online phase's children; every other
// trouble is a lost connection and a try later.
bool endsThePhase(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (const WebAuthFailure& f) {
        return f.kind() == WebAuthFailure::Case::signedOut;
    } catch (...) {
        return false;
    }
}

// Built outside the coroutines: GCC 12 cannot keep a braced list across a coroutine's frame.
JSONValue heartbeatBody()
{
    return JSONValue::fromObject(
        {{u"online"_s, JSONValue::fromBool(true)}, {u"seen"_s, JSONValue::serverTime()}});
}

JSONValue goodbyeBody()
{
    return JSONValue::fromObject({{u"online"_s, JSONValue::fromBool(false)}});
}

double roundHalfAway(double value)
{
    return std::round(value);
}

} // namespace

WebControlEngine::Jitter WebControlEngine::secureJitter()
{
    return [] {
        // Rejection keeps the 401 values equally likely.
        for (;;) {
            std::array<std::byte, 2> bytes{};
            SecureRandom::fillOrGeneral(bytes, &SecureRandom::fill);
            const int drawn = (int(bytes[0]) << 8) | int(bytes[1]);
            if (drawn < 65536 - 65536 % 401)
                return drawn % 401;
        }
    };
}

WebControlEngine::WebControlEngine(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                                   std::shared_ptr<IdentityStore> store, WebControlHost& host,
                                   WebDeviceInfo device, WebControlTiming timing, ContinuousClock& clock,
                                   const WallClock& wall, Jitter jitter)
    : m_host(host), m_device(device), m_timing(timing), m_clock(clock), m_wall(wall),
      m_jitter(std::move(jitter)), m_session(std::make_shared<FirebaseSession>(
                                       config, transport, std::move(store), clock,
                                       FirebaseSession::Options{timing.tokenLife, &SecureRandom::fill})),
      m_db(config, m_session, transport, [&wall] { return wall.now(); }),
      m_publisher(m_db, std::move(device), clock, wall, timing.meters)
{
    m_publisher.setBrowseOff([this] { forgetListings(); });
}

WebControlEngine::~WebControlEngine()
{
    if (!m_runner)
        return;
    m_runCancel.cancel();
    // Every wait of the loop ends at its cancellation; what is left is the event loop's delivery.
    QElapsedTimer waited;
    waited.start();
    while (m_running && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void WebControlEngine::start()
{
    if (m_runner)
        return;
    m_runCancel = CancelToken();
    m_running = true;
    m_runner.emplace(main(m_runCancel));
}

QCoro::Task<void> WebControlEngine::stop()
{
    const bool live = m_state.isOnline() || m_state.is<WebControlState::Offline>();
    if (m_runner) {
        QCoro::Task<void> runner = std::move(*m_runner);
        m_runner.reset();
        m_runCancel.cancel();
        co_await std::move(runner);
    }
    if (live && m_pinnedOwner)
        co_await sayGoodbye();
    if (m_code)
        co_await takeBackCode();
    forgetListings();
    enter(WebControlState::off());
}

void WebControlEngine::forgetListings()
{
    m_entryByID.clear();
    m_listingEntries.clear();
}

void WebControlEngine::enter(WebControlState state)
{
    if (m_state == state)
        return;
    m_state = state;
    m_states.push(std::move(state));
}

void WebControlEngine::tell(WebControlEvent event) const
{
    if (m_observer)
        m_observer(event);
}

QString WebControlEngine::node(QStringView below) const
{
    return u"devices/"_s + m_uid + u'/' + below.toString();
}

QCoro::Task<void> WebControlEngine::pause(Duration duration, CancelToken cancel)
{
    cancel.check();
    // Each wait is its own statement: GCC 12 mishandles a co_await inside a larger expression.
    const bool slept = co_await m_clock.sleepFor(duration, cancel);
    if (!slept)
        throw CancellationError();
}

Duration WebControlEngine::jittered(Duration wait) const
{
    const int extra = m_jitter ? std::clamp(m_jitter(), 0, 400) : 0;
    return wait + std::chrono::milliseconds(extra);
}

// The main loop and its passes.

QCoro::Task<void> WebControlEngine::main(CancelToken cancel)
{
    Duration backoff = m_timing.backoffStart;
    for (;;) {
        if (cancel.isCancelled())
            break;
        std::exception_ptr failure;
        try {
            co_await runOnce(cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            backoff = m_timing.backoffStart;
            continue;
        }
        std::optional<WebControlState> refusal;
        bool ordinary = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            break;
        } catch (const WebAuthFailure& f) {
            switch (f.kind()) {
            case WebAuthFailure::Case::refused:
                refusal = WebControlState::unavailable(f.text());
                break;
            case WebAuthFailure::Case::notAllowed:
                refusal =
                    WebControlState::unavailable(u"The Anonymous sign-in is switched off at the service"_s);
                break;
            case WebAuthFailure::Case::signedOut:
                m_pinnedOwner.reset();
                enter(WebControlState::signedOut());
                m_running = false;
                co_return;
            default:
                ordinary = true;
            }
        } catch (...) {
            ordinary = true;
        }
        try {
            if (refusal) {
                enter(*refusal);
                co_await pause(m_timing.unavailableRetry, cancel);
            } else if (ordinary) {
                if (!m_state.is<WebControlState::Off>() && !m_state.is<WebControlState::Offline>())
                    enter(WebControlState::offline());
                co_await pause(jittered(backoff), cancel);
                backoff = std::min(2 * backoff, m_timing.backoffCap);
            }
        } catch (const CancellationError&) {
            break;
        }
    }
    m_running = false;
}

QCoro::Task<void> WebControlEngine::runOnce(CancelToken cancel)
{
    enter(WebControlState::connecting());
    const WebIdentity identity = co_await m_session->ensureIdentity(cancel);
    if (identity.uid.isEmpty())
        throw WebAuthFailure::other(u"no identity"_s);
    m_uid = identity.uid;
    m_ids = WebIDs{identity.salt};
    m_publisher.setIdentity(m_uid, m_ids);
    if (identity.ownerUID) {
        const QString ownerPath = node(u"owner");
        const DatabaseReply reply = co_await m_db.get(ownerPath, cancel);
        if (!reply.ok())
            throw WebAuthFailure::unreachable();
        const auto named = reply.value ? (*reply.value)[u"uid"] : std::nullopt;
        if (named && named->string() == identity.ownerUID) {
            m_pinnedOwner = identity.ownerUID;
            co_await online(*identity.ownerUID, cancel);
            co_return;
        }
        // The page let this computer go while it was away.
        const std::optional<QString> none;
        co_await m_session->setOwner(none);
    }
    const QString owner = co_await pair(cancel);
    const std::optional<QString> pinned = owner;
    co_await m_session->setOwner(pinned);
    m_pinnedOwner = owner;
    co_await online(owner, cancel);
}

// The online phase.

QCoro::Task<void> WebControlEngine::online(QString owner, CancelToken cancel)
{
    m_publisher.reset();
    m_onlinePhase = true;
    try {
        co_await beat(true, cancel);
        co_await beat(true, cancel);
        WebSnapshot first = co_await m_host.snapshot();
        co_await publish(std::move(first), cancel);
        m_reached = true;
        std::vector<JoinChild<bool>> children;
        children.emplace_back([this](CancelToken t) { return heartbeatLoop(t); });
        children.emplace_back([this](CancelToken t) { return tickLoop(t); });
        children.emplace_back([this](CancelToken t) { return tidyLoop(t); });
        children.emplace_back([this](CancelToken t) { return watchCommands(t); });
        children.emplace_back([this, owner](CancelToken t) { return watchOwnerGone(owner, t); });
        co_await anyOf(std::move(children), cancel);
    } catch (...) {
        m_onlinePhase = false;
        m_reached = false;
        throw;
    }
    // The owner let this computer go: the next pass shows a new pairing code.
    m_pinnedOwner.reset();
    const std::optional<QString> none;
    co_await m_session->setOwner(none);
    m_publisher.reset();
    m_publisher.forgetIDs();
    forgetListings();
    m_onlinePhase = false;
    m_reached = false;
}

QCoro::Task<bool> WebControlEngine::heartbeatLoop(CancelToken cancel)
{
    for (;;) {
        co_await pause(m_timing.heartbeat, cancel);
        std::exception_ptr failure;
        try {
            co_await beat(false, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        afterRound(failure);
    }
}

QCoro::Task<bool> WebControlEngine::tickLoop(CancelToken cancel)
{
    for (;;) {
        // The next sleep begins only when this tick's writes are done, so a slow database stretches
        // the tick rather than piling writes up behind it.
        co_await pause(m_timing.tick, cancel);
        std::exception_ptr failure;
        try {
            WebSnapshot now = co_await m_host.snapshot();
            co_await publish(std::move(now), cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        afterRound(failure);
    }
}

void WebControlEngine::afterRound(const std::exception_ptr& failure)
{
    if (!failure) {
        m_reached = true;
        mayGoOnline();
    } else if (endsThePhase(failure)) {
        std::rethrow_exception(failure);
    } else {
        connectionLost();
    }
}

QCoro::Task<bool> WebControlEngine::tidyLoop(CancelToken cancel)
{
    for (;;) {
        co_await pause(m_timing.tidy, cancel);
        co_await tidyOnce(cancel);
    }
}

QCoro::Task<bool> WebControlEngine::watchCommands(CancelToken cancel)
{
    // Path and handler are named: GCC 12 may destroy a temporary of a co_await's arguments twice.
    const QString path = node(u"commands");
    // The commands are answered under the main loop's token: a stop ends their requests too.
    const StreamHandler handler = [this](JSONValue commands) -> QCoro::Task<StreamVerdict> {
        const CancelToken loop = m_runCancel;
        co_await commandsChanged(std::move(commands), loop);
        co_return StreamVerdict::keepGoing;
    };
    co_await runStream(path, true, handler, cancel);
    co_return false;
}

QCoro::Task<bool> WebControlEngine::watchOwnerGone(QString owner, CancelToken cancel)
{
    const QString path = node(u"owner");
    // A stream handler captures `this` alone: GCC 12 releases what a coroutine lambda captures by copy
    // once too often.
    m_watchedOwner = owner;
    const StreamHandler handler = [this](JSONValue tree) -> QCoro::Task<StreamVerdict> {
        const auto uid = tree[u"uid"];
        co_return uid && uid->string() == m_watchedOwner ? StreamVerdict::keepGoing : StreamVerdict::finish;
    };
    co_await runStream(path, true, handler, cancel);
    co_return true;
}

// Stream watching.

QCoro::Task<void> WebControlEngine::runStream(QString path, bool counted, StreamHandler handler,
                                              CancelToken cancel)
{
    Duration wait = m_timing.backoffStart;
    int refusals = 0;
    for (;;) {
        cancel.check();
        const ContinuousClock::Instant openedAt = m_clock.now();
        std::exception_ptr failure;
        try {
            const StreamEnd end = co_await connect(path, counted, handler, cancel);
            switch (end) {
            case StreamEnd::finished:
                co_return;
            case StreamEnd::ended:
            case StreamEnd::idle:
            case StreamEnd::reopen:
                tell({WebControlEvent::StreamsReopened{}});
                wait = m_timing.backoffStart;
                co_await pause(200ms, cancel);
                refusals = 0;
                continue;
            case StreamEnd::cancelled:
                // The database no longer lets this token read; a second refusal without a clean
                // end in between means the identity itself is gone.
                if (++refusals >= 2)
                    throw WebAuthFailure::signedOut();
                co_await m_session->refresh(cancel);
                continue;
            case StreamEnd::revoked:
                co_await m_session->refresh(cancel);
                continue;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        bool refreshAfter401 = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            throw;
        } catch (const WebAuthFailure& f) {
            if (f.kind() == WebAuthFailure::Case::signedOut)
                throw;
        } catch (const StreamRefused& refused) {
            if (refused.status() == 401) {
                if (++refusals >= 2)
                    throw WebAuthFailure::signedOut();
                refreshAfter401 = true;
            }
        } catch (...) {
        }
        if (refreshAfter401) {
            // A failure of this refresh is the watch's failure.
            co_await m_session->refresh(cancel);
            continue;
        }
        co_await broke(wait, openedAt, cancel);
    }
}

QCoro::Task<WebControlEngine::StreamEnd> WebControlEngine::connect(QString path, bool counted,
                                                                   StreamHandler handler, CancelToken cancel)
{
    std::unique_ptr<EventStream> stream = co_await m_db.events(path, cancel);
    struct Counted {
        int* open;
        explicit Counted(int* o) : open(o)
        {
            if (open)
                ++*open;
        }
        ~Counted()
        {
            if (open)
                --*open;
        }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    } count(counted ? &m_openStreams : nullptr);
    if (counted)
        mayGoOnline();
    // Everything here runs on the engine's one thread, so the reader and the idle watch share the
    // time of the last event without a lock.
    auto lastEvent = std::make_shared<ContinuousClock::Instant>(m_clock.now());
    std::vector<JoinChild<StreamEnd>> children;
    EventStream* events = stream.get();
    children.emplace_back([this, events, handler, lastEvent](CancelToken t) {
        return readStream(events, handler, lastEvent, t);
    });
    children.emplace_back([this](CancelToken t) { return reopenTimer(t); });
    children.emplace_back([this, lastEvent](CancelToken t) { return idleWatch(lastEvent, t); });
    const StreamEnd end = co_await anyOf(std::move(children), cancel);
    co_return end;
}

QCoro::Task<WebControlEngine::StreamEnd>
WebControlEngine::readStream(EventStream* stream, StreamHandler handler,
                             std::shared_ptr<ContinuousClock::Instant> lastEvent, CancelToken cancel)
{
    LiveTree live;
    for (;;) {
        std::optional<ServerEvent> event = co_await stream->next(cancel);
        if (!event)
            co_return StreamEnd::ended;
        *lastEvent = m_clock.now();
        const LiveTree::Outcome outcome = co_await live.follow(std::move(*event));
        // A long event's wait for its worker ends with the work, not at a cancellation: a stream
        // cancelled meanwhile hands nothing on.
        cancel.check();
        switch (outcome) {
        case LiveTree::Outcome::changed: {
            const StreamVerdict verdict = co_await handler(live.tree);
            if (verdict == StreamVerdict::finish)
                co_return StreamEnd::finished;
            break;
        }
        case LiveTree::Outcome::nothing:
            break;
        case LiveTree::Outcome::cancelled:
            co_return StreamEnd::cancelled;
        case LiveTree::Outcome::tokenRevoked:
            co_return StreamEnd::revoked;
        }
    }
}

QCoro::Task<WebControlEngine::StreamEnd> WebControlEngine::reopenTimer(CancelToken cancel)
{
    co_await pause(m_timing.reopen, cancel);
    co_return StreamEnd::reopen;
}

QCoro::Task<WebControlEngine::StreamEnd>
WebControlEngine::idleWatch(std::shared_ptr<ContinuousClock::Instant> lastEvent, CancelToken cancel)
{
    // The continuous clock, not the wall clock: a system time set back must not keep a dead stream
    // alive, and a night in suspend is rightly a silence.
    for (;;) {
        co_await pause(m_timing.streamCheck, cancel);
        if (m_clock.now() - *lastEvent > m_timing.streamIdle)
            co_return StreamEnd::idle;
    }
}

QCoro::Task<void> WebControlEngine::broke(Duration& wait, ContinuousClock::Instant openedAt,
                                          CancelToken cancel)
{
    connectionLost();
    if (m_clock.now() - openedAt >= m_timing.streamLived)
        wait = m_timing.backoffStart;
    tell({WebControlEvent::StreamBroken{wait}});
    co_await pause(jittered(wait), cancel);
    wait = std::min(2 * wait, m_timing.backoffCap);
}

// Heartbeat, publishing and the two rules.

QCoro::Task<void> WebControlEngine::beat(bool learn, CancelToken cancel)
{
    const std::optional<JSONValue> body = heartbeatBody();
    // Not silent: the answer carries the time the database put in place of the placeholder.
    const QString method = u"PATCH"_s;
    const QString statusPath = node(u"status");
    const DatabaseReply reply = co_await m_db.send(method, statusPath, body, true, cancel);
    if (!reply.ok())
        throw WebAuthFailure::other(u"heartbeat refused"_s);
    const auto seen = reply.value ? (*reply.value)[u"seen"] : std::nullopt;
    const auto seenMs = seen ? seen->number() : std::nullopt;
    if (!seenMs)
        co_return;
    const double midpoint =
        (double(reply.sentAt.toMSecsSinceEpoch()) + double(reply.receivedAt.toMSecsSinceEpoch())) / 2;
    const double offset = *seenMs - roundHalfAway(midpoint);
    if (learn || std::abs(offset - m_offsetMs) > 500)
        m_offsetMs = offset;
}

QCoro::Task<void> WebControlEngine::publish(WebSnapshot snapshot, CancelToken cancel)
{
    co_await m_publisher.publish(std::move(snapshot), m_offsetMs, std::move(cancel));
}

void WebControlEngine::connectionLost()
{
    m_publisher.needFullWrite();
    m_reached = false;
    if (m_state.isOnline() || (m_onlinePhase && !m_state.is<WebControlState::Offline>()))
        enter(WebControlState::offline());
}

void WebControlEngine::mayGoOnline()
{
    if (m_onlinePhase && m_reached && m_openStreams >= 2 && !m_state.isOnline())
        enter(WebControlState::online());
}

// The goodbye.

QCoro::Task<void> WebControlEngine::sayGoodbye()
{
    if (m_uid.isEmpty())
        co_return;
    std::vector<JoinChild<bool>> children;
    children.emplace_back([this](CancelToken t) { return goodbyeWrites(t); });
    children.emplace_back([this](CancelToken t) { return quitTimer(t); });
    try {
        co_await anyOf(std::move(children));
    } catch (...) {
        // Nothing of the goodbye is worth reporting: the page sees the heartbeat stop anyway.
    }
}

QCoro::Task<bool> WebControlEngine::goodbyeWrites(CancelToken cancel)
{
    try {
        const QString statusPath = node(u"status");
        const JSONValue body = goodbyeBody();
        co_await m_db.patch(statusPath, body, false, cancel);
    } catch (...) {
    }
    cancel.check();
    try {
        const QString browsePath = node(u"browse");
        co_await m_db.remove(browsePath, cancel);
    } catch (...) {
    }
    co_return true;
}

QCoro::Task<bool> WebControlEngine::quitTimer(CancelToken cancel)
{
    co_await pause(m_timing.quitWait, cancel);
    co_return true;
}

} // namespace RcloneKit
