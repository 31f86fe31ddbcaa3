// Pairing: the code this computer shows until its owner claims it, and unlinking.

#include "RcloneKit/Async/Joins.h"
#include "RcloneKit/Cloud/DatabaseReply.h"
#include "RcloneKit/Cloud/WebIdentity.h"
#include "RcloneKit/WebControl/PairingCode.h"
#include "RcloneKit/WebControl/WebClip.h"
#include "RcloneKit/WebControl/WebControlEngine.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Built outside the coroutines: GCC 12 cannot keep a braced list across a coroutine's frame.
JSONValue codeRecord(const QString& uid, const QString& name)
{
    return JSONValue::fromObject({{u"dev"_s, JSONValue::fromString(uid)},
                                  {u"name"_s, JSONValue::fromString(WebClip::text(name, 40))},
                                  {u"t"_s, JSONValue::serverTime()}});
}

bool absent(const DatabaseReply& reply)
{
    return reply.ok() && (!reply.value || reply.value->isNull());
}

} // namespace

QCoro::Task<QString> WebControlEngine::pair(CancelToken cancel)
{
    for (;;) {
        // A code left behind by a failed wait or a failed delete goes before the next is shown.
        co_await dropCode(cancel);
        // A claim is honoured only while its code is shown: one written for a code taken back (at a
        // stop, or when its time was up) must not link this computer to whoever wrote it.
        const QString ownerPath = node(u"owner");
        const DatabaseReply cleared = co_await m_db.remove(ownerPath, cancel);
        if (!cleared.ok())
            throw WebAuthFailure::unreachable();
        const QString code = co_await makeCode(cancel);
        enter(WebControlState::needsPairing(code));
        const std::optional<QString> owner = co_await waitForOwner(code, cancel);
        co_await dropCode(cancel);
        if (owner)
            co_return *owner;
    }
}

QCoro::Task<QString> WebControlEngine::makeCode(CancelToken cancel)
{
    int batch = 0;
    int tries = 0;
    QString code = PairingCode::make();
    for (;;) {
        const QString path = u"pairing/"_s + code;
        const JSONValue record = codeRecord(m_uid, m_device.name);
        const DatabaseReply reply = co_await m_db.put(path, record, false, cancel);
        if (reply.ok()) {
            m_code = code;
            co_return code;
        }
        if (reply.status != 401)
            throw WebAuthFailure::unreachable();
        // The database takes a code only when no other computer holds it.
        if (tries < 4) {
            ++tries;
        } else {
            co_await pause(m_timing.pairingRetry, cancel);
            if (++batch == 3)
                throw WebAuthFailure::refused(u"The service keeps refusing a pairing code"_s);
            tries = 0;
        }
        code = PairingCode::make();
    }
}

QCoro::Task<std::optional<QString>> WebControlEngine::waitForOwner(QString code, CancelToken cancel)
{
    std::vector<JoinChild<std::optional<QString>>> children;
    children.emplace_back([this](CancelToken t) { return watchForClaim(t); });
    children.emplace_back([this](CancelToken t) { return codeTimer(t); });
    children.emplace_back([this, code](CancelToken t) { return keepCodeAlive(code, t); });
    const std::optional<QString> owner = co_await anyOf(std::move(children), cancel);
    co_return owner;
}

QCoro::Task<std::optional<QString>> WebControlEngine::codeTimer(CancelToken cancel)
{
    co_await pause(m_timing.pairingLife, cancel);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> WebControlEngine::watchForClaim(CancelToken cancel)
{
    // The handler runs on the engine's thread, like the reader that calls it, so the claim needs no
    // lock; it is kept by the engine since the handler captures `this` alone.
    m_claimed.reset();
    const QString path = node(u"owner");
    const StreamHandler handler = [this](JSONValue tree) -> QCoro::Task<StreamVerdict> {
        const std::optional<JSONValue> uid = tree[u"uid"];
        const std::optional<QString> text = uid ? uid->string() : std::nullopt;
        if (!text)
            co_return StreamVerdict::keepGoing;
        m_claimed = *text;
        co_return StreamVerdict::finish;
    };
    co_await runStream(path, false, handler, cancel);
    const std::optional<QString> owner = m_claimed;
    co_return owner;
}

QCoro::Task<std::optional<QString>> WebControlEngine::keepCodeAlive(QString code, CancelToken cancel)
{
    const QString codePath = u"pairing/"_s + code;
    const QString ownerPath = node(u"owner");
    for (;;) {
        co_await pause(m_timing.pairingCheck, cancel);
        try {
            const DatabaseReply codeNode = co_await m_db.get(codePath, cancel);
            const DatabaseReply ownerNode = co_await m_db.get(ownerPath, cancel);
            if (absent(codeNode) && absent(ownerNode)) {
                const JSONValue record = codeRecord(m_uid, m_device.name);
                co_await m_db.put(codePath, record, false, cancel);
            }
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // The next check comes after the usual wait.
        }
    }
}

QCoro::Task<void> WebControlEngine::takeBackCode()
{
    std::vector<JoinChild<bool>> children;
    children.emplace_back([this](CancelToken t) { return removeCode(t); });
    children.emplace_back([this](CancelToken t) { return quitTimer(t); });
    const CancelToken unbounded;
    try {
        co_await anyOf(std::move(children), unbounded);
    } catch (...) {
    }
    m_code.reset();
}

QCoro::Task<void> WebControlEngine::dropCode(CancelToken cancel)
{
    if (!m_code)
        co_return;
    const QString path = u"pairing/"_s + *m_code;
    // Kept when the delete fails, so that the next try takes it back.
    try {
        co_await m_db.remove(path, cancel);
        m_code.reset();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
}

QCoro::Task<bool> WebControlEngine::removeCode(CancelToken cancel)
{
    try {
        co_await dropCode(cancel);
    } catch (...) {
    }
    co_return true;
}

QCoro::Task<void> WebControlEngine::forget()
{
    co_await stop();
    const CancelToken unbounded;
    std::optional<WebIdentity> identity;
    try {
        identity = co_await m_session->loadIdentity(unbounded);
    } catch (...) {
    }
    if (identity && identity->ownerUID && !identity->ownerUID->isEmpty()) {
        const QString path = u"devices/"_s + identity->uid + u"/owner"_s;
        try {
            co_await m_db.remove(path, unbounded);
        } catch (...) {
        }
    }
    co_await m_session->forget();
    m_publisher.reset();
    m_publisher.forgetIDs();
    forgetListings();
    m_pinnedOwner.reset();
    m_handled.clear();
}

QCoro::Task<std::optional<int>> WebControlEngine::deleteLink()
{
    const CancelToken unbounded;
    std::optional<WebIdentity> identity;
    try {
        identity = co_await m_session->loadIdentity(unbounded);
        if (!identity)
            identity = co_await m_session->ensureIdentity(unbounded);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!identity || identity->uid.isEmpty())
        co_return std::nullopt;
    const QString path = u"devices/"_s + identity->uid + u"/owner"_s;
    try {
        const DatabaseReply reply = co_await m_db.remove(path, unbounded);
        co_return reply.status;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> WebControlEngine::isLinked()
{
    const CancelToken unbounded;
    std::optional<WebIdentity> identity;
    try {
        identity = co_await m_session->loadIdentity(unbounded);
    } catch (...) {
        co_return false;
    }
    co_return identity && identity->ownerUID.has_value();
}

} // namespace RcloneKit
