#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Ferrow {

// Runs blocking disk work on the shared worker pool and hands its result to `done` on the owner's
// thread. The owner keeps the call: an owner gone before the work ends hears nothing of it, and no
// coroutine is left waiting. Work that throws hands over none.
template <typename T>
void callOnWorker(QObject* owner, std::function<T()> work, std::function<void(std::optional<T>)> done)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QFuture<T> future = watcher->future();
        done(future.resultCount() > 0 ? std::optional<T>(future.result()) : std::nullopt);
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        try {
            promise->addResult(work());
        } catch (...) {
        }
        promise->finish();
    });
}

} // namespace Ferrow
