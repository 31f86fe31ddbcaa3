#pragma once

// What the main thread has begun, for watchdogs that ask it for signs of life. A main thread waiting
// in its event loop with nothing to do cannot hang, so asking it every second only wakes it; a
// watchdog waits here instead until something reaches the main thread, and asks again from then on.
// Every event delivered to an object of the main thread counts as work begun, except the watchdogs'
// own answers, which are posted through here to an object of their own: the answer to one watchdog
// then never wakes another.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class QObject;

namespace VeyLogKit {

class MainWork final {
public:
    MainWork() = default;
    ~MainWork();
    MainWork(const MainWork&) = delete;
    MainWork& operator=(const MainWork&) = delete;

    // The process's, made on first use and never released.
    static MainWork& process();

    // Counts the events of the application's thread from now on; called on that thread, once the
    // application exists. Later calls do nothing.
    void watch();
    // The count is kept: until then every wait ends at once, so a watchdog keeps asking.
    bool watching() const { return m_watching.load(std::memory_order_acquire); }

    // Work begun on the main thread so far.
    std::uint64_t begun() const { return m_begun.load(); }
    // One piece of work begun: the event filter's, or a test's.
    void begin();

    // Runs `task` on the main thread, once watched without counting it as work; without an
    // application nothing runs.
    void post(std::function<void()> task);

    // Waits until work begins after `seen`, `until` passes or `stop` returns true after a wake();
    // true when work began (or the count is not kept).
    bool waitForWork(std::uint64_t seen, std::chrono::steady_clock::time_point until,
                     const std::function<bool()>& stop);
    // Ends every wait whose `stop` now returns true.
    void wake();
    // Threads waiting now.
    int waiting() const { return m_waiting.load(); }

private:
    std::atomic<std::uint64_t> m_begun{0};
    std::atomic<int> m_waiting{0};
    std::atomic<bool> m_watching{false};
    std::atomic<QObject*> m_filter{nullptr};
    std::mutex m_lock;
    std::condition_variable m_work;
};

} // namespace VeyLogKit
