#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Net/AllowedHosts.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// One request of the locked-down client. The headers are the caller's own and the only ones sent
// besides what HTTP itself needs.
struct LockedRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
};

// What is known of an answer before its body is read.
struct LockedHead {
    int status = 0;
    QByteArray contentType;
    std::optional<qint64> declaredLength;
};

// One answer. Any HTTP status is an answer; so is a redirect the client would not follow.
struct LockedReply {
    enum class Body {
        whole,
        // The answer declared more than the cap (nothing was read) or sent more (the body holds the
        // cap and one byte, which is where reading stopped).
        overCap,
        // Not read: a redirect, or an answer the caller did not want to read.
        skipped,
    };
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    Body bodyState = Body::whole;
};

// A failure below HTTP. It carries no address, header or platform error text: those can hold a token.
class LockedHttpError final : public std::exception {
public:
    enum class Kind {
        // The address is not one the client may reach; nothing was sent.
        refusedAddress,
        // The answer was not an HTTP answer.
        notHttp,
        // No data for the idle limit, or the whole exchange outlasted its limit.
        timedOut,
        // Any other transport failure: no connection, a name that does not resolve, a broken TLS
        // handshake, a connection lost mid-answer.
        failed,
    };
    explicit LockedHttpError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;

private:
    Kind m_kind;
};

// The HTTP client of the account lookups and picture downloads: it sends only to its allowed hosts,
// keeps no cookies, cache or credentials, bounds every exchange in time and every body in size, and
// follows a redirect only when told to, each hop checked against the hosts again and sent as a
// fresh GET with the caller's headers. It lives on the thread that made it; its calls run there.
class LockedHttp {
public:
    struct Limits {
        // Without any data.
        std::chrono::milliseconds idle{std::chrono::seconds(15)};
        // The whole exchange, redirects included.
        std::chrono::milliseconds total{std::chrono::seconds(25)};
        int maxRedirects = 0;
        qint64 maxBody = 2 * 1024 * 1024;
    };

    // Decides from the head whether the body is worth reading; the client stops there when not.
    using BodyTest = std::function<bool(const LockedHead&)>;

    LockedHttp(AllowedHosts hosts, Limits limits);
    LockedHttp(const LockedHttp&) = delete;
    LockedHttp& operator=(const LockedHttp&) = delete;

    // Throws LockedHttpError, or CancellationError when `cancel` fires.
    QCoro::Task<LockedReply> send(LockedRequest request, BodyTest wantBody = {}, CancelToken cancel = {});

    const AllowedHosts& hosts() const { return m_hosts; }
    const Limits& limits() const { return m_limits; }

private:
    AllowedHosts m_hosts;
    Limits m_limits;
    QNetworkAccessManager m_session;
};

} // namespace RcloneKit
