#include "RcloneKit/WebControl/WebControlEngine.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Route = FakeCloud::Route;

namespace {

const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

class TestHost final : public WebControlHost {
public:
    WebSnapshot current;
    int snapshots = 0;
    QCoro::Task<WebSnapshot> snapshot() override
    {
        ++snapshots;
        // A copy: `co_return` of a member would move it out.
        const WebSnapshot now = current;
        co_return now;
    }
    QCoro::Task<std::optional<QString>> refusal(WebAction) override { co_return std::nullopt; }
    QCoro::Task<qint64> webUploadsWaiting() override { co_return 0; }
    QCoro::Task<bool> perform(WebAction) override { co_return false; }
};

// A computer already paired with "owner-1": its identity names the owner and the database agrees.
struct EngineStand : CloudStand {
    EngineStand()
    {
        const WebIdentity identity = runTask(session->ensureIdentity());
        uid = identity.uid;
        runTask(session->setOwner(u"owner-1"_s));
        cloud.setValue(u"devices/"_s + uid + u"/owner"_s, QJsonObject{{u"uid"_s, u"owner-1"_s}});
        host.current.rcloneVersion = u"1.60.1"_s;
        host.current.remotes = {WebRemoteInfo(u"work"_s, u"Google Drive"_s, std::nullopt, std::nullopt)};
    }
    ~EngineStand()
    {
        if (engine)
            stopNow();
    }

    WebControlEngine& make()
    {
        engine = std::make_unique<WebControlEngine>(config(), wire, store, host,
                                                    WebDeviceInfo{u"desk"_s, u"1.0"_s, u"Debian 12"_s},
                                                    timing, clock, clock.wall(), [this] { return jitter; });
        engine->observe([this](const WebControlEvent& e) { events.push_back(e); });
        return *engine;
    }
    // Every state the engine entered so far, oldest first.
    std::vector<WebControlState> drain()
    {
        while (auto s = engine->states().tryNext())
            seen.push_back(*s);
        return seen;
    }
    bool reach(const WebControlState& state)
    {
        return spinUntil([&] { return engine->state() == state; });
    }
    void stopNow() { runTask(engine->stop()); }
    // The database requests with this method and path so far.
    qsizetype writes(const QByteArray& method, const QString& below) const
    {
        const QByteArray path = "/devices/" + uid.toUtf8() + "/" + below.toUtf8() + ".json";
        qsizetype n = 0;
        for (const HttpRequest& r : cloud.requests(Route::database))
            if (r.method == method && r.path() == path)
                ++n;
        return n;
    }

    QString uid;
    TestHost host;
    int jitter = 0;
    WebControlTiming timing = WebControlTiming::standard;
    std::unique_ptr<WebControlEngine> engine;
    std::vector<WebControlEvent> events;
    std::vector<WebControlState> seen;
};

} // namespace

TEST(WebControlEngine, APairedComputerGoesOnlinePublishesAndSaysGoodbye)
{
    EngineStand stand;
    stand.cloud.setServerTime(
        QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3), QTimeZone::utc()).toMSecsSinceEpoch());
    WebControlEngine& engine = stand.make();
    engine.start();
    engine.start();
    ASSERT_TRUE(stand.reach(WebControlState::online()));
    EXPECT_EQ(stand.drain(),
              (std::vector<WebControlState>{WebControlState::connecting(), WebControlState::online()}));
    // Two heartbeats learnt that the database's clock is 3 s ahead of this computer's.
    EXPECT_EQ(stand.writes("PATCH", u"status"_s), 3);
    EXPECT_EQ(engine.offsetMs(), 3000);
    const QJsonObject status = stand.cloud.value(u"devices/"_s + stand.uid + u"/status"_s).toObject();
    EXPECT_TRUE(status[u"online"_s].toBool());
    EXPECT_EQ(status[u"hello"_s].toObject()[u"name"_s].toString(), u"desk"_s)
        << QJsonDocument(status).toJson().toStdString();
    EXPECT_EQ(status[u"remotes"_s].toObject().size(), 1);
    // Both streams are one each: the second start changed nothing.
    EXPECT_EQ(stand.cloud.openStreams(), 2);

    stand.stopNow();
    EXPECT_EQ(engine.state(), WebControlState::off());
    EXPECT_FALSE(stand.cloud.value(u"devices/"_s + stand.uid + u"/status/online"_s).toBool(true));
    // The full write asked the listing to go (the page may not browse), and so did the goodbye.
    EXPECT_EQ(stand.writes("DELETE", u"browse"_s), 2);
    EXPECT_TRUE(spinUntil([&] { return stand.cloud.openStreams() == 0; }));
}

