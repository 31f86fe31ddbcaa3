#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Cloud/DatabaseReply.h"
#include "RcloneKit/Cloud/EventStream.h"
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Net/WireTransport.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The client of the cloud project's realtime JSON database: one node per request, each carrying a
// fresh token from the session. It keeps nothing between requests, never retries and never renews
// a token by itself; every HTTP status comes back as a reply. A plain value: copies share the session
// and the transport and may be used from several tasks at once, on the transport's thread.
class RealtimeDatabase {
public:
    // Gives the time behind `sentAt` and `receivedAt`; any thread may call it.
    using Now = std::function<QDateTime()>;

    RealtimeDatabase(WebControlConfig config, std::shared_ptr<FirebaseSession> session,
                     std::shared_ptr<WireTransport> transport, Now now);

    const WebControlConfig& config() const { return d->config; }
    const std::shared_ptr<FirebaseSession>& session() const { return d->session; }
    const std::shared_ptr<WireTransport>& transport() const { return d->transport; }

    // A path names a node below the root: segments of A-Z, a-z, 0-9, "-" and "_" joined by "/",
    // not empty, not beginning with "/", without "//" (a trailing "/" is allowed). Any other path
    // fails `badPath`, after a token was obtained. A write with `echo` false asks the database for
    // no copy of what it wrote (204 and no value on success).
    QCoro::Task<DatabaseReply> get(QString path, CancelToken cancel = {}) const;
    QCoro::Task<DatabaseReply> put(QString path, JSONValue value, bool echo, CancelToken cancel = {}) const;
    // Several children in one request: the keys of `value` are child names or relative paths.
    QCoro::Task<DatabaseReply> patch(QString path, JSONValue value, bool echo, CancelToken cancel = {}) const;
    QCoro::Task<DatabaseReply> remove(QString path, CancelToken cancel = {}) const;
    QCoro::Task<DatabaseReply> send(QString method, QString path, std::optional<JSONValue> body, bool echo,
                                    CancelToken cancel = {}) const;

    // Writes a feedback record under "feedback/<id>" and its log copy under "feedbackLogs/<id>" in
    // one update of the root. The record and the copy must be objects and the id a push id, checked
    // before any token is asked for; `token` (another identity's) is used instead of the session's.
    QCoro::Task<DatabaseReply> createFeedback(QString id, JSONValue record, std::optional<JSONValue> copy,
                                              std::optional<QString> token, CancelToken cancel = {}) const;

    // 20 characters of A-Z, a-z, 0-9, "-" and "_", the first "-".
    static bool isPushID(QStringView text);

    // Opens an event stream on the node. Fails with the session's error, `badPath`, `unreachable`,
    // a cancellation, or `StreamRefused` for any status but 200. The stream is never reopened here.
    QCoro::Task<std::unique_ptr<EventStream>> events(QString path, CancelToken cancel = {}) const;

private:
    struct Shared {
        WebControlConfig config;
        std::shared_ptr<FirebaseSession> session;
        std::shared_ptr<WireTransport> transport;
        Now now;
    };
    static QCoro::Task<DatabaseReply> request(std::shared_ptr<const Shared> d, QString method, QString path,
                                              std::optional<JSONValue> body, bool silent, CancelToken cancel);
    static QCoro::Task<DatabaseReply> exchange(std::shared_ptr<const Shared> d, WireRequest request,
                                               CancelToken cancel);
    static QCoro::Task<DatabaseReply> feedback(std::shared_ptr<const Shared> d, QString id, JSONValue record,
                                               std::optional<JSONValue> copy, std::optional<QString> token,
                                               CancelToken cancel);
    static QCoro::Task<std::unique_ptr<EventStream>> openEvents(std::shared_ptr<const Shared> d, QString path,
                                                                CancelToken cancel);
    // The address of a node (or, with `root`, of the root, which needs an empty path).
    static QUrl address(const Shared& d, QStringView path, const QString& token, bool silent, bool root);

    std::shared_ptr<const Shared> d;
};

} // namespace RcloneKit
