// The system monitor over fake freedesktop services on a bus of the test's own (logind, the screen
// saver, power-profiles-daemon), a fake pressure file, a disk the test sets and a clock it moves.

#include "Ferrow/Diagnostics/DiagnosticsMonitor.h"
#include "Ferrow/Diagnostics/PressureTrigger.h"
#include "Ferrow/Services/NetworkWatch.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::FakeService;

namespace {

const QString kSessionPath = u"/org/freedesktop/login1/session/c2"_s;

class HeldSource final : public NetworkSource {
public:
    void start(std::function<void(bool)> report) override
    {
        m_report = std::move(report);
        m_report(true);
    }
    void report(bool up) { m_report(up); }
    bool metered() const override { return meteredNow; }
    bool tellsChanges() const override { return tells; }
    bool meteredNow = false;
    bool tells = false;

private:
    std::function<void(bool)> m_report;
};

// The fields of one event as text, in their order: "level=warning".
QString text(const JournalEvent& event)
{
    const JournalRedactor redactor;
    QStringList parts;
    for (const JournalField& field : event.fields)
        parts.append(field.key + u'=' + redactor.render(field.value));
    return parts.join(u' ');
}

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty());
        logind.emplace(logindBus, u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s);
        logind->answer = [](const FakeService::Call& call) -> FakeService::Answer {
            if (call.member == u"GetSessionByPID"_s && call.arguments.value(0).toUInt() == 4242)
                return {{QVariant::fromValue(QDBusObjectPath(kSessionPath))}, {}};
            return {{}, u"org.freedesktop.login1.NoSessionForPID"_s};
        };
        saver.emplace(saverBus, u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s);
        profiles.emplace(profilesBus, u"org.freedesktop.UPower.PowerProfiles"_s,
                         u"/org/freedesktop/UPower/PowerProfiles"_s);
        profiles->answer = [](const FakeService::Call&) -> FakeService::Answer {
            return {{QVariant::fromValue(QDBusVariant(u"balanced"_s))}, {}};
        };

        ASSERT_TRUE(dir.isValid());
        pressure = dir.filePath(u"memory"_s);
        setPressure(0, 0);

        auto source = std::make_unique<HeldSource>();
        network = source.get();
        watch = std::make_unique<NetworkWatch>(std::move(source));
        watch->start();

        DiagnosticsMonitor::Parts parts;
        parts.events = std::make_unique<BusSystemEvents>(monitorBus, monitorBus, 4242);
        parts.clock = clock;
        parts.freeBytes = [this] { return free; };
        parts.pressureFile = pressure;
        parts.network = watch.get();
        parts.path = [this](bool up) {
            NetworkPath p = route;
            p.satisfied = up;
            return p;
        };
        parts.networkChanged = [this](bool up, bool metered) { told.append({up, metered}); };
        parts.tickWatchdog = false;
        if (kernelTells) {
            network->tells = true;
            parts.pressureTrigger = [this](std::function<void()> tell) {
                pressureTold = std::move(tell);
                return std::make_unique<QObject>();
            };
        }
        monitor = std::make_unique<DiagnosticsMonitor>(std::move(parts));
    }

    void setPressure(double some, double full)
    {
        QFile file(pressure);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("some avg10=%1 avg60=0.00 avg300=0.00 total=100\n"
                                  "full avg10=%2 avg60=0.00 avg300=0.00 total=50\n")
                       .arg(some, 0, 'f', 2)
                       .arg(full, 0, 'f', 2)
                       .toUtf8());
    }

    void signal(QDBusConnection& from, const QString& path, const QString& interface, const QString& member,
                const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, member);
        message.setArguments(arguments);
        ASSERT_TRUE(from.send(message));
    }
    void properties(QDBusConnection& from, const QString& path, const QString& interface,
                    const QVariantMap& changed)
    {
        signal(from, path, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
               {interface, changed, QStringList()});
    }

    // The events of this name so far, as their fields' text.
    QStringList seen(const QString& name)
    {
        QStringList out;
        for (const JournalEvent& event : journal->named(name))
            out.append(text(event));
        return out;
    }
    QList<JournalLevel> levels(const QString& name)
    {
        QList<JournalLevel> out;
        for (const JournalEvent& event : journal->named(name))
            out.append(event.level);
        return out;
    }
    // Lets the bus deliver what was sent until `done` holds.
    bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10'000); }

    FerrowTest::PrivateBus bus;
    QDBusConnection monitorBus = bus.connect();
    QDBusConnection logindBus = bus.connect();
    QDBusConnection saverBus = bus.connect();
    QDBusConnection profilesBus = bus.connect();
    std::optional<FakeService> logind;
    std::optional<FakeService> saver;
    std::optional<FakeService> profiles;
    QTemporaryDir dir;
    QString pressure;
    std::optional<qint64> free = 5'000'000'000;
    NetworkPath route{.satisfied = true, .via = u"wifi"_s, .ipv4 = true, .dns = true};
    QList<QPair<bool, bool>> told;
    // The kernel's pressure trigger and a network source that tells of every new path.
    bool kernelTells = false;
    std::function<void()> pressureTold;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    HeldSource* network = nullptr;
    std::unique_ptr<NetworkWatch> watch;
    std::unique_ptr<DiagnosticsMonitor> monitor;
    std::optional<FerrowTest::JournalCapture> journal;
};