TEST(WebControlEngine, TheGoodbyeGivesUpAfterTwoSeconds)
{
    EngineStand stand;
    WebControlEngine& engine = stand.make();
    engine.start();
    ASSERT_TRUE(stand.reach(WebControlState::online()));
    stand.cloud.hold(Route::database);
    Started<bool> stopping([](WebControlEngine& e) -> QCoro::Task<bool> {
        co_await e.stop();
        co_return true;
    }(engine));
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::database) == 1; }));
    stand.clock.advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopping.done);
    stand.clock.advance(1ms);
    ASSERT_TRUE(stopping.finish());
    EXPECT_EQ(engine.state(), WebControlState::off());
    stand.cloud.release(Route::database);
}

TEST(WebControlEngine, StoppingBeforeAnyLinkSendsNothing)
{
    EngineStand stand;
    WebControlEngine& engine = stand.make();
    const qsizetype before = stand.cloud.count(Route::database);
    stand.stopNow();
    EXPECT_EQ(engine.state(), WebControlState::off());
    EXPECT_EQ(stand.cloud.count(Route::database), before);
}

TEST(WebControlEngine, StreamFaultsRefreshOnceAndSignOutOnTheSecondRefusalInARow)
{
    struct Case {
        const char* name;
        std::function<void(EngineStand&)> faults;
        bool signedOut;
    };
    // A stream ended cleanly reopens after a 200 ms pause.
    const auto cleanEnd = [](EngineStand& s) {
        const auto told = [&] {
            return std::count(s.events.begin(), s.events.end(),
                              WebControlEvent{WebControlEvent::StreamsReopened{}});
        };
        const auto before = told();
        s.cloud.closeStreams();
        ASSERT_TRUE(spinUntil([&] { return told() == before + 2; }));
        s.clock.advance(200ms);
    };
    const auto reopened = [](EngineStand& s, qsizetype streams) {
        ASSERT_TRUE(
            spinUntil([&] { return s.cloud.count(Route::stream) >= streams && s.cloud.openStreams() == 2; }));
    };
    const std::vector<Case> cases{
        {"auth_revoked three times",
         [&](EngineStand& s) {
             for (int i = 1; i <= 3; ++i) {
                 s.cloud.endStreamsWith("auth_revoked");
                 reopened(s, 2 + 2 * i);
             }
         },
         false},
        {"cancel twice in a row",
         [&](EngineStand& s) {
             s.cloud.endStreamsWith("cancel");
             reopened(s, 4);
             s.cloud.endStreamsWith("cancel");
         },
         true},
        {"cancel, a clean end, cancel",
         [&](EngineStand& s) {
             s.cloud.endStreamsWith("cancel");
             reopened(s, 4);
             cleanEnd(s);
             reopened(s, 6);
             s.cloud.endStreamsWith("cancel");
             reopened(s, 8);
         },
         false},
        {"401 once",
         [&](EngineStand& s) {
             s.cloud.answerNext(Route::stream, {401, "{\"error\":\"Unauthorized request.\"}"});
             cleanEnd(s);
             reopened(s, 5);
         },
         false},
        {"401 twice",
         [&](EngineStand& s) {
             for (int i = 0; i < 4; ++i)
                 s.cloud.answerNext(Route::stream, {401, "{\"error\":\"Unauthorized request.\"}"});
             cleanEnd(s);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineStand stand;
        WebControlEngine& engine = stand.make();
        engine.start();
        ASSERT_TRUE(stand.reach(WebControlState::online()));
        const qsizetype exchanges = stand.cloud.count(Route::token);
        c.faults(stand);
        if (c.signedOut) {
            ASSERT_TRUE(stand.reach(WebControlState::signedOut()));
            // The loop has ended; a start changes nothing until a stop.
            engine.start();
            EXPECT_EQ(engine.state(), WebControlState::signedOut());
        } else {
            EXPECT_TRUE(stand.reach(WebControlState::online()));
            EXPECT_GT(stand.cloud.count(Route::token), exchanges);
            EXPECT_FALSE(std::count(stand.seen.begin(), stand.seen.end(), WebControlState::signedOut()));
        }
    }
}

TEST(WebControlEngine, QuickFailuresBackOffDoublingPlusJitterUpToFiveMinutes)
{
    EngineStand stand;
    stand.jitter = 400;
    // The owner check keeps failing, each pass at once.
    const QByteArray ownerPath = "/devices/" + stand.uid.toUtf8() + "/owner.json";
    const auto ownerReads = [&] {
        qsizetype n = 0;
        for (const HttpRequest& r : stand.cloud.requests(Route::database))
            n += r.path() == ownerPath;
        return n;
    };
    for (int i = 0; i < 12; ++i)
        stand.cloud.answerNext(Route::database, {500, "{}"});
    WebControlEngine& engine = stand.make();
    engine.start();
    ASSERT_TRUE(stand.reach(WebControlState::offline()));
    const std::vector<int> waits{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(
            spinUntil([&] { return ownerReads() == qsizetype(i + 1) && stand.clock.sleepers() == 1; }));
        stand.clock.advance(seconds(waits[i]) + 399ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(ownerReads(), qsizetype(i + 1));
        stand.clock.advance(1ms);
        ASSERT_TRUE(spinUntil([&] { return ownerReads() == qsizetype(i + 2); }));
    }
    // No state is entered twice in a row: connecting and offline alternate.
    const auto states = stand.drain();
    for (std::size_t i = 1; i < states.size(); ++i)
        EXPECT_NE(states[i], states[i - 1]);

    // The database answers again: after the last 300 s the computer goes online. Staying online keeps
    // the grown backoff; only a pass that ends cleanly (the owner let go) starts it at 1 s again.
    ASSERT_TRUE(spinUntil([&] { return stand.clock.sleepers() == 1; }));
    stand.clock.advance(seconds(300) + 400ms);
    ASSERT_TRUE(stand.reach(WebControlState::online()));
    // The next pass, which pairs anew, fails at once: the database will not clear the owner's node.
    stand.cloud.answerNext(Route::database, {500, "{}"});
    stand.cloud.setValue(u"devices/"_s + stand.uid + u"/owner"_s, QJsonValue::Null);
    ASSERT_TRUE(stand.reach(WebControlState::offline()));
    const auto passes = [&] {
        const auto seen = stand.drain();
        return std::count(seen.begin(), seen.end(), WebControlState::connecting());
    };
    ASSERT_TRUE(spinUntil([&] { return stand.clock.sleepers() == 1; }));
    const auto before = passes();
    stand.clock.advance(1399ms);
    EXPECT_FALSE(spinUntil([&] { return passes() > before; }, 20ms));
    stand.clock.advance(1ms);
    EXPECT_TRUE(spinUntil([&] { return passes() == before + 1; }));
}

TEST(WebControlEngine, TicksWaitForTheirPublishAndAnOwnerWhoLetsGoIsForgotten)
{
    EngineStand stand;
    WebControlEngine& engine = stand.make();
    engine.start();
    ASSERT_TRUE(stand.reach(WebControlState::online()));
    stand.cloud.hold(Route::database);
    stand.host.current.remotes.append(WebRemoteInfo(u"home"_s, u"Dropbox"_s, std::nullopt, std::nullopt));
    stand.clock.advance(2s);
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::database) == 1; }));
    const int snapshots = stand.host.snapshots;
    // The database takes 10 s to answer: no tick starts meanwhile.
    for (int i = 0; i < 5; ++i)
        stand.clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(stand.cloud.heldCount(Route::database), 1);
    EXPECT_EQ(stand.host.snapshots, snapshots);
    stand.cloud.release(Route::database);
    // Back to sleep: heartbeat, tick, tidying and two streams' reopen and idle timers.
    ASSERT_TRUE(spinUntil([&] { return stand.clock.sleepers() == 7; }));
    stand.clock.advance(2s);
    EXPECT_TRUE(spinUntil([&] { return stand.host.snapshots == snapshots + 1; }));

    // The page lets go of this computer: the phase ends, the identity no longer names an owner and
    // the next pass shows a code.
    stand.cloud.setValue(u"devices/"_s + stand.uid + u"/owner"_s, QJsonValue::Null);
    ASSERT_TRUE(spinUntil([&] { return stand.store->current() && !stand.store->current()->ownerUID; }));
    EXPECT_TRUE(spinUntil([&] { return engine.state().is<WebControlState::NeedsPairing>(); }));
}

