#include "support/SecretsOutOfJournal.h"
#include "support/WebEngineStand.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Route = FakeCloud::Route;

namespace {

const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// A computer that has never been paired.
struct PairingStand : WebEngineStand {
    PairingStand() : WebEngineStand(std::nullopt)
    {
        // The claim watch hears nothing for minutes here; the idle rule is the streams' own test.
        timing.streamIdle = seconds(3600);
    }

    // Started and showing a code, with its three waits (claim watch aside) asleep.
    QString showsCode()
    {
        if (!engine)
            make();
        engine->start();
        spinUntil([&] { return engine->state().is<WebControlState::NeedsPairing>(); });
        const auto* shown = engine->state().as<WebControlState::NeedsPairing>();
        if (!shown)
            return {};
        uid = store->current()->uid;
        // The code's life, its check, and the claim watch's reopen and idle timers.
        spinUntil([&] { return clock.sleepers() == 4 && cloud.openStreams() == 1; });
        return shown->code;
    }
    QJsonValue code(const QString& code) const { return cloud.value(u"pairing/"_s + code); }
    void claim(const QString& owner)
    {
        cloud.setValue(devicePath(u"owner"_s), QJsonObject{{u"uid"_s, owner}, {u"at"_s, 1}});
    }
    // Moves the clock a minute at a time, letting each check run.
    void minutes(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(60s);
            spinUntil([&] { return clock.sleepers() == 4; });
        }
    }
};

} // namespace

TEST(WebPairing, AClaimWithinTheFirstMinuteLinksTheComputerAndTakesTheCodeAway)
{
    PairingStand stand;
    stand.device.name = QString(50, u'n');
    const QString code = stand.showsCode();
    ASSERT_EQ(code.size(), 8);
    EXPECT_FALSE(runTask(stand.engine->isLinked()));
    const QJsonObject record = stand.code(code).toObject();
    EXPECT_EQ(record[u"dev"_s].toString(), stand.uid);
    EXPECT_EQ(record[u"name"_s].toString(), QString(40, u'n'));
    // The database put its time in place of the placeholder.
    EXPECT_TRUE(record[u"t"_s].isDouble());

    stand.claim(u"owner-7"_s);
    ASSERT_TRUE(stand.reach(WebControlState::online()));
    EXPECT_TRUE(stand.code(code).isNull());
    EXPECT_EQ(stand.store->current()->ownerUID, u"owner-7"_s);
    EXPECT_TRUE(runTask(stand.engine->isLinked()));
    // No check of the code ran: it was claimed before its first minute was up.
    EXPECT_EQ(stand.requests("GET", u"pairing/"_s + code), 0);
    const auto states = stand.drain();
    EXPECT_EQ(states,
              (std::vector<WebControlState>{WebControlState::connecting(),
                                            WebControlState::needsPairing(code), WebControlState::online()}));
}

TEST(WebPairing, ACodeNobodyClaimsIsKeptAliveForTenMinutesThenReplaced)
{
    PairingStand stand;
    const QString code = stand.showsCode();
    // Another writer deletes the code: the next check writes the same code back.
    stand.cloud.setValue(u"pairing/"_s + code, QJsonValue::Null);
    stand.minutes(1);
    ASSERT_TRUE(spinUntil([&] { return !stand.code(code).isNull(); }));
    EXPECT_EQ(stand.code(code).toObject()[u"dev"_s].toString(), stand.uid);
    EXPECT_EQ(stand.requests("PUT", u"pairing/"_s + code), 2);
    EXPECT_EQ(stand.engine->state(), WebControlState::needsPairing(code));

    // Every minute the node is looked at, and while it stands nothing is written.
    stand.minutes(8);
    EXPECT_EQ(stand.requests("GET", u"pairing/"_s + code), 9);
    EXPECT_EQ(stand.requests("PUT", u"pairing/"_s + code), 2);
    stand.clock.advance(59999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(stand.engine->state(), WebControlState::needsPairing(code));

    // At 600 s the code is deleted and a new one is written and shown.
    stand.clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] {
        const auto* shown = stand.engine->state().as<WebControlState::NeedsPairing>();
        return shown && shown->code != code;
    }));
    const QString next = stand.engine->state().as<WebControlState::NeedsPairing>()->code;
    EXPECT_TRUE(stand.code(code).isNull());
    EXPECT_EQ(stand.code(next).toObject()[u"dev"_s].toString(), stand.uid);
}