class MonitorToldByTheKernel : public Monitor {
protected:
    void SetUp() override
    {
        kernelTells = true;
        Monitor::SetUp();
    }
};

} // namespace

TEST_F(Monitor, JournalsWhatHappensToThisComputer)
{
    monitor->start();
    EXPECT_FALSE(monitor->isStarted()) << "no journal yet: it stays startable";
    journal.emplace();
    monitor->start();
    ASSERT_TRUE(monitor->isStarted());

    // The screen saver's match is the last one made: once it is heard, every other one is in place.
    ASSERT_TRUE(until([&] {
        signal(saverBus, u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s,
               u"ActiveChanged"_s, {true});
        return !seen(u"system.screens_sleep"_s).isEmpty();
    }));
    signal(saverBus, u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s,
           {false});
    ASSERT_TRUE(until([&] { return !seen(u"system.screens_wake"_s).isEmpty(); }));
    EXPECT_EQ(seen(u"system.screens_sleep"_s).size(), 1) << "a state said again is told once";

    // Suspend and resume; the probe sent before the suspend is forgotten at the resume.
    monitor->watchdog().tick();
    ASSERT_TRUE(monitor->watchdog().ping());
    const QString manager = u"org.freedesktop.login1.Manager"_s;
    signal(logindBus, u"/org/freedesktop/login1"_s, manager, u"PrepareForSleep"_s, {true});
    signal(logindBus, u"/org/freedesktop/login1"_s, manager, u"PrepareForSleep"_s, {false});
    ASSERT_TRUE(until([&] { return !seen(u"system.wake"_s).isEmpty(); }));
    EXPECT_EQ(seen(u"system.sleep"_s), QStringList{QString()});
    EXPECT_FALSE(monitor->watchdog().ping()) << "a suspend is never measured as a freeze";

    // A shutdown called off says nothing; one that goes ahead is the power-off line.
    signal(logindBus, u"/org/freedesktop/login1"_s, manager, u"PrepareForShutdown"_s, {false});
    signal(logindBus, u"/org/freedesktop/login1"_s, manager, u"PrepareForShutdown"_s, {true});
    ASSERT_TRUE(until([&] { return !seen(u"system.power_off"_s).isEmpty(); }));
    EXPECT_EQ(seen(u"system.power_off"_s).size(), 1);

    // This process's session: found by its process number, away while locked or switched away.
    ASSERT_TRUE(until([&] {
        signal(logindBus, kSessionPath, u"org.freedesktop.login1.Session"_s, u"Lock"_s, {});
        return !seen(u"system.session_away"_s).isEmpty();
    }));
    const QString session = u"org.freedesktop.login1.Session"_s;
    properties(logindBus, kSessionPath, session, {{u"Active"_s, false}});
    signal(logindBus, kSessionPath, session, u"Unlock"_s, {});
    properties(logindBus, kSessionPath, session, {{u"IdleHint"_s, true}});
    properties(logindBus, kSessionPath, session, {{u"Active"_s, true}});
    ASSERT_TRUE(until([&] { return !seen(u"system.session_back"_s).isEmpty(); }));
    EXPECT_EQ(seen(u"system.session_away"_s).size(), 1);
    EXPECT_EQ(seen(u"system.session_back"_s).size(), 1);

    // The power saver profile, told when it turns on or off; the profile in force at start is no change.
    const QString ppd = u"org.freedesktop.UPower.PowerProfiles"_s;
    const QString ppdPath = u"/org/freedesktop/UPower/PowerProfiles"_s;
    properties(profilesBus, ppdPath, ppd, {{u"ActiveProfile"_s, u"balanced"_s}});
    properties(profilesBus, ppdPath, ppd, {{u"ActiveProfile"_s, u"power-saver"_s}});
    properties(profilesBus, ppdPath, ppd, {{u"PerformanceDegraded"_s, u""_s}});
    properties(profilesBus, ppdPath, ppd, {{u"ActiveProfile"_s, u"performance"_s}});
    ASSERT_TRUE(until([&] { return seen(u"system.low_power"_s).size() == 2; }));
    EXPECT_EQ(seen(u"system.low_power"_s), (QStringList{u"on=1"_s, u"on=0"_s}));

    // Memory pressure: each new level once, critical as an error.
    setPressure(12, 0);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    setPressure(40, 15);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    setPressure(0, 0);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    setPressure(10, 9.99);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    EXPECT_EQ(seen(u"system.memory_pressure"_s),
              (QStringList{u"level=warning"_s, u"level=critical"_s, u"level=warning"_s}));
    EXPECT_EQ(levels(u"system.memory_pressure"_s),
              (QList<JournalLevel>{JournalLevel::warning, JournalLevel::error, JournalLevel::warning}));
}

