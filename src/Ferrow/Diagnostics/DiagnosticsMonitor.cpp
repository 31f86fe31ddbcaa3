/*
 * Journals what happens to the computer and the session around the application, and tells the
 * main-thread watchdog whether the application is active and visible. start connects the sources:
 * system events, application state, window exposure, the network watch and the pressure trigger.
 * It also starts two coroutine loops, checkMemory and checkDisk, which sleep on the shared clock.
 * The last network path and pressure level are remembered so that an unchanged one is not written
 * again. Callbacks given to other objects hold a QPointer and do nothing for the monitor once it
 * is gone.
 */
#include "Ferrow/Diagnostics/DiagnosticsMonitor.h"

#include "Ferrow/Diagnostics/PressureTrigger.h"
#include "Ferrow/Services/NetworkWatch.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/DiskFacts.h"
#include "VeyLogKit/MainWork.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <utility>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

QString eventName(SystemEvents::Event event)
{
    using enum SystemEvents::Event;
    switch (event) {
    case sleep:
        return u"sleep"_s;
    case wake:
        return u"wake"_s;
    case screensSleep:
        return u"screens_sleep"_s;
    case screensWake:
        return u"screens_wake"_s;
    case sessionAway:
        return u"session_away"_s;
    case sessionBack:
        return u"session_back"_s;
    case powerOff:
        return u"power_off"_s;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new event lacks a name.
    return u"sleep"_s;
}

bool isActive()
{
    // A process with only a QCoreApplication has no application state to ask and counts as not
    // active.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Whether any window of the application is on screen at all (shown, not minimised, not unmapped).
bool anyWindowExposed()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow* window) { return window->isExposed(); });
}

} // namespace

DiagnosticsMonitor::Parts DiagnosticsMonitor::live(NetworkWatch* network)
{
    Parts parts;
    parts.events = std::make_unique<BusSystemEvents>(
        QDBusConnection::systemBus(), QDBusConnection::sessionBus(), QCoreApplication::applicationPid());
    parts.clock = std::make_shared<BootClock>();
    parts.freeBytes = [] { return DiskFacts::freeBytes(QDir::homePath()); };
    parts.pressureFile = u"/proc/pressure/memory"_s;
    // The closure keeps its own copy of the file name, since parts is moved into the monitor
    // later.
    parts.pressureTrigger = [file =
                                 parts.pressureFile](std::function<void()> told) -> std::unique_ptr<QObject> {
        return PressureTrigger::open(file, std::move(told));
    };
    parts.network = network;
    parts.path = [](bool up) { return NetworkPath::read(up); };
    parts.work = &VeyLogKit::MainWork::process();
    return parts;
}

// The watchdog is built from m_parts, not from the parameter, which is already moved from. This
// relies on m_parts being declared before m_watchdog.
DiagnosticsMonitor::DiagnosticsMonitor(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)), m_watchdog(m_parts.watchdogNow, m_parts.work)
{}

DiagnosticsMonitor::~DiagnosticsMonitor()
{
    // Ends both loops while the members they use still exist.
    m_tasks.drain();
}

void DiagnosticsMonitor::start()
{
    if (m_started || !Journal::isOn())
        return;
    m_started = true;

    QPointer<DiagnosticsMonitor> self(this);
    if (m_parts.events)
        m_parts.events->start(
            {[self](SystemEvents::Event event) {
                 if (self)
                     self->seeEvent(event);
             },
             [](bool on) {
                 Journal::info(JournalArea::system, u"low_power"_s, {{u"on"_s, JournalValue::boolean(on)}});
             }});

    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // Several Qt states count as not active, so going from inactive to hidden
                    // writes no second line. Visibility is looked at again in either case.
                    const bool active = state == Qt::ApplicationActive;
                    if (active != m_watchdog.seen().active) {
                        Journal::debug(JournalArea::app, active ? u"active"_s : u"inactive"_s);
                        m_watchdog.setActive(active);
                    }
                    seeVisibility();
                });
        // Windows shown, hidden, minimised or covered tell it by their expose events.
        application->installEventFilter(this);
    }

    if (m_parts.network) {
        m_parts.network->addListener([self](bool up) {
            if (!self)
                return;
            self->seeNetwork(up);
            if (self->m_parts.networkChanged)
                self->m_parts.networkChanged(up, self->m_parts.network->isMetered());
        });
        // This listener is told no up flag, so the watch is asked for it.
        m_parts.network->addChangeListener([self] {
            if (self)
                self->seeNetwork(self->m_parts.network->isUp());
        });
        // Writes the path found at the start, without waiting for a first change.
        seeNetwork(m_parts.network->isUp());
    }
    // Both loops sleep on the clock, so without one neither they nor the pressure trigger are
    // started.
    if (m_parts.clock) {
        if (!m_parts.pressureFile.isEmpty() && m_parts.pressureTrigger)
            m_pressureTrigger = m_parts.pressureTrigger([self] {
                if (!self)
                    return;
                // Set before the call, which does nothing while a loop is already running; that
                // loop then picks the flag up on its next round.
                self->m_told = true;
                self->lookAtMemory();
            });
        // A network watch alone is reason enough, because the same loop also reads the network
        // path again.
        if (!m_parts.pressureFile.isEmpty() || m_parts.network)
            lookAtMemory();
        if (m_parts.freeBytes)
            m_tasks.start(checkDisk());
    }

    // The signals above tell of changes only, so the state at the start is given to the watchdog
    // before it ticks.
    m_watchdog.setActive(isActive());
    m_watchdog.setVisible(anyWindowExposed());
    if (m_parts.work)
        m_parts.work->watch();
    if (m_parts.tickWatchdog)
        m_watchdog.start();
}

