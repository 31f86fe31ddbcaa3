/*
 * Builds the HTTP requests that ask a service whose token this is, and turns the answer into an
 * account or a failure. ask() drives it: requests() gives the list to try, isMalformed() decides
 * after each answer whether the next one is sent, interpret() judges the last answer, and
 * withoutToken() filters that result before it is returned. Nothing is kept between calls, so what
 * a lookup needs travels in its arguments. A body that does not parse becomes a failure value, not
 * an exception.
 */
#include "RcloneKit/Accounts/AccountLookup.h"

#include "RcloneKit/Accounts/AccountHosts.h"
#include "RcloneKit/Accounts/AccountPictureRules.h"
#include "RcloneKit/Accounts/AccountText.h"
#include "RcloneKit/Net/LockedHttp.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace RcloneKit {

AccountEndpoints AccountEndpoints::production()
{
    // Sets scheme and host only; requests() adds path and query to its own copy of the URL.
    const auto https = [](const QString& host) {
        QUrl url;
        url.setScheme(u"https"_s);
        url.setHost(host);
        return url;
    };
    return AccountEndpoints{https(AccountHosts::googleApi()), https(AccountHosts::dropboxApi())};
}

QString AccountRequest::description() const
{
    const QString host = m_url.host();
    return m_method + u' ' + (host.isEmpty() ? u"?"_s : host) + m_url.path();
}

QDebug operator<<(QDebug debug, const AccountRequest& request)
{
    // Restores the stream's settings on return; without it, nospace() would also change how the
    // caller's later output is spaced.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "AccountRequest(method: " << request.method() << ", host: " << request.url().host()
                    << ", path: " << request.url().path() << ')';
    return debug;
}

std::optional<AccountProvider> AccountProvider::fromRemoteType(const QString& type)
{
    if (type == u"drive"_s)
        return AccountProvider(Case::google);
    if (type == u"dropbox"_s)
        return AccountProvider(Case::dropbox);
    return std::nullopt;
}

std::vector<AccountRequest> AccountProvider::requests(const RemoteToken& token,
                                                      const AccountEndpoints& endpoints) const
{
    const QString& bearer = token.accessToken();
    if (m_case == Case::google) {
        QUrl url = endpoints.google;
        url.setPath(u"/drive/v3/about"_s);
        QUrlQuery query;
        // Names just the three user fields that interpret() reads, so the two have to change
        // together.
        query.addQueryItem(u"fields"_s, u"user(emailAddress,displayName,photoLink)"_s);
        url.setQuery(query);
        return {AccountRequest(url, u"GET"_s, std::nullopt, std::nullopt, bearer)};
    }
    // Both Dropbox requests go to the same address and differ only in content type and body.
    QUrl url = endpoints.dropbox;
    url.setPath(u"/2/users/get_current_account"_s);
    // Dropbox has asked for a JSON "null" body on this call at some times and for no body at others.
    return {AccountRequest(url, u"POST"_s, u"application/json"_s, QByteArray("null"), bearer),
            AccountRequest(url, u"POST"_s, std::nullopt, std::nullopt, bearer)};
}

bool AccountProvider::isMalformed(const AccountResponse& response) const
{
    if (m_case != Case::dropbox || response.status != 400)
        return false;
    // Looks at the first 400 bytes only. Should the cut split a multi-byte character, decoding
    // puts a replacement character there and the text before it stays intact.
    return QString::fromUtf8(response.body.left(400)).contains(u"could not decode input"_s);
}

namespace {

std::optional<QJsonObject> objectOf(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> textOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Finds the reason for a refusal by trying places in a fixed order: a top-level error_summary
// string, then inside error the first entry of errors, the first entry of details that has a
// reason, and last the status. Whatever is found, even nothing, passes through AccountText::code;
// a body that is not a JSON object gives "other" directly.
QString reasonOf(const QByteArray& body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object)
        return u"other"_s;
    if (const auto summary = textOf(object->value(u"error_summary"_s)))
        return AccountText::code(summary);
    std::optional<QString> chosen;
    const QJsonValue error = object->value(u"error"_s);
    if (error.isObject()) {
        const QJsonObject e = error.toObject();
        const QJsonArray errors = e.value(u"errors"_s).toArray();
        // first() must not be called on an empty array, and toArray() gives an empty one when the
        // key is missing or of another type.
        if (!errors.isEmpty())
            chosen = textOf(errors.first().toObject().value(u"reason"_s));
        if (!chosen) {
            for (const QJsonValue& detail : e.value(u"details"_s).toArray()) {
                chosen = textOf(detail.toObject().value(u"reason"_s));
                if (chosen)
                    break;
            }
        }
        if (!chosen)
            chosen = textOf(e.value(u"status"_s));
    }
    return AccountText::code(chosen);
}

bool isRateLimit(const QString& reason)
{
    // The comparison is exact, letter case included; a reason not listed here makes interpret()
    // report the 403 as a denial.
    static const QStringList words{u"rateLimitExceeded"_s, u"userRateLimitExceeded"_s,
                                   u"dailyLimitExceeded"_s, u"quotaExceeded"_s, u"too_many_requests"_s};
    return words.contains(reason);
}

} // namespace

