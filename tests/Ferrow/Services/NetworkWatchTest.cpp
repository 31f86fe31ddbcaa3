/*
 * Checks how NetworkWatch turns reports from a NetworkSource into news for its two kinds of
 * listener. Most tests use a scripted source that hands its report callback back to the test;
 * reports are queued, so settle has to run before their effect can be seen. The system source is
 * tried without a system bus, and then against real routes. That last test starts its own program
 * again inside a private network namespace, so the machine's routes are left alone.
 */
#include "Ferrow/Services/NetworkWatch.h"
#include "support/Spin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

// Stands in for the system: the test says what the system would report, and when.
class ScriptedSource final : public NetworkSource {
public:
    // The pointer is the test's own variable and isn't owned here; it must be valid when start
    // runs.
    explicit ScriptedSource(std::function<void(bool)>* keep, std::vector<bool> atStart = {})
        : m_keep(keep), m_atStart(std::move(atStart))
    {}
    // Gives the opening reports from inside start, then moves the callback out to the test. The
    // move comes last because the loop still needs the callback.
    void start(std::function<void(bool)> report) override
    {
        ++starts;
        for (bool up : m_atStart)
            report(up);
        *m_keep = std::move(report);
    }
    int starts = 0;

private:
    std::function<void(bool)>* m_keep;
    std::vector<bool> m_atStart;
};

void settle()
{
    // Delivers the events queued so far and returns without waiting for new ones, which is enough
    // for reports made on this thread.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs `ip` with these words in the test's own network namespace; empty on success, else what it said.
QString ip(const QStringList& words)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("ip"), words);
    // The order matters: an exit code means something only once the process has ended normally. A
    // missing program also lands here, since waitForFinished is then false.
    if (!run.waitForFinished(10'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return QStringLiteral("ip %1: %2").arg(words.join(u' '), QString::fromLocal8Bit(run.readAll()));
    return {};
}

} // namespace

