#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

namespace detail {
template <typename T>
QCoro::Task<void> diskCall(QPointer<QObject> owner, RcloneKit::ContinuousClock& clock, QString path,
                           std::function<T()> work, T late, std::function<void(T)> done)
{
    T answer =
        co_await RcloneKit::DiskThreads::call<T>(clock, std::move(path), std::move(work), std::move(late));
    if (owner)
        done(std::move(answer));
}
} // namespace detail

// Runs blocking work on a place of this computer's disk on the disk threads, in the turn of its mount
// and under the bound, and hands its result (or `late`, when the disk did not answer in time or its
// mount is stuck) to `done` on the owner's thread. An owner gone before the answer hears nothing of it.
template <typename T>
void callOnDisk(QObject* owner, RcloneKit::ContinuousClock& clock, const QString& path,
                std::function<T()> work, T late, std::function<void(T)> done)
{
    detail::diskCall<T>(QPointer<QObject>(owner), clock, path, std::move(work), std::move(late),
                        std::move(done));
}

// The sentence for an operation on a disk that did not answer within the bound.
inline QString diskLateWords()
{
    return QStringLiteral(
        "The disk did not answer within 20 seconds. It may be busy, or a network share that "
        "is gone, so try again later.");
}

} // namespace Ferrow
