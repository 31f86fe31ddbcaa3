#pragma once

// Notices when the main thread stops answering while the application launches or is in front: a
// thread of its own asks the main thread for a sign of life once a second, and an answer that does not
// come within the threshold is a hang. While it lasts its start and latest sighting are kept in the
// session marker, so that a process killed inside a hang is reported at the next launch; when the main
// thread answers again the recorder records it. A late answer in the first seconds is a slow start.
// Given the main thread's work, it stops asking while the main thread rests after an answer and begins
// again as soon as something reaches it, and at the latest after `rest` seconds.

#include "VeyLogKit/UnfairLock.h"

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
class Recorder;

class Watchdog final {
public:
    // Runs a task on the thread that is watched (the main thread); any thread may call it.
    using Ping = std::function<void(std::function<void()>)>;
    using Clock = std::function<std::int64_t()>;

    struct Settings {
        double threshold = 3;           // seconds without an answer that make a hang
        double interval = 1;            // seconds between checks
        std::optional<double> sleepGap; // seconds; interval + 2 when not given
        double grace = 10; // seconds after the first watched check in which a late answer is slow
        // seconds at most between checks while the main thread rests: the backstop for work that
        // reaches it other than by an event
        double rest = 30;
    };

    // `clock` gives milliseconds since the recorder's start on the boot-time clock by default. Without
    // `work`, it checks every interval.
    Watchdog(Recorder& recorder, Ping ping, Settings settings, Clock clock = nullptr,
             MainWork* work = nullptr);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts the thread of checks ("halvane.veylog.watchdog").
    void start();
    // One check; called by the watchdog's thread, or by a test on a manual clock.
    void check();
    // The last ping was answered and nothing has reached the main thread since.
    bool resting() const;
    // While resting, waits for work (or the backstop, or the end); the time waited is no sleep of the
    // computer. Called by the watchdog's thread before each check, or by a test once work has begun.
    void waitOutRest();

private:
    void endHang(std::int64_t ms);
    // The main thread's work at the last answer, while nothing has begun since and no ping is out.
    std::optional<std::uint64_t> restingSince() const;

    Recorder& m_recorder;
    Ping m_ping;
    Clock m_clock;
    std::int64_t m_threshold;
    std::int64_t m_intervalMs;
    std::int64_t m_sleepGap;
    std::int64_t m_grace;
    std::int64_t m_restMs;
    MainWork* m_work;

    struct PingState {
        bool out = false;
        std::int64_t sentAt = 0;
        std::int64_t answered = 0;
        // The main thread's work when it answered; none before the first answer.
        std::optional<std::uint64_t> begun;
    };
    // Shared with the answer queued on the watched thread, which may run after this object is gone.
    struct Shared {
        UnfairLock lock;
        PingState state;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();

    std::optional<std::int64_t> m_hang;
    std::optional<std::int64_t> m_lastTick;
    std::optional<std::int64_t> m_graceEnd;
    std::optional<std::int64_t> m_slow;

    std::atomic<bool> m_running{true};
    // The thread waits out each interval on this, so that it wakes once a check and still ends at once.
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace VeyLogKit
