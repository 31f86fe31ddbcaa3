#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

// The threads that touch this computer's disks, and the rule that keeps a dead network mount from
// wearing them out. A read of a stopped share never returns, and no thread stuck in it can be freed:
// so at most one call per mount is under way at a time (the others wait their turn), and a mount whose
// call has outlived its bound refuses every call at once, until that call returns. These threads serve
// nothing else: rclone's answers are parsed on the shared pool, which a dead disk can then never fill.
namespace RcloneKit::DiskThreads {

// A call on the disk never keeps its caller waiting longer than this.
inline constexpr double boundSeconds = 20.0;

QThreadPool& pool();

// The mount point that holds `path` by the words of the process's mount table alone, so nothing on a
// disk is looked at: the longest mount point that is the cleaned absolute path or one of its parents,
// "/" when none is. The table is read afresh from /proc, which never waits on a disk.
QString mountOf(const QString& path);
// The mount points of the process's mount table, read afresh.
QStringList mountPoints();

// Whether the mount holding `path` has a call that outlived its bound and has not returned.
bool stuck(const QString& path);
// Whether the mount holding `path` has no call under way and none waiting: a test that moves a bound
// by hand moves it only once a healthy mount's calls have all answered.
bool idle(const QString& path);

namespace detail {

// One answer wins: the first to come through resolves the promise; any later one is dropped.
template <typename T> struct OnceGate {
    std::mutex lock;
    bool used = false;
    QPromise<T> promise;

    bool deliver(T value)
    {
        {
            std::lock_guard guard(lock);
            if (used)
                return false;
            used = true;
        }
        promise.addResult(std::move(value));
        promise.finish();
        return true;
    }
};

// Runs `run` on the pool when the mount's turn comes; `refuse` answers instead, on the calling
// thread, when the mount is stuck. Returns the call's number for `late`.
quint64 enter(const QString& mount, std::function<void()> run, std::function<void()> refuse);
// The bound of call `serial` has passed before it answered: the mount is stuck when it was running,
// and its waiting calls are refused.
void late(const QString& mount, quint64 serial);

template <typename T>
QCoro::Task<void> bound(ContinuousClock& clock, ContinuousClock::Duration wait, CancelToken token,
                        std::shared_ptr<OnceGate<T>> gate, T late, QString mount, quint64 serial)
{
    const bool reached = co_await clock.sleepFor(wait, std::move(token));
    if (reached && gate->deliver(std::move(late)))
        detail::late(mount, serial);
}

} // namespace detail

// Runs `work` for `path` on the disk threads in the turn of its mount and answers with its result, or
// with `late` when `wait` passes on `clock` first or at once when the mount is stuck. A late result is
// dropped; the work is never stopped. Work that throws answers `late`. The caller resumes on its own
// thread.
template <typename T>
QCoro::Task<T> call(ContinuousClock& clock, QString path, std::function<T()> work, T late,
                    ContinuousClock::Duration wait = seconds(boundSeconds))
{
    auto gate = std::make_shared<detail::OnceGate<T>>();
    gate->promise.start();
    QFuture<T> answer = gate->promise.future();
    const QString mount = mountOf(path);
    const auto run = [gate, work = std::move(work), late] {
        try {
            gate->deliver(work());
        } catch (...) {
            gate->deliver(late);
        }
    };
    const quint64 serial = detail::enter(mount, run, [gate, late] { gate->deliver(late); });
    CancelToken stopBound;
    auto timer = detail::bound<T>(clock, wait, stopBound, gate, std::move(late), mount, serial);
    T out = co_await answer;
    stopBound.cancel();
    co_return out;
}

// Runs `work` on the disk threads outside the turns of the mounts, for a long walk of a folder that
// many calls would wait behind, and resumes the caller on its own thread with the result or what
// `work` threw. Call it after a quick call on the same place has answered.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> walk(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool().start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

} // namespace RcloneKit::DiskThreads