// The disk at start and every ten minutes on the clock that counts through suspend; exactly 5 GB is
// not low, a byte less is.
TEST_F(Monitor, ChecksTheDiskEveryTenMinutes)
{
    journal.emplace();
    monitor->start();
    ASSERT_TRUE(until([&] { return !seen(u"system.disk"_s).isEmpty() && clock->sleepers() == 2; }));
    free = 4'999'999'999;
    clock->advance(DiagnosticsMonitor::diskEvery - std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen(u"system.disk"_s).size(), 1);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(until([&] { return seen(u"system.disk"_s).size() == 2; }));
    free.reset();
    clock->advance(DiagnosticsMonitor::diskEvery);
    // The disk is read off the main thread: the next figure is set once that read is over and both
    // checks sleep again.
    ASSERT_TRUE(until([&] { return clock->sleepers() == 2; }));
    free = 6'000'000'000;
    clock->advance(DiagnosticsMonitor::diskEvery);
    ASSERT_TRUE(until([&] { return seen(u"system.disk"_s).size() == 3; }))
        << "an unreadable disk writes nothing";
    EXPECT_EQ(seen(u"system.disk"_s), (QStringList{u"free=5000000000 low=0"_s, u"free=4999999999 low=1"_s,
                                                   u"free=6000000000 low=0"_s}));
    EXPECT_EQ(levels(u"system.disk"_s),
              (QList<JournalLevel>{JournalLevel::debug, JournalLevel::warning, JournalLevel::debug}));
}

TEST_F(Monitor, JournalsEachNewNetworkPath)
{
    journal.emplace();
    monitor->start();
    // A second start adds nothing.
    monitor->start();
    EXPECT_EQ(seen(u"system.network"_s),
              QStringList{u"status=satisfied via=wifi expensive=0 constrained=0 ipv4=1 ipv6=0 dns=1"_s});

    route.ipv6 = true;
    route.dns = false;
    clock->advance(DiagnosticsMonitor::memoryEvery);
    EXPECT_EQ(seen(u"system.network"_s).size(), 1) << "IPv6 and name lookup are no new path";

    route.via = u"wifi-wired"_s;
    clock->advance(DiagnosticsMonitor::memoryEvery);
    network->report(false);
    ASSERT_TRUE(until([&] { return seen(u"system.network"_s).size() == 3; }));
    EXPECT_EQ(seen(u"system.network"_s).value(2),
              u"status=unsatisfied via=wifi-wired expensive=0 constrained=0 ipv4=1 ipv6=1 dns=0"_s);
    EXPECT_EQ(levels(u"system.network"_s),
              (QList<JournalLevel>{JournalLevel::info, JournalLevel::info, JournalLevel::warning}));
    EXPECT_EQ(told, (QList<QPair<bool, bool>>{{false, false}})) << "the log kit hears of the change";

    // A metered connection is an expensive path.
    network->meteredNow = true;
    network->report(true);
    ASSERT_TRUE(until([&] { return seen(u"system.network"_s).size() == 4; }));
    EXPECT_EQ(seen(u"system.network"_s).value(3),
              u"status=satisfied via=wifi-wired expensive=1 constrained=0 ipv4=1 ipv6=1 dns=0"_s);
    EXPECT_EQ(told, (QList<QPair<bool, bool>>{{false, false}, {true, true}}));
    network->meteredNow = false;
    clock->advance(DiagnosticsMonitor::memoryEvery);
    EXPECT_EQ(seen(u"system.network"_s).size(), 5) << "the next look sees it end";
}