// The status is settled first, and only a 200 goes on to have its account fields read. A 403 is
// the one failure whose body matters, because it can mean either a rate limit or a real denial.
AccountResult AccountProvider::interpret(const AccountResponse& response) const
{
    switch (response.status) {
    case 200:
        break;
    case 401:
        return AccountFailure(AccountFailure::Case::signedOut);
    case 403: {
        const QString reason = reasonOf(response.body);
        if (isRateLimit(reason))
            return AccountFailure(AccountFailure::Case::rateLimited);
        return AccountFailure::denied(reason);
    }
    case 429:
        return AccountFailure(AccountFailure::Case::rateLimited);
    default:
        return AccountFailure::serviceError(response.status);
    }

    const std::optional<QJsonObject> object = objectOf(response.body);
    if (!object)
        return AccountFailure(AccountFailure::Case::unreadable);
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> picture;
    if (m_case == Case::google) {
        // A missing user, or one that is not an object, leaves all three values unset, which ends
        // as noEmail below and not as unreadable.
        const QJsonValue user = object->value(u"user"_s);
        if (user.isObject()) {
            const QJsonObject u = user.toObject();
            email = textOf(u.value(u"emailAddress"_s));
            name = textOf(u.value(u"displayName"_s));
            picture = textOf(u.value(u"photoLink"_s));
        }
    } else {
        email = textOf(object->value(u"email"_s));
        // toObject() on a missing or wrongly typed name gives an empty object, so the result is
        // simply no name.
        name = textOf(object->value(u"name"_s).toObject().value(u"display_name"_s));
        picture = textOf(object->value(u"profile_photo_url"_s));
    }
    // The email is the one required field: without an acceptable one the answer fails, while a
    // missing name or a refused picture just stays empty.
    const std::optional<QString> cleanEmail = email ? AccountText::email(*email) : std::nullopt;
    if (!cleanEmail)
        return AccountFailure(AccountFailure::Case::noEmail);
    return AccountAnswer{*cleanEmail, AccountText::name(name), AccountPictureRules::accepted(picture)};
}

namespace AccountLookup {

AccountResult withoutToken(AccountResult result, const QString& accessToken)
{
    // Every string contains the empty string, so without this return an empty token would turn
    // each answer into unreadable.
    if (accessToken.isEmpty())
        return result;
    const auto holds = [&accessToken](const std::optional<QString>& text) {
        return text && text->contains(accessToken);
    };
    if (const auto* answer = std::get_if<AccountAnswer>(&result)) {
        if (answer->email.contains(accessToken) || holds(answer->name) || holds(answer->picture))
            return AccountFailure(AccountFailure::Case::unreadable);
        return result;
    }
    // The variant has just two alternatives, so a result that is not an answer holds a failure and
    // get cannot throw.
    const auto& failure = std::get<AccountFailure>(result);
    if (failure.kind() == AccountFailure::Case::denied && failure.reason().contains(accessToken))
        return AccountFailure::denied(u"other"_s);
    return result;
}

// The coroutine keeps its own copies of provider, token and endpoints across suspensions, but only
// a reference to http, which therefore has to outlive the returned task.
QCoro::Task<AccountResult> ask(AccountHTTP& http, AccountProvider provider, RemoteToken token,
                               AccountEndpoints endpoints, std::function<void(const QString&)> report,
                               CancelToken cancel)
{
    const std::vector<AccountRequest> requests = provider.requests(token, endpoints);
    if (requests.empty())
        co_return AccountFailure(AccountFailure::Case::unreadable);
    const std::size_t n = requests.size();
    AccountResponse last;
    for (std::size_t i = 0; i < n; ++i) {
        try {
            last = co_await http.send(requests[i], cancel);
        } catch (const CancellationError&) {
            co_return AccountFailure(AccountFailure::Case::cancelled);
        } catch (const LockedHttpError&) {
            co_return AccountFailure(AccountFailure::Case::offline);
        }
        // An empty function must not be called. The index starts at 0, so the first of two Dropbox
        // answers is reported as way 1 of 2.
        if (report)
            report(u"the service answered with status %1, way %2 of %3"_s.arg(last.status).arg(i + 1).arg(n));
        // With two requests, a malformed answer at i = 0 moves on to the second; at i = 1 the loop
        // ends whatever came back, and a repeated 400 is then interpreted as a service error.
        if (!(provider.isMalformed(last) && i + 1 < n))
            break;
    }
    co_return withoutToken(provider.interpret(last), token.accessToken());
}

} // namespace AccountLookup

} // namespace RcloneKit
