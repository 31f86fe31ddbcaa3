/*
 * Downloads an account picture from an allowed host and gives its bytes, or nothing. The address
 * is checked before a request is built, and the reply must be a whole image to count.
 */
#include "RcloneKit/Accounts/AccountPictureFetcher.h"
#include "RcloneKit/Accounts/AccountPictureRules.h"

namespace RcloneKit {

LockedHttp::Limits NetworkPictureFetcher::defaultLimits()
{
    LockedHttp::Limits limits;
    limits.idle = std::chrono::seconds(10);
    limits.total = std::chrono::seconds(20);
    // Redirects may be followed here, unlike for account requests; the request built below carries
    // no token.
    limits.maxRedirects = 10;
    limits.maxBody = AccountPictureRules::maxBytes;
    return limits;
}

NetworkPictureFetcher::NetworkPictureFetcher()
    : NetworkPictureFetcher(AccountPictureRules::hostRule(), defaultLimits())
{}

NetworkPictureFetcher::NetworkPictureFetcher(AllowedHosts hosts, LockedHttp::Limits limits)
    : m_http(std::move(hosts), limits)
{}

namespace {

// The type is compared trimmed and lower-cased, so "Image/PNG" passes; a 206 with an image type
// does not.
bool isImage(const LockedHead& head)
{
    return head.status == 200 && head.contentType.trimmed().toLower().startsWith("image/");
}

} // namespace

QCoro::Task<std::optional<QByteArray>> NetworkPictureFetcher::fetch(QString address, CancelToken cancel)
{
    if (!m_http.hosts().allows(address))
        co_return std::nullopt;
    LockedRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = QUrl(address, QUrl::StrictMode);
    request.headers.append(qMakePair(QByteArrayLiteral("Accept"), QByteArrayLiteral("image/*")));
    std::optional<QByteArray> out;
    // HTTP errors and cancellation both leave the result empty, so a caller cannot tell them
    // apart. Other exceptions pass through.
    try {
        const LockedReply reply = co_await m_http.send(std::move(request), &isImage, cancel);
        if (reply.bodyState == LockedReply::Body::whole && isImage({reply.status, reply.contentType, {}}))
            out = reply.body;
    } catch (const LockedHttpError&) {
    } catch (const CancellationError&) {
    }
    co_return out;
}

} // namespace RcloneKit