// Whether a window can be seen decides whether a freeze counts for the user.
TEST_F(Monitor, FollowsWhetherTheApplicationCanBeSeen)
{
    journal.emplace();
    monitor->start();
    EXPECT_FALSE(monitor->watchdog().seen().visible);
    QWindow window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(until([&] { return monitor->watchdog().seen().visible; }));
    window.hide();
    ASSERT_TRUE(until([&] { return !monitor->watchdog().seen().visible; }));
}

TEST(BusSystemEvents, ServicesThatAreNotThereReportNothing)
{
    FerrowTest::PrivateBus bus;
    QList<SystemEvents::Event> events;
    BusSystemEvents source(bus.connect(), QDBusConnection(u"never connected"_s), 1);
    source.start({[&](SystemEvents::Event event) { events.append(event); }, [](bool) {}});
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
}

// Told of pressure by the kernel and of every new path by the network source, the monitor looks at
// neither on the clock while the pressure is low; a told rise is looked at at once and followed on
// the clock until it is low again.
TEST_F(MonitorToldByTheKernel, LooksAtMemoryAndThePathOnlyWhenToldWhileThePressureIsLow)
{
    journal.emplace();
    monitor->start();
    ASSERT_TRUE(pressureTold);
    ASSERT_TRUE(until([&] { return !seen(u"system.disk"_s).isEmpty() && clock->sleepers() == 1; }))
        << "only the disk's check sleeps";

    setPressure(12, 0);
    pressureTold();
    EXPECT_EQ(seen(u"system.memory_pressure"_s), QStringList{u"level=warning"_s});
    EXPECT_EQ(clock->sleepers(), 2u) << "a pressure that rose is followed";
    clock->advance(DiagnosticsMonitor::memoryEvery);
    setPressure(0, 0);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    EXPECT_EQ(clock->sleepers(), 1u) << "low again: its fall is seen, then no more looks";

    // A stall too short to raise the ten-second figure yet is looked at again once.
    pressureTold();
    EXPECT_EQ(clock->sleepers(), 2u);
    setPressure(11, 0);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    EXPECT_EQ(seen(u"system.memory_pressure"_s), (QStringList{u"level=warning"_s, u"level=warning"_s}));
    setPressure(0, 0);
    clock->advance(DiagnosticsMonitor::memoryEvery);
    EXPECT_EQ(clock->sleepers(), 1u);

    // A new path under a network that stays up.
    route.via = u"wired"_s;
    network->report(true);
    ASSERT_TRUE(until([&] { return seen(u"system.network"_s).size() == 2; }));
    EXPECT_EQ(seen(u"system.network"_s).value(1),
              u"status=satisfied via=wired expensive=0 constrained=0 ipv4=1 ipv6=0 dns=1"_s);
    EXPECT_TRUE(told.isEmpty()) << "the network stayed up";
}

// Only the kernel's figures make a trigger: a plain file would take the words and never tell, and
// the monitor would then never look.
TEST(PressureTrigger, APlainFileOrNoFileMakesNone)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(u"memory"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    plain.close();
    EXPECT_FALSE(PressureTrigger::open(plain.fileName(), [] {}));
    EXPECT_FALSE(PressureTrigger::open(dir.filePath(u"none"_s), [] {}));
}
