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
        co_return current;
    }
    QCoro::Task<std::optional<QString>> refusal(WebAction) override { co_return std::nullopt; }
    QCoro::Task<qint64> webUploadsWaiting() override { co_return 0; }
    QCoro::Task<bool> perform(WebAction) override { co_return false; }
};

QJsonObject object(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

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
        engine = std::make_unique<WebControlEngine>(
            config(), wire, store, host, WebDeviceInfo{u"desk"_s, u"1.0"_s, u"Debian 12"_s},
            WebControlTiming::standard, clock, clock.wall(), [this] { return jitter; });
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
