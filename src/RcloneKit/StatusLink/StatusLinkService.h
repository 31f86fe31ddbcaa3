#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Net/WireTransport.h"
#include "RcloneKit/StatusLink/ShareProblem.h"
#include "RcloneKit/StatusLink/StatusRecord.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The only door to the cloud for status links: under an anonymous identity of their own (apart from
// web control's and log sending's) it creates, updates, reads, lists and deletes the records at
// share/<uid>/<id>. Every outcome is a result value; one request per call, no retry, no journal:
// pacing, retries, holds and journal events are its caller's. Lives on one thread; calls interleave
// only where they wait, and the session and database are made once, without waiting, at the first call.
class StatusLinkService {
public:
    // The secret-store account of the links' identity.
    static constexpr const char* secretAccount = "share";

    struct Options {
        // Where the salt of a new identity comes from.
        SecureRandom::Source random = &SecureRandom::fill;
        // The time noted around each database request.
        RealtimeDatabase::Now now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // `clock` (how old a token is) outlives the service.
    StatusLinkService(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                      std::shared_ptr<IdentityStore> store, const ContinuousClock& clock, Options options);
    StatusLinkService(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                      std::shared_ptr<IdentityStore> store, const ContinuousClock& clock);
    ~StatusLinkService();
    StatusLinkService(const StatusLinkService&) = delete;
    StatusLinkService& operator=(const StatusLinkService&) = delete;

    const WebControlConfig& config() const { return m_config; }

    // The kept identity's user id, read from the store when it was not read yet; never signs up and
    // never asks the network. None when there is none or the store cannot answer now.
    QCoro::Task<std::optional<QString>> knownUID(CancelToken cancel = {});
    // The user id to make links under, signing up when there is no identity yet (the only operation
    // that does). A secret store that cannot answer gives `noIdentity` and no sign-up, which would
    // replace the identity it keeps.
    QCoro::Task<ShareResult<QString>> prepare(CancelToken cancel = {});
    // Drops the identity and deletes the kept one; the next `prepare` signs up anew.
    QCoro::Task<void> forget();

    // PUT of the record's create body, answered silently.
    QCoro::Task<ShareDone> create(QString id, QString uid, StatusRecord record, CancelToken cancel = {});
    // PATCH of the record's update body, answered silently.
    QCoro::Task<ShareDone> update(QString id, QString uid, StatusRecord record, CancelToken cancel = {});
    QCoro::Task<ShareDone> remove(QString id, QString uid, CancelToken cancel = {});
    // The node as stored; none when there is no node.
    QCoro::Task<ShareResult<std::optional<JSONValue>>> read(QString id, QString uid, CancelToken cancel = {});
    // The identifiers among the names under share/<uid>; other names are skipped.
    QCoro::Task<ShareResult<QStringList>> listIDs(QString uid, CancelToken cancel = {});

private:
    struct Parts {
        std::shared_ptr<FirebaseSession> session;
        std::unique_ptr<RealtimeDatabase> database;
    };
    Parts& made();
    QCoro::Task<ShareResult<DatabaseReply>> call(ShareStage stage, QString uid, QString method, QString path,
                                                 std::optional<JSONValue> body, CancelToken cancel);
    QCoro::Task<ShareDone> write(ShareStage stage, QString method, QString id, QString uid,
                                 std::optional<JSONValue> body, CancelToken cancel);

    WebControlConfig m_config;
    std::shared_ptr<WireTransport> m_transport;
    std::shared_ptr<IdentityStore> m_store;
    const ContinuousClock& m_clock;
    Options m_options;
    std::optional<Parts> m_parts;
};

} // namespace RcloneKit
