#include "RcloneKit/StatusLink/StatusLinkService.h"

#include "RcloneKit/StatusLink/StatusLinkID.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

using Kind = ShareProblem::Kind;

QString nodePath(const QString& uid, const QString& id)
{
    return u"share/"_s + uid + u'/' + id;
}

ShareProblem noIdentity(ShareStage stage)
{
    return {Kind::noIdentity, stage, 0, QString::fromLatin1(ShareProblem::noIdentityCode)};
}

} // namespace

StatusLinkService::StatusLinkService(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                                     std::shared_ptr<IdentityStore> store, const ContinuousClock& clock,
                                     Options options)
    : m_config(std::move(config)), m_transport(std::move(transport)), m_store(std::move(store)),
      m_clock(clock), m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.random)
        m_options.random = &SecureRandom::fill;
}

StatusLinkService::StatusLinkService(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                                     std::shared_ptr<IdentityStore> store, const ContinuousClock& clock)
    : StatusLinkService(std::move(config), std::move(transport), std::move(store), clock, Options{})
{}

StatusLinkService::~StatusLinkService() = default;

StatusLinkService::Parts& StatusLinkService::made()
{
    if (!m_parts) {
        auto session = std::make_shared<FirebaseSession>(
            m_config, m_transport, m_store, m_clock,
            FirebaseSession::Options{FirebaseSession::tokenLife, m_options.random});
        auto database = std::make_unique<RealtimeDatabase>(m_config, session, m_transport, m_options.now);
        m_parts = Parts{std::move(session), std::move(database)};
    }
    return *m_parts;
}