TEST(NetworkWatch, TellsListenersOfChangesOnlyAndInOrder)
{
    // The watch counts as up until told otherwise, so {true} at the start is no news and {false}
    // is. In "repeats are dropped" the later reports false, false, true, true are heard as false,
    // true.
    const struct {
        const char* name;
        std::vector<bool> atStart;
        std::vector<bool> later;
        std::vector<bool> heard;
        bool upAtEnd;
    } cases[] = {
        {"online at start", {true}, {}, {}, true},
        {"offline at start", {false}, {}, {false}, false},
        {"down then up", {true}, {false, true}, {false, true}, true},
        {"repeats are dropped", {true}, {false, false, true, true}, {false, true}, true},
        {"no report at all", {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        std::function<void(bool)> report;
        auto source = std::make_unique<ScriptedSource>(&report, c.atStart);
        // Ownership moves into the watch on the next line; this pointer is good for as long as the
        // watch lives.
        ScriptedSource* raw = source.get();
        NetworkWatch watch(std::move(source));
        std::vector<bool> first;
        std::vector<bool> second;
        watch.addListener([&](bool up) { first.push_back(up); });
        watch.addListener([&](bool up) {
            // When the second listener is called, the first has already stored this report, so its
            // list is one longer. In the other order the sizes would be equal.
            EXPECT_EQ(first.size(), second.size() + 1) << "listeners are told in the order added";
            second.push_back(up);
        });
        std::size_t reports = 0;
        watch.addChangeListener([&] { ++reports; });
        watch.start();
        // Called twice on purpose: the second call must not start the source again, or every
        // report would come double.
        watch.start();
        EXPECT_EQ(raw->starts, 1) << c.name;
        EXPECT_TRUE(first.empty()) << c.name << ": a report reaches the watch as an event of its own";
        settle();
        for (bool up : c.later) {
            report(up);
            settle();
        }
        EXPECT_EQ(first, c.heard) << c.name;
        EXPECT_EQ(second, c.heard) << c.name;
        // The count is of reports, not of changes: the repeats row gives 1 + 4 = 5, while its
        // ordinary listeners hear 2.
        EXPECT_EQ(reports, c.atStart.size() + c.later.size()) << c.name << ": change listeners hear repeats";
        EXPECT_EQ(watch.isUp(), c.upAtEnd) << c.name;
    }
}

TEST(NetworkWatch, AReportAfterTheWatchIsGoneDoesNothing)
{
    std::function<void(bool)> report;
    {
        NetworkWatch watch(std::make_unique<ScriptedSource>(&report));
        watch.start();
        // Not settled before the scope ends, so this report is still queued when the watch is
        // destroyed. The one below comes after its end, and settle then runs whatever is left.
        report(false);
    }
    report(true);
    settle();
}

TEST(NetworkWatch, TheSystemBackendLoadsWithoutASystemBus)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    NetworkWatch watch(std::make_unique<SystemNetworkSource>());
    watch.start();
    settle();
    // Passing means getting this far without a crash or a hang; whether the network is up depends
    // on the machine, so it is just printed.
    SUCCEED() << "up: " << watch.isUp();
}

// In a network namespace of its own, with no NetworkManager and only the loopback device, the watch
// starts offline (no default route), comes up when a default route is added and goes down when it is
// removed, as many times as that happens.
TEST(NetworkWatch, FollowsTheDefaultRouteWithoutNetworkManager)
{
    // The first run takes this branch and starts the test again in a new namespace. The variable
    // tells that second run to do the real work and not start a third.
    if (qEnvironmentVariable("FERROW_IN_NETWORK_NAMESPACE") != u"1") {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // Tries the namespace with a harmless command first, so a machine that doesn't allow it
        // skips the test and doesn't fail it.
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
        if (!probe.waitForFinished(10'000) || probe.exitCode() != 0)
            GTEST_SKIP() << "no private network namespace can be made here (needs root and unshare): "
                         << probe.readAll().toStdString() << probe.errorString().toStdString();
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FERROW_IN_NETWORK_NAMESPACE"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(
            QStringLiteral("unshare"),
            {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=NetworkWatch.FollowsTheDefaultRouteWithoutNetworkManager")});
        ASSERT_TRUE(child.waitForFinished(90'000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // An exit code of 0 isn't enough: a filter that matches nothing, or a skipped test, gives
        // it too. The OK line shows that the test ran and passed.
        EXPECT_TRUE(out.contains(QStringLiteral("[       OK ]"))) << out.toStdString();
        return;
    }

    // Loopback starts down in a new namespace, and a route can't be added through a device that is
    // down.
    ASSERT_EQ(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}),
              QString());
    const QStringList route{QStringLiteral("route"), QStringLiteral("default"), QStringLiteral("dev"),
                            QStringLiteral("lo")};
    const auto change = [&](const char* verb) {
        QStringList words = route;
        // Puts the verb after "route": "add" gives ip route add default dev lo.
        words.insert(1, QString::fromLatin1(verb));
        return ip(words);
    };
    NetworkWatch watch(std::make_unique<SystemNetworkSource>());
    std::vector<bool> heard;
    watch.addListener([&](bool up) { heard.push_back(up); });
    watch.start();
    // The watch begins as up, so seeing it down proves that the source reported.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !watch.isUp(); })) << "offline at start";
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(change("add"), QString());
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return watch.isUp(); })) << "round " << round;
        ASSERT_EQ(change("del"), QString());
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return !watch.isUp(); })) << "round " << round;
    }
    // One entry for the offline start and two for each of the two rounds, with no repeats between
    // them.
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false, true, false}));

    // It tells of a new route under a network that stays up too, so nobody need look on a clock.
    EXPECT_TRUE(watch.tellsChanges());
    ASSERT_EQ(change("add"), QString());
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return watch.isUp(); }));
    int changes = 0;
    watch.addChangeListener([&] { ++changes; });
    ASSERT_EQ(ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.9.9.0/24"),
                  QStringLiteral("dev"), QStringLiteral("lo")}),
              QString());
    // The new route changes nothing about being up, so ordinary listeners would stay silent; the
    // change listener is the one that must hear it.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return changes > 0; }));
    EXPECT_TRUE(watch.isUp());
}
