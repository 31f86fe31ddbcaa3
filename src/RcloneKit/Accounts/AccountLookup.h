#pragma once

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Accounts/RemoteToken.h"
#include "RcloneKit/Async/CancelToken.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

class QDebug;

namespace RcloneKit {

// Where the two services' account requests go: their API hosts over https, unless a test puts a
// loopback fake in their place.
struct AccountEndpoints {
    QUrl google;
    QUrl dropbox;
    static AccountEndpoints production();
};

// One account request. Its text forms show the method, host and path only: the query, the body and
// the token are in none of them, so no log line or dump of a request can leak the token.
class AccountRequest {
public:
    AccountRequest(QUrl url, QString method, std::optional<QString> contentType,
                   std::optional<QByteArray> body, QString bearer)
        : m_url(std::move(url)), m_method(std::move(method)), m_contentType(std::move(contentType)),
          m_body(std::move(body)), m_bearer(std::move(bearer))
    {}

    const QUrl& url() const { return m_url; }
    const QString& method() const { return m_method; }
    const std::optional<QString>& contentType() const { return m_contentType; }
    const std::optional<QByteArray>& body() const { return m_body; }
    // Sent only as the Authorization header.
    const QString& bearer() const { return m_bearer; }

    // "GET www.googleapis.com/drive/v3/about"; "?" stands for a missing host.
    QString description() const;

    bool operator==(const AccountRequest&) const = default;

private:
    QUrl m_url;
    QString m_method;
    std::optional<QString> m_contentType;
    std::optional<QByteArray> m_body;
    QString m_bearer;
};

// The text form, as a structure of the three fields that are safe to show.
QDebug operator<<(QDebug debug, const AccountRequest& request);

struct AccountResponse {
    int status = 0;
    QByteArray body;
    bool operator==(const AccountResponse&) const = default;
};

// Who a token belongs to, as the service said; `picture` passed the picture rules.
struct AccountAnswer {
    QString email;
    std::optional<QString> name;
    std::optional<QString> picture;
    bool operator==(const AccountAnswer&) const = default;
};

using AccountResult = std::variant<AccountAnswer, AccountFailure>;

// One account request on the network. Throws only below HTTP: LockedHttpError (an address outside the
// rules, an answer that is not HTTP, a time-out, any other transport failure) or CancellationError.
class AccountHTTP {
public:
    virtual ~AccountHTTP() = default;
    virtual QCoro::Task<AccountResponse> send(AccountRequest request, CancelToken cancel = {}) = 0;
};

// The two services that can say which account a token signs in as.
class AccountProvider {
public:
    enum class Case { google, dropbox };

    explicit AccountProvider(Case c) : m_case(c) {}
    // "drive" and "dropbox", exactly; any other type has no provider.
    static std::optional<AccountProvider> fromRemoteType(const QString& type);

    Case kind() const { return m_case; }

    // The requests in the order they are tried, each with the token as its bearer.
    std::vector<AccountRequest>
    requests(const RemoteToken& token,
             const AccountEndpoints& endpoints = AccountEndpoints::production()) const;
    // Dropbox's 400 for a body it could not decode: the request without a body is tried next.
    bool isMalformed(const AccountResponse& response) const;
    // Never fails: every answer, however broken, is an answer or a failure.
    AccountResult interpret(const AccountResponse& response) const;

    bool operator==(const AccountProvider&) const = default;

private:
    Case m_case;
};

namespace AccountLookup {

// Whatever the service sends back must not carry the token further: an answer holding it anywhere
// becomes unreadable, and a denial's reason holding it becomes "other".
AccountResult withoutToken(AccountResult result, const QString& accessToken);

// Asks the provider's service who the token signs in as: the requests in order (the next only after
// a malformed answer), the last answer interpreted and guarded against an echoed token. A cancelled
// request gives `cancelled`, any other transport failure `offline`; other errors pass on. `report`
// hears one line per answer, holding only its status and which request it was.
QCoro::Task<AccountResult> ask(AccountHTTP& http, AccountProvider provider, RemoteToken token,
                               AccountEndpoints endpoints = AccountEndpoints::production(),
                               std::function<void(const QString&)> report = {}, CancelToken cancel = {});

} // namespace AccountLookup

} // namespace RcloneKit