bool DiagnosticsMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Queued, so the windows are looked at from the event loop and not in the middle of delivering
    // this event.
    if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched))
        QMetaObject::invokeMethod(this, &DiagnosticsMonitor::seeVisibility, Qt::QueuedConnection);
    // False lets the event go on to its window; the filter only listens.
    return false;
}

void DiagnosticsMonitor::seeVisibility()
{
    m_watchdog.setVisible(anyWindowExposed());
}

void DiagnosticsMonitor::seeEvent(SystemEvents::Event event)
{
    Journal::info(JournalArea::system, eventName(event));
    // A probe sent before the suspend comes back after it: that wait is no freeze.
    if (event == SystemEvents::Event::wake)
        m_watchdog.forgetPing();
}

void DiagnosticsMonitor::seeNetwork(bool up)
{
    // Without a path reader the line rests on the up flag alone.
    NetworkPath path = m_parts.path ? m_parts.path(up) : NetworkPath{.satisfied = up};
    // Only the network watch knows whether the connection costs by the byte.
    if (m_parts.network && m_parts.network->isMetered())
        path.expensive = true;
    // The listeners and the memory loop all come through here, so one change can arrive more than
    // once; the key lets only the first of them write.
    const QString key = path.key();
    // The first path always differs from the empty key it starts with.
    if (key == m_lastPath)
        return;
    m_lastPath = key;
    Journal::log(path.satisfied ? JournalLevel::info : JournalLevel::warning, JournalArea::system,
                 u"network"_s, path.fields());
}

void DiagnosticsMonitor::lookAtMemory()
{
    if (m_looking)
        return;
    // Set before the call: checkMemory runs at once and may finish without sleeping, clearing the
    // flag itself. Set afterwards, it would stay true and stop all later looks.
    m_looking = true;
    m_tasks.start(checkMemory());
}

bool DiagnosticsMonitor::looksOnClock(bool told) const
{
    // A pressure that rose is followed until it is low again, since its fall is no event; one just
    // told is looked at once more, as the ten-second figure it is read by rises after the stall.
    const bool pressure =
        !m_parts.pressureFile.isEmpty() &&
        (!m_pressureTrigger || told ||
         m_lastPressure.value_or(MemoryPressure::Level::none) != MemoryPressure::Level::none);
    // A watch that does not tell of its changes keeps the loop going for good, whatever the
    // pressure.
    return pressure || (m_parts.network && !m_parts.network->tellsChanges());
}

QCoro::Task<void> DiagnosticsMonitor::checkMemory()
{
    QPointer<DiagnosticsMonitor> self(this);
    const CancelToken token = m_tasks.token();
    // The clock and the token are copies in the frame, so after a sleep no member is touched
    // before self has been checked.
    std::shared_ptr<ContinuousClock> clock = m_parts.clock;
    for (;;) {
        // Taken and cleared in one step; a trigger that fires during the sleep sets it again for
        // the next round.
        const bool told = std::exchange(m_told, false);
        if (!m_parts.pressureFile.isEmpty()) {
            const std::optional<MemoryPressure::Level> level = MemoryPressure::read(m_parts.pressureFile);
            // Each rise to a level, and each step down from critical to warning, is one line.
            if (level && *level != MemoryPressure::Level::none && level != m_lastPressure) {
                const bool critical = *level == MemoryPressure::Level::critical;
                Journal::log(critical ? JournalLevel::error : JournalLevel::warning, JournalArea::system,
                             u"memory_pressure"_s,
                             {{u"level"_s, JournalValue::word(critical ? u"critical"_s : u"warning"_s)}});
            }
            // Stored also when it is none or could not be read, so warning, none, warning writes
            // two lines, while warning twice in a row writes one.
            m_lastPressure = level;
        }
        // The watch tells whether the network is usable; a new route or interface under it is
        // seen here unless its source tells of those too.
        if (m_parts.network)
            seeNetwork(m_parts.network->isUp());
        // With a trigger, a pressure file and a watch that tells its changes, a told round that
        // reads none sleeps five seconds and looks again. If that round also reads none and was
        // not told, the loop ends here.
        if (!looksOnClock(told)) {
            // Cleared on the way out so that the next trigger can start a new loop.
            m_looking = false;
            co_return;
        }
        QCoro::Task<bool> sleeping = clock->sleepFor(memoryEvery, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept || !self || token.isCancelled())
            co_return;
    }
}

QCoro::Task<void> DiagnosticsMonitor::checkDisk()
{
    QPointer<DiagnosticsMonitor> self(this);
    const CancelToken token = m_tasks.token();
    std::shared_ptr<ContinuousClock> clock = m_parts.clock;
    // A copy in the frame, so the work off the main thread does not reach into the monitor.
    const auto freeBytes = m_parts.freeBytes;
    for (;;) {
        const std::optional<qint64> free = co_await runOffMain(freeBytes);
        if (!self || token.isCancelled())
            co_return;
        // A failed reading writes nothing, and the loop tries again after the usual ten minutes.
        if (free) {
            // 4,999,999,999 bytes free is low, 5,000,000,000 is not. A line is written at each
            // reading either way; only its level differs.
            const bool low = *free < lowDisk;
            Journal::log(low ? JournalLevel::warning : JournalLevel::debug, JournalArea::system, u"disk"_s,
                         {{u"free"_s, JournalValue::bytes(*free)}, {u"low"_s, JournalValue::boolean(low)}});
        }
        QCoro::Task<bool> sleeping = clock->sleepFor(diskEvery, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept || !self || token.isCancelled())
            co_return;
    }
}

} // namespace Ferrow
