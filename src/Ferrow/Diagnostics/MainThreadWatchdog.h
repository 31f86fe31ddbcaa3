#pragma once

#include "Ferrow/Diagnostics/StallWatch.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace VeyLogKit {
class MainWork;
}

namespace Ferrow {

// Notices freezes of the main thread from a thread of its own: every second it sends a probe to the
// main thread's event loop and, with StallWatch's rules, journals "system.main_stalling" while a probe
// is out too long and "system.main_stalled" when it comes back, as a warning when the user could have
// noticed and as information with idle=1 when not. Nothing is written while the main thread answers.
// Given the main thread's work, it sends no probe while the main thread rests after an answer: the
// next tick waits until something reaches the main thread, and at the latest `kRest`.
class MainThreadWatchdog final {
public:
    using Now = std::function<StallWatch::Instant()>;
    // The backstop for work that reaches the main thread other than by an event.
    static constexpr std::chrono::seconds kRest{30};

    // `now` is CLOCK_MONOTONIC unless a test gives its own; without `work` it ticks every second.
    explicit MainThreadWatchdog(Now now = {}, VeyLogKit::MainWork* work = nullptr);
    // Stops the ticks; a probe still on its way finds nothing to answer.
    ~MainThreadWatchdog();
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    // Ticks every second from now on, the first a second after the call. Once; later calls do nothing.
    void start();
    // One tick: the thread's, or a test's.
    void tick();
    // The probe came back and nothing has reached the main thread since.
    bool resting() const;
    // While resting, waits for work (or the backstop, or the end). Called by the thread before each
    // tick, or by a test once work has begun.
    void waitOutRest();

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
        VeyLogKit::MainWork* work = nullptr;
        // The main thread's work when it answered the probe.
        std::optional<std::uint64_t> begunAtAnswer;
    };
    std::optional<std::uint64_t> restingSince() const;

    Now m_now;
    VeyLogKit::MainWork* m_work;
    std::shared_ptr<Watch> m_watch;
    mutable std::mutex m_seenLock;
    StallWatch::Seen m_seen;

    std::mutex m_threadLock;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace Ferrow
