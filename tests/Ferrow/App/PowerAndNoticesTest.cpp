#include "Ferrow/App/AppModel.h"
#include "Ferrow/Services/SystemNotice.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using FerrowTest::FakeService;
using FerrowTest::PrivateBus;

// Only a person's launch posts: the notices of any other launch never reach the server, whatever the
// callers ask. First in this file: the process's session bus is made once, here on the private bus.
TEST(AppModelNotices, ARealLaunchPostsAndNoOtherDoes)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // The model's production wiring posts on the session bus: this process's is the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    // Before the server is there: lost. A call on the same connection comes back after the bus has
    // dealt with it.
    Notifier::poster(true)(
        {SystemNotice::Kind::problem, QStringLiteral("lost"), QStringLiteral("no server")});
    QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications"));

    FakeService server(bus.connect(), QStringLiteral("org.freedesktop.Notifications"),
                       QStringLiteral("/org/freedesktop/Notifications"));
    server.answer = [](const FakeService::Call& call) {
        if (call.member == QStringLiteral("GetCapabilities"))
            return FakeService::Answer{{QStringList{QStringLiteral("body")}}, QString()};
        return FakeService::Answer{{7u}, QString()};
    };
    const auto notified = [&] {
        QList<FakeService::Call> out = server.calls();
        out.removeIf([](const FakeService::Call& call) { return call.member != QStringLiteral("Notify"); });
        return out;
    };
    const SystemNotice done{SystemNotice::Kind::goodNews, QStringLiteral("Upload finished"),
                            QStringLiteral("Holiday photos: 312 files")};
    // Messages of one connection arrive in the order sent: the real notice coming alone shows that
    // the ones before it were never sent.
    Notifier::poster(false)(done);
    auto model = AppModel::live(false);
    model->postNotice(done);
    AppModel quiet(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, {});
    quiet.postNotice(done);
    Notifier::poster(true)(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notified().isEmpty(); }, 5000));
    QTest::qWait(20);
    ASSERT_EQ(notified().size(), 1);
    const FakeService::Call posted = notified().constFirst();
    EXPECT_EQ(posted.interface, QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_EQ(posted.member, QStringLiteral("Notify"));
    ASSERT_EQ(posted.arguments.size(), 8);
    EXPECT_EQ(posted.arguments[0].toString(), QStringLiteral("Ferrow"));
    EXPECT_EQ(posted.arguments[1].toUInt(), 0u) << "replaces nothing";
    EXPECT_EQ(posted.arguments[3].toString(), QStringLiteral("Upload finished"));
    EXPECT_EQ(posted.arguments[4].toString(), QStringLiteral("Holiday photos: 312 files"));
    EXPECT_EQ(posted.arguments[5].toStringList(), QStringList()) << "no actions";
    EXPECT_EQ(qdbus_cast<QVariantMap>(posted.arguments[6]).value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.ferrow.Ferrow"))
        << "the notice belongs to the launcher entry the install puts in the menus";
    EXPECT_EQ(posted.arguments[7].toInt(), -1) << "the server's own time on screen";
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(AppModelPower, NothingAtWorkHoldsNothing)
{
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, {});
    EXPECT_FALSE(model.busy().isBusy());
    model.refreshPower();
    model.refreshPower();
    EXPECT_FALSE(model.power().isHolding());
    auto live = AppModel::live(false);
    live->refreshPower();
    EXPECT_FALSE(live->power().isHolding());
}

TEST(AppModelPower, EveryRunningComparisonKeepsTheComputerAwake)
{
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, {});
    CompareHost& host = model;
    host.comparisonStarted();
    host.comparisonStarted();
    EXPECT_EQ(model.comparisons(), 2);
    EXPECT_EQ(model.busy().comparisons, 2);
    EXPECT_TRUE(model.power().isHolding());
    host.comparisonEnded();
    EXPECT_TRUE(model.power().isHolding());
    host.comparisonEnded();
    host.comparisonEnded(); // never below zero
    EXPECT_EQ(model.comparisons(), 0);
    EXPECT_FALSE(model.power().isHolding());
}

// The main-thread watchdog hears at each refresh whether anything is at work, so a freeze while a
// comparison runs behind a hidden window still counts for the user.
TEST(AppModelPower, TheWatchdogHearsWhetherAnythingIsAtWork)
{
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, {});
    QList<bool> told;
    model.busyNow = [&told](bool busy) { told.append(busy); };
    CompareHost& host = model;
    host.comparisonStarted();
    host.comparisonStarted();
    host.comparisonEnded();
    host.comparisonEnded();
    EXPECT_EQ(told, (QList<bool>{true, true, true, false}));
}