TEST(WebPairing, FifteenRefusedCodesInThreeBatchesMakeTheServiceUnavailableForAMinute)
{
    PairingStand stand;
    // The first request clears any owner node; every code after it is refused.
    stand.cloud.answerNext(Route::database, {200, "null"});
    for (int i = 0; i < 15; ++i)
        stand.cloud.answerNext(Route::database, {401, R"({"error":"Permission denied"})"});
    stand.make().start();
    const auto codeWrites = [&] {
        qsizetype n = 0;
        for (const HttpRequest& r : stand.cloud.requests(Route::database))
            n += r.method == "PUT" && r.path().startsWith("/pairing/");
        return n;
    };
    for (int batch = 1; batch <= 3; ++batch) {
        SCOPED_TRACE(batch);
        ASSERT_TRUE(spinUntil([&] { return codeWrites() == 5 * batch && stand.clock.sleepers() == 1; }));
        stand.clock.advance(2999ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(codeWrites(), 5 * batch);
        EXPECT_FALSE(stand.engine->state().is<WebControlState::Unavailable>());
        stand.clock.advance(1ms);
    }
    const WebControlState refused =
        WebControlState::unavailable(u"The service keeps refusing a pairing code"_s);
    ASSERT_TRUE(stand.reach(refused));
    EXPECT_EQ(codeWrites(), 15);
    // Every code tried was a new one.
    QSet<QByteArray> codes;
    for (const HttpRequest& r : stand.cloud.requests(Route::database))
        if (r.method == "PUT")
            codes.insert(r.path());
    EXPECT_EQ(codes.size(), 15);

    ASSERT_TRUE(spinUntil([&] { return stand.clock.sleepers() == 1; }));
    stand.clock.advance(59999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(stand.engine->state(), refused);
    stand.clock.advance(1ms);
    EXPECT_TRUE(spinUntil([&] { return stand.engine->state().is<WebControlState::NeedsPairing>(); }));
    EXPECT_EQ(codeWrites(), 16);
}

TEST(WebPairing, AStopTakesTheCodeBackAndAClaimOfTheOldCodeIsNotHonoured)
{
    PairingStand stand;
    const QString code = stand.showsCode();
    runTask(stand.engine->stop());
    EXPECT_EQ(stand.engine->state(), WebControlState::off());
    EXPECT_TRUE(stand.code(code).isNull());
    // It was never live, so it says no goodbye.
    EXPECT_EQ(stand.requests("PATCH", stand.devicePath(u"status"_s)), 0);

    // The page had read the code before it went, and claims this computer while it is off.
    stand.claim(u"someone"_s);
    stand.engine->start();
    ASSERT_TRUE(spinUntil([&] {
        const auto* shown = stand.engine->state().as<WebControlState::NeedsPairing>();
        return shown && shown->code != code;
    }));
    EXPECT_TRUE(stand.cloud.value(stand.devicePath(u"owner"_s)).isNull());
    EXPECT_FALSE(stand.store->current()->ownerUID);
    // Still waiting for its owner after the watch has seen the (empty) owner node.
    EXPECT_TRUE(spinUntil([&] { return stand.cloud.openStreams() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stand.engine->state().is<WebControlState::NeedsPairing>());
    const auto states = stand.drain();
    EXPECT_EQ(std::count(states.begin(), states.end(), WebControlState::online()), 0);
}

TEST(WebPairing, ForgettingUnlinksAndTheNextStartPairsANewIdentity)
{
    struct Case {
        const char* name;
        bool paired;
    };
    for (const Case& c : {Case{"a linked computer", true}, Case{"one never linked", false}}) {
        SCOPED_TRACE(c.name);
        auto stand = std::make_unique<WebEngineStand>(c.paired ? std::optional(u"owner-1"_s) : std::nullopt);
        WebControlEngine& engine = stand->make();
        engine.start();
        if (c.paired)
            ASSERT_TRUE(stand->reach(WebControlState::online()));
        else
            ASSERT_TRUE(spinUntil([&] { return engine.state().is<WebControlState::NeedsPairing>(); }));
        const QString oldUID = stand->store->current()->uid;
        stand->uid = oldUID;
        const qsizetype ownerDeletes = stand->requests("DELETE", stand->devicePath(u"owner"_s));

        runTask(engine.forget());
        EXPECT_EQ(engine.state(), WebControlState::off());
        EXPECT_FALSE(stand->store->current());
        EXPECT_FALSE(runTask(engine.isLinked()));
        // Only a stored owner has a link to delete.
        EXPECT_EQ(stand->requests("DELETE", stand->devicePath(u"owner"_s)),
                  ownerDeletes + (c.paired ? 1 : 0));
        EXPECT_TRUE(stand->cloud.value(stand->devicePath(u"owner"_s)).isNull());

        engine.start();
        ASSERT_TRUE(spinUntil([&] { return engine.state().is<WebControlState::NeedsPairing>(); }));
        const QString code = engine.state().as<WebControlState::NeedsPairing>()->code;
        const QString newUID = stand->store->current()->uid;
        EXPECT_NE(newUID, oldUID);
        EXPECT_EQ(stand->cloud.value(u"pairing/"_s + code).toObject()[u"dev"_s].toString(), newUID);
    }
}

TEST(WebPairing, DeletingTheLinkSignsUpWhenThereIsNoIdentityAndGivesTheStatus)
{
    PairingStand stand;
    WebControlEngine& engine = stand.make();
    EXPECT_EQ(runTask(engine.deleteLink()), 200);
    EXPECT_EQ(stand.cloud.users(), 1);
    ASSERT_TRUE(stand.store->current());
    EXPECT_EQ(stand.requests("DELETE", u"devices/"_s + stand.store->current()->uid + u"/owner"_s), 1);
    EXPECT_EQ(engine.state(), WebControlState::off());

    // A database that does not answer gives nothing.
    PairingStand dead;
    dead.overrides = [](WebControlConfig& c) { c.databaseURL = deadAddress(); };
    WebControlEngine& unreachable = dead.make();
    EXPECT_EQ(runTask(unreachable.deleteLink()), std::nullopt);
    EXPECT_TRUE(dead.store->current());
}

TEST(WebPairing, AClaimWatchThatFailsLeavesTheCodeUntilTheStopTakesItBack)
{
    PairingStand stand;
    // The database refuses the claim watch twice in a row: the identity counts as signed out.
    for (int i = 0; i < 4; ++i)
        stand.cloud.answerNext(Route::stream, {401, R"({"error":"Unauthorized request."})"});
    stand.make().start();
    ASSERT_TRUE(stand.reach(WebControlState::signedOut()));
    const auto states = stand.drain();
    ASSERT_GE(states.size(), 2u);
    const auto* shown = states[states.size() - 2].as<WebControlState::NeedsPairing>();
    ASSERT_TRUE(shown);
    const QString code = shown->code;
    EXPECT_FALSE(stand.code(code).isNull());

    runTask(stand.engine->stop());
    EXPECT_TRUE(stand.code(code).isNull());
    EXPECT_EQ(stand.engine->state(), WebControlState::off());
}
