#pragma once

// The lock around the kit's chunks, counters and mapped records. A record holds it for a few integer
// operations (its line is copied in after it is released), far shorter than putting a thread to sleep
// and waking it, so a waiter spins briefly and then yields its time slice (for a holder that was
// preempted) instead of sleeping.

#include <atomic>
#include <thread>

namespace VeyLogKit {

class UnfairLock final {
public:
    void lock() noexcept
    {
        for (int spins = 0;; ++spins) {
            if (!m_held.exchange(true, std::memory_order_acquire))
                return;
            while (m_held.load(std::memory_order_relaxed)) {
                if (spins++ < 256)
                    __builtin_ia32_pause();
                else
                    std::this_thread::yield();
            }
        }
    }
    bool try_lock() noexcept { return !m_held.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

} // namespace VeyLogKit
