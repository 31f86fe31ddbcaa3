#pragma once

#include "Ferrow/Diagnostics/MainThreadWatchdog.h"
#include "Ferrow/Diagnostics/SystemEvents.h"
#include "Ferrow/Diagnostics/SystemFacts.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace Ferrow {

class NetworkWatch;

// Journals what happens to this computer around the application, so that its own lines can be read
// in context: suspend and resume, the screen saver, the session locked or switched away, the
// shutdown, the power saver profile, the application coming to the front or leaving it, memory
// pressure, low disk space and each new network path. It owns the main-thread watchdog and keeps it
// told whether the application is in front or can be seen, and forgets its probe at a resume.
class DiagnosticsMonitor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiagnosticsMonitor)

public:
    // Where the monitor hears and reads; an empty member is a line never written.
    struct Parts {
        std::unique_ptr<SystemEvents> events;
        // The disk and memory checks sleep on it; one that counts through suspend in a real launch.
        std::shared_ptr<RcloneKit::ContinuousClock> clock;
        // Free bytes of the volume holding the home folder; read off the main thread.
        std::function<std::optional<qint64>()> freeBytes;
        QString pressureFile;
        // Made at start: tells when the pressure may have risen, so that the figures are read then
        // (and on the clock only until they are low again). None, or none made: read on the clock.
        std::function<std::unique_ptr<QObject>(std::function<void()> told)> pressureTrigger;
        NetworkWatch* network = nullptr;
        std::function<NetworkPath(bool up)> path;
        // Told of each change of the network watch, after the line.
        std::function<void(bool up, bool metered)> networkChanged;
        // The watchdog's clock; CLOCK_MONOTONIC when empty.
        MainThreadWatchdog::Now watchdogNow;
        // Whether the watchdog ticks on its own thread; tests tick it themselves.
        bool tickWatchdog = true;
        // The main thread's work, which lets the watchdog rest while the main thread does; counted
        // from the start on. None: the watchdog ticks every second.
        VeyLogKit::MainWork* work = nullptr;
    };

    // Free space under this much is low.
    static constexpr qint64 lowDisk = 5'000'000'000;
    static constexpr std::chrono::seconds diskEvery{600};
    static constexpr std::chrono::seconds memoryEvery{5};

    // This computer's buses, files and clock, and the application's network watch.
    static Parts live(NetworkWatch* network);

    explicit DiagnosticsMonitor(Parts parts, QObject* parent = nullptr);
    ~DiagnosticsMonitor() override;

    MainThreadWatchdog& watchdog() { return m_watchdog; }
    bool isStarted() const { return m_started; }

    // Starts everything once, and only while a journal writer is installed: before one is, it does
    // nothing and can be called again.
    void start();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void seeEvent(SystemEvents::Event event);
    void seeNetwork(bool up);
    void seeVisibility();
    QCoro::Task<void> checkDisk();
    QCoro::Task<void> checkMemory();
    // Starts the looks at memory and the network path unless they run.
    void lookAtMemory();
    bool looksOnClock(bool told) const;

    Parts m_parts;
    MainThreadWatchdog m_watchdog;
    bool m_started = false;
    QString m_lastPath;
    std::optional<MemoryPressure::Level> m_lastPressure;
    std::unique_ptr<QObject> m_pressureTrigger;
    bool m_looking = false;
    // The trigger fired since the last look.
    bool m_told = false;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
