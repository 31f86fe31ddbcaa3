#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Listing/WebListing.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <vector>

namespace RcloneKit {

// Folders of this computer read straight from the disk (never through rclone): one readdir, then one
// lstat per item, spread over a few threads for big folders, and one more stat for a link to see
// whether it leads to a folder. Names that begin with "." are hidden and never listed.
namespace LocalListing {

// Reading a folder never waits longer than this for the disk.
inline constexpr double boundSeconds = 20.0;

// One item as read: its full path, where its name begins in it, and what lstat said.
struct Item {
    QString path;
    qsizetype nameStart = 0;
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;

    QStringView name() const { return QStringView(path).sliced(nameStart); }
};

// A folder as read: folders first, then files, each by name in the natural order when `ordered` (or
// when items had to be left out, which are always the last of that order); otherwise folders and files
// in reading order. `error` is the errno of a folder that could not be opened or read.
struct Read {
    QString path;
    std::vector<Item> items;
    qint64 more = 0;
    std::optional<int> error;
};

// The path in its standard form: no "." or ".." components, no doubled or trailing "/"; "/" for empty.
QString standardPath(const QString& path);

// Reads the folder on the calling thread; may block as long as the disk does.
Read read(const QString& path, qint64 limit, bool ordered = true);

// The folder as the web page and the web control's browsing get it. Never throws.
WebListing folder(const QString& path, qint64 limit);

// The sentence for a folder that could not be read, from its errno.
QString words(int error);
// The sentence for a folder that did not answer within the bound.
QString lateWords();

// The threads that read this computer's disk: a few of their own, so that reads stuck on a dead
// network share never hold up the shared pool.
QThreadPool& pool();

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

template <typename T>
QCoro::Task<void> bound(ContinuousClock& clock, ContinuousClock::Duration wait, CancelToken token,
                        std::shared_ptr<OnceGate<T>> gate, T late)
{
    const bool reached = co_await clock.sleepFor(wait, std::move(token));
    if (reached)
        gate->deliver(std::move(late));
}
} // namespace detail

// Runs `work` on the disk threads and answers with its result, or with `late` when `wait` has passed
// on `clock` first. A late result is dropped; the work is never stopped. The caller resumes on its own
// thread; cancelling it does not shorten the wait.
template <typename T>
QCoro::Task<T> raced(ContinuousClock& clock, ContinuousClock::Duration wait, std::function<T()> work, T late)
{
    auto gate = std::make_shared<detail::OnceGate<T>>();
    gate->promise.start();
    QFuture<T> answer = gate->promise.future();
    pool().start([gate, work = std::move(work)] { gate->deliver(work()); });
    CancelToken stopBound;
    auto timer = detail::bound<T>(clock, wait, stopBound, gate, std::move(late));
    T out = co_await answer;
    stopBound.cancel();
    co_return out;
}

// `work` under the bound: a late answer is a listing with `display`, `path`, no entries and lateWords().
QCoro::Task<WebListing> within(ContinuousClock& clock, double seconds, QString display,
                               std::optional<QString> path, std::function<WebListing()> work);

} // namespace LocalListing

} // namespace RcloneKit
