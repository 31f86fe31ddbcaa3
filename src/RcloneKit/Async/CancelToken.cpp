#include "RcloneKit/Async/CancelToken.h"

#include <QMetaObject>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace RcloneKit {

struct CancelToken::State {
    std::mutex mutex;
    std::condition_variable callbackDone;
    bool cancelled = false;
    quint64 nextId = 1;
    std::map<quint64, Callback> callbacks;
    // The callback the cancelling thread runs now, and that thread.
    quint64 running = 0;
    std::thread::id runner;
    // A child's registration on its parent, taken back when the child goes: a long-lived token that
    // hands a child to every request would otherwise keep one dead callback per request.
    std::weak_ptr<State> parent;
    quint64 parentId = 0;

    ~State()
    {
        if (auto up = parent.lock())
            CancelToken(std::move(up)).remove(parentId);
    }
};

CancelToken::CancelToken() : d(std::make_shared<State>()) {}

void CancelToken::cancel() const
{
    // A callback may end the owner of this very token object (a task that goes once it is cancelled):
    // the state is held here so that the loop never reads through a freed token.
    const std::shared_ptr<State> state = d;
    std::unique_lock lock(state->mutex);
    if (state->cancelled)
        return;
    state->cancelled = true;
    state->runner = std::this_thread::get_id();
    // One at a time, each taken out only when its turn comes: a registration removed meanwhile on
    // another thread is then never called after its owner has gone.
    while (!state->callbacks.empty()) {
        auto first = state->callbacks.begin();
        state->running = first->first;
        Callback callback = std::move(first->second);
        state->callbacks.erase(first);
        // Outside the lock: a callback may cancel other tokens or register on this one.
        lock.unlock();
        callback();
        callback = nullptr;
        lock.lock();
        state->running = 0;
        state->callbackDone.notify_all();
    }
}

bool CancelToken::isCancelled() const
{
    std::lock_guard lock(d->mutex);
    return d->cancelled;
}

quint64 CancelToken::onCancel(Callback callback) const
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->cancelled) {
            const quint64 id = d->nextId++;
            d->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

quint64 CancelToken::onCancel(QObject* context, Callback callback) const
{
    QPointer<QObject> guard(context);
    return onCancel([guard, callback = std::move(callback)] {
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, callback] {
                if (guard)
                    callback();
            },
            Qt::AutoConnection);
    });
}

void CancelToken::remove(quint64 id) const
{
    if (id == 0)
        return;
    Callback dropped;
    std::unique_lock lock(d->mutex);
    auto it = d->callbacks.find(id);
    if (it != d->callbacks.end()) {
        dropped = std::move(it->second);
        d->callbacks.erase(it);
        lock.unlock();
        return;
    }
    // Running on another thread now: its owner must outlive it, so wait (as std::stop_callback
    // does). From inside the callback itself there is nothing to wait for.
    if (d->running == id && d->runner != std::this_thread::get_id())
        d->callbackDone.wait(lock, [&] { return d->running != id; });
}

CancelToken CancelToken::child() const
{
    CancelToken kid;
    std::weak_ptr<State> weakKid = kid.d;
    const quint64 id = onCancel([weakKid] {
        if (auto state = weakKid.lock())
            CancelToken(state).cancel();
    });
    kid.d->parent = d;
    kid.d->parentId = id;
    return kid;
}

std::size_t CancelToken::pendingCallbacks() const
{
    std::lock_guard lock(d->mutex);
    return d->callbacks.size();
}

void CancelToken::check() const
{
    if (isCancelled())
        throw CancellationError();
}

CancelRegistration::CancelRegistration(const CancelToken& token, CancelToken::Callback callback)
    : m_token(token), m_id(token.onCancel(std::move(callback)))
{}

CancelRegistration::CancelRegistration(const CancelToken& token, QObject* context,
                                       CancelToken::Callback callback)
    : m_token(token), m_id(token.onCancel(context, std::move(callback)))
{}

CancelRegistration::~CancelRegistration()
{
    if (m_token)
        m_token->remove(m_id);
}

} // namespace RcloneKit
