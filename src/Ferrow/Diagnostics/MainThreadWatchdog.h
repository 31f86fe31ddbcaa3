#pragma once

#include "Ferrow/Diagnostics/StallWatch.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Ferrow {

// Notices freezes of the main thread from a thread of its own: every second it sends a probe to the
// main thread's event loop and, with StallWatch's rules, journals "system.main_stalling" while a probe
// is out too long and "system.main_stalled" when it comes back, as a warning when the user could have
// noticed and as information with idle=1 when not. Nothing is written while the main thread answers.
class MainThreadWatchdog final {
public:
    using Now = std::function<StallWatch::Instant()>;

    // `now` is CLOCK_MONOTONIC unless a test gives its own.
    explicit MainThreadWatchdog(Now now = {});
    // Stops the ticks; a probe still on its way finds nothing to answer.
    ~MainThreadWatchdog();
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    // Ticks every second from now on, the first a second after the call. Once; later calls do nothing.
    void start();
    // One tick: the thread's, or a test's.
    void tick();

    void setActive(bool active);
    void setVisible(bool visible);
    void setBusy(bool busy);
    StallWatch::Seen seen() const;
    // After a wake: the probe sent before the sleep is forgotten, so the sleep is not a freeze.
    void forgetPing();
    std::optional<StallWatch::Ping> ping() const;

    // The journal line of an action; nothing for `nothing`.
    static void write(const StallWatch::Action& action);

private:
    struct Watch {
        std::mutex lock;
        StallWatch watch;
        Now now;
    };

    Now m_now;
    std::shared_ptr<Watch> m_watch;
    mutable std::mutex m_seenLock;
    StallWatch::Seen m_seen;

    std::mutex m_threadLock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace Ferrow