TEST(WebControlEngine, ASilentStreamEndsByTheIdleRuleAndKeepAlivesKeepItOpen)
{
    EngineStand stand;
    stand.cloud.setStreamsSilent(true);
    WebControlEngine& engine = stand.make();
    engine.start();
    ASSERT_TRUE(stand.reach(WebControlState::online()));
    const auto reopenings = [&] {
        return std::count(stand.events.begin(), stand.events.end(),
                          WebControlEvent{WebControlEvent::StreamsReopened{}});
    };
    // Keep-alives every 15 s, each at a check's time: never idle. Each is sent after the clock moved,
    // so one that reaches the engine late on a loaded machine still counts at the same time, as long
    // as it arrives before the clock moves again.
    for (int i = 0; i < 12; ++i) {
        stand.clock.advance(15s);
        stand.cloud.keepAlive();
        QCoreApplication::processEvents();
        spinUntil([] { return false; }, 5ms);
    }
    // A connection that ends is let go through the event loop, so each look waits a little; this one
    // also gives the last keep-alive its time to arrive.
    EXPECT_FALSE(spinUntil([&] { return reopenings() > 0; }, 250ms));
    // Silence: the check at 90 s after the last event finds it not yet over the limit, the one at 105 s
    // does, for both streams.
    stand.clock.advance(90s);
    EXPECT_FALSE(spinUntil([&] { return reopenings() > 0; }, 50ms));
    stand.clock.advance(15s);
    EXPECT_TRUE(spinUntil([&] { return reopenings() == 2; }));
    // They reopen after a short pause and bring nothing back offline.
    stand.clock.advance(200ms);
    EXPECT_TRUE(
        spinUntil([&] { return stand.cloud.count(Route::stream) == 4 && stand.cloud.openStreams() == 2; }));
    EXPECT_EQ(engine.state(), WebControlState::online());
}

