/*
 * Waits that count time spent in suspend, built on CLOCK_BOOTTIME. A sleep returns at once when
 * already cancelled or due; otherwise the coroutine waits on one event that either the timer or
 * the token sets. Relative sleeps become absolute deadlines first, so both forms share that path.
 */
#include "RcloneKit/Async/Clock.h"

#include "RcloneKit/Async/AsyncEvent.h"

#include <QSocketNotifier>
#include <QTimer>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace RcloneKit {

QCoro::Task<bool> ContinuousClock::sleepFor(Duration duration, CancelToken token)
{
    return sleepUntil(now() + duration, std::move(token));
}

ContinuousClock::Instant BootClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

QCoro::Task<bool> BootClock::sleepUntil(Instant deadline, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    // This also keeps a zero deadline away from the timer below, where zero would disarm it.
    if (now() >= deadline)
        co_return true;

    AsyncEvent woke;
    bool reached = false;
    CancelRegistration onCancel(token, &woke, [&woke] { woke.set(); });

    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0) {
        itimerspec spec{};
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline);
        spec.it_value.tv_sec = secs.count();
        // The part below a second: 2.5 s gives 2 and 500000000.
        spec.it_value.tv_nsec = (deadline - secs).count();
        // Absolute, so a deadline that passed since the check above still fires at once.
        timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &woke, [&] {
            std::uint64_t expirations = 0;
            if (::read(fd, &expirations, sizeof expirations) > 0) {
                reached = true;
                woke.set();
            }
        });
        co_await woke.wait();
        // The notifier must stop watching before its descriptor is closed.
        notifier.setEnabled(false);
        ::close(fd);
    } else {
        // Without timerfd (a restricted sandbox) a monotonic timer is the closest we have.
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &woke, [&] {
            reached = true;
            woke.set();
        });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        timer.start(std::max<qint64>(0, left.count()));
        co_await woke.wait();
    }
    // A cancel seen by now wins even if the deadline was reached.
    co_return reached && !token.isCancelled();
}

} // namespace RcloneKit