QCoro::Task<std::optional<QString>> StatusLinkService::knownUID(CancelToken cancel)
{
    std::shared_ptr<FirebaseSession> session = made().session;
    try {
        auto loading = session->loadIdentity(cancel);
        const std::optional<WebIdentity> identity = co_await std::move(loading);
        if (identity)
            co_return identity->uid;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<ShareResult<QString>> StatusLinkService::prepare(CancelToken cancel)
{
    std::shared_ptr<FirebaseSession> session = made().session;
    // Asked first on its own: a store that cannot answer must not look like a network failure, and
    // must not lead to a sign-up.
    try {
        auto loading = session->loadIdentity(cancel);
        co_await std::move(loading);
    } catch (const WebAuthFailure&) {
        co_return noIdentity(ShareStage::signup);
    } catch (...) {
        co_return ShareProblem(Kind::unreachable, ShareStage::signup, 0, u"");
    }
    std::optional<WebIdentity> identity;
    try {
        auto ensuring = session->ensureIdentity(cancel);
        identity = co_await std::move(ensuring);
    } catch (const WebAuthFailure& failure) {
        co_return ShareProblem::of(failure, ShareStage::signup);
    } catch (...) {
        co_return ShareProblem(Kind::unreachable, ShareStage::signup, 0, u"");
    }
    if (!StatusLinkID::uidFits(identity->uid))
        co_return ShareProblem(Kind::misfit, ShareStage::signup, 0, u"");
    co_return identity->uid;
}

QCoro::Task<void> StatusLinkService::forget()
{
    std::shared_ptr<FirebaseSession> session = made().session;
    auto forgetting = session->forget();
    co_await std::move(forgetting);
}

QCoro::Task<ShareResult<DatabaseReply>> StatusLinkService::call(ShareStage stage, QString uid, QString method,
                                                                QString path, std::optional<JSONValue> body,
                                                                CancelToken cancel)
{
    Parts& parts = made();
    std::shared_ptr<FirebaseSession> session = parts.session;
    // A copy: it shares the session and the transport, and outlives a service destroyed meanwhile.
    const RealtimeDatabase database = *parts.database;
    std::optional<WebIdentity> identity;
    try {
        auto loading = session->loadIdentity(cancel);
        identity = co_await std::move(loading);
    } catch (const WebAuthFailure&) {
        co_return noIdentity(stage);
    } catch (...) {
        co_return ShareProblem(Kind::unreachable, stage, 0, u"");
    }
    if (!identity || identity->uid != uid)
        co_return ShareProblem(Kind::identityGone, stage, 0,
                               QString::fromLatin1(ShareProblem::noIdentityCode));
    if (!StatusLinkID::uidFits(uid))
        co_return ShareProblem(Kind::misfit, stage, 0, u"");

    DatabaseReply reply;
    try {
        // Writes ask for no copy of what they wrote; a delete answers 200 either way.
        const bool echo = method == u"GET" || method == u"DELETE";
        auto sending = database.send(method, path, std::move(body), echo, cancel);
        reply = co_await std::move(sending);
    } catch (const WebAuthFailure& failure) {
        co_return ShareProblem::of(failure, ShareStage::renew);
    } catch (const DatabaseFailure& failure) {
        if (failure.kind() == DatabaseFailure::Case::badPath)
            co_return ShareProblem(Kind::refused, stage, 0, u"BAD_PATH");
        co_return ShareProblem(Kind::unreachable, stage, 0, u"");
    } catch (...) {
        // A cancellation too: the caller tries again later.
        co_return ShareProblem(Kind::unreachable, stage, 0, u"");
    }
    if (reply.ok())
        co_return reply;
    const int status = reply.status;
    const bool later = status == 0 || status == 408 || status == 429 || (status >= 500 && status <= 599);
    co_return ShareProblem(later ? Kind::unreachable : Kind::refused, stage, status,
                           ShareProblem::codeOf(reply));
}

QCoro::Task<ShareDone> StatusLinkService::write(ShareStage stage, QString method, QString id, QString uid,
                                                std::optional<JSONValue> body, CancelToken cancel)
{
    if (!StatusLinkID::isID(id))
        co_return ShareProblem(Kind::refused, stage, 0, u"BAD_PATH");
    const QString path = nodePath(uid, id);
    auto calling = call(stage, std::move(uid), std::move(method), path, std::move(body), std::move(cancel));
    const ShareResult<DatabaseReply> result = co_await std::move(calling);
    if (!result.ok())
        co_return result.problem();
    co_return ShareOk{};
}

QCoro::Task<ShareDone> StatusLinkService::create(QString id, QString uid, StatusRecord record,
                                                 CancelToken cancel)
{
    auto writing = write(ShareStage::put, u"PUT"_s, std::move(id), std::move(uid), record.createBody(),
                         std::move(cancel));
    co_return co_await std::move(writing);
}

QCoro::Task<ShareDone> StatusLinkService::update(QString id, QString uid, StatusRecord record,
                                                 CancelToken cancel)
{
    auto writing = write(ShareStage::patch, u"PATCH"_s, std::move(id), std::move(uid), record.updateBody(),
                         std::move(cancel));
    co_return co_await std::move(writing);
}

QCoro::Task<ShareDone> StatusLinkService::remove(QString id, QString uid, CancelToken cancel)
{
    auto writing = write(ShareStage::remove, u"DELETE"_s, std::move(id), std::move(uid), std::nullopt,
                         std::move(cancel));
    co_return co_await std::move(writing);
}

QCoro::Task<ShareResult<std::optional<JSONValue>>> StatusLinkService::read(QString id, QString uid,
                                                                           CancelToken cancel)
{
    if (!StatusLinkID::isID(id))
        co_return ShareProblem(Kind::refused, ShareStage::get, 0, u"BAD_PATH");
    const QString path = nodePath(uid, id);
    auto calling = call(ShareStage::get, std::move(uid), u"GET"_s, path, std::nullopt, std::move(cancel));
    const ShareResult<DatabaseReply> result = co_await std::move(calling);
    if (!result.ok())
        co_return result.problem();
    const std::optional<JSONValue>& value = result.value().value;
    if (!value || value->isNull())
        co_return std::optional<JSONValue>();
    co_return value;
}

QCoro::Task<ShareResult<QStringList>> StatusLinkService::listIDs(QString uid, CancelToken cancel)
{
    const QString path = u"share/"_s + uid;
    auto calling = call(ShareStage::get, std::move(uid), u"GET"_s, path, std::nullopt, std::move(cancel));
    const ShareResult<DatabaseReply> result = co_await std::move(calling);
    if (!result.ok())
        co_return result.problem();
    QStringList ids;
    if (const std::optional<JSONValue>& value = result.value().value)
        if (const JSONValue::Object* members = value->object())
            for (const auto& [name, child] : *members)
                if (StatusLinkID::isID(name))
                    ids.append(name);
    co_return ids;
}

} // namespace RcloneKit