TEST(WebControlEngine, HeartbeatsLearnTheDatabasesClockAndARefusedOneOnlyGoesOffline)
{
    struct Case {
        const char* name;
        qint64 offset;
    };
    for (const Case& c : {Case{"database ahead", 3000}, Case{"database behind", -2500}}) {
        SCOPED_TRACE(c.name);
        EngineStand stand;
        // The streams hear nothing for minutes here; that is the idle rule's test, not this one's.
        stand.timing.streamIdle = seconds(3600);
        // Nor may the tidying's read of the commands take the refusal meant for a heartbeat.
        stand.timing.tidy = seconds(3600);
        const auto serverAt = [&](std::chrono::milliseconds later, qint64 offset) {
            stand.cloud.setServerTime(stand.clock.wall().now().toMSecsSinceEpoch() + later.count() + offset);
        };
        serverAt(0ms, c.offset);
        WebControlEngine& engine = stand.make();
        engine.start();
        ASSERT_TRUE(stand.reach(WebControlState::online()));
        EXPECT_EQ(engine.offsetMs(), double(c.offset));
        // Heartbeat, tick, tidying and each stream's reopen and idle timers sleep again.
        const auto settle = [&] { return spinUntil([&] { return stand.clock.sleepers() == 7; }); };
        const auto beat = [&](qint64 offset) {
            ASSERT_TRUE(settle());
            const qsizetype before = stand.writes("PATCH", u"status"_s);
            serverAt(30s, offset);
            stand.clock.advance(30s);
            ASSERT_TRUE(spinUntil([&] { return stand.writes("PATCH", u"status"_s) == before + 1; }));
            ASSERT_TRUE(settle());
        };
        // The loop's beats take a new offset only when it moved by more than 500 ms.
        beat(c.offset + 500);
        EXPECT_EQ(engine.offsetMs(), double(c.offset));
        beat(c.offset - 500);
        EXPECT_EQ(engine.offsetMs(), double(c.offset));
        beat(c.offset - 501);
        EXPECT_EQ(engine.offsetMs(), double(c.offset - 501));

        // A refused heartbeat puts the engine offline, not signed out; the next tick writes the whole
        // status again and brings it back.
        stand.cloud.answerNext(Route::database, {401, "{\"error\":\"Permission denied\"}"});
        ASSERT_TRUE(settle());
        stand.clock.advance(30s);
        const auto entered = [&](const WebControlState& state) {
            const auto states = stand.drain();
            return std::count(states.begin(), states.end(), state);
        };
        ASSERT_TRUE(spinUntil([&] { return entered(WebControlState::offline()) == 1; }));
        ASSERT_TRUE(settle());
        stand.clock.advance(2s);
        EXPECT_TRUE(spinUntil([&] { return entered(WebControlState::online()) == 2; }));
        EXPECT_EQ(entered(WebControlState::signedOut()), 0);
        EXPECT_EQ(engine.offsetMs(), double(c.offset - 501));
    }
}

TEST(WebControlEngine, AServiceThatRefusesAnonymousSignInIsRetriedEveryMinute)
{
    EngineStand stand;
    runTask(stand.store->remove());
    const FakeCloud::Answer refusal{400, R"({"error":{"code":400,"message":"OPERATION_NOT_ALLOWED"}})"};
    stand.cloud.answerNext(Route::signUp, refusal);
    stand.cloud.answerNext(Route::signUp, refusal);
    WebControlEngine& engine = stand.make();
    engine.start();
    const WebControlState unavailable =
        WebControlState::unavailable(u"The Anonymous sign-in is switched off at the service"_s);
    ASSERT_TRUE(stand.reach(unavailable));
    const qsizetype signUps = stand.cloud.count(Route::signUp);
    stand.clock.advance(59999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(stand.cloud.count(Route::signUp), signUps);
    stand.clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.count(Route::signUp) == signUps + 1; }));
    ASSERT_TRUE(spinUntil([&] { return stand.drain().size() >= 4; }));
    EXPECT_EQ(stand.drain(), (std::vector<WebControlState>{WebControlState::connecting(), unavailable,
                                                           WebControlState::connecting(), unavailable}));
}
