#include "RcloneKit/Async/CancelToken.h"

#include <QMetaObject>
#include <map>
#include <mutex>
#include <vector>

namespace RcloneKit {

struct CancelToken::State {
    std::mutex mutex;
    bool cancelled = false;
    quint64 nextId = 1;
    std::map<quint64, Callback> callbacks;
};

CancelToken::CancelToken() : d(std::make_shared<State>()) {}

void CancelToken::cancel() const
{
    std::vector<Callback> toRun;
    {
        std::lock_guard lock(d->mutex);
        if (d->cancelled)
            return;
        d->cancelled = true;
        for (auto& [id, cb] : d->callbacks)
            toRun.push_back(std::move(cb));
        d->callbacks.clear();
    }
    // Outside the lock: a callback may cancel other tokens or register on this one.
    for (auto& cb : toRun)
        cb();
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
    {
        std::lock_guard lock(d->mutex);
        auto it = d->callbacks.find(id);
        if (it == d->callbacks.end())
            return;
        dropped = std::move(it->second);
        d->callbacks.erase(it);
    }
}

CancelToken CancelToken::child() const
{
    CancelToken kid;
    std::weak_ptr<State> weakKid = kid.d;
    const quint64 id = onCancel([weakKid] {
        if (auto state = weakKid.lock())
            CancelToken(state).cancel();
    });
    (void)id;
    return kid;
}

void CancelToken::check() const
{
    if (isCancelled())
        throw CancellationError();
}

CancelRegistration::CancelRegistration(const CancelToken& token, CancelToken::Callback callback)
    : m_token(token), m_id(token.onCancel(std::move(callback)))
{
}

CancelRegistration::CancelRegistration(const CancelToken& token, QObject* context,
                                       CancelToken::Callback callback)
    : m_token(token), m_id(token.onCancel(context, std::move(callback)))
{
}

CancelRegistration::~CancelRegistration()
{
    if (m_token)
        m_token->remove(m_id);
}

} // namespace RcloneKit
