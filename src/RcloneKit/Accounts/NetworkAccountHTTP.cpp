/*
 * Sends one account request through LockedHttp, with the access token as a bearer header, and
 * hands back the status and body. The constructor forces redirects off before the limits reach the
 * client, so limits passed in by a caller cannot turn them on.
 */
#include "RcloneKit/Accounts/NetworkAccountHTTP.h"

#include "RcloneKit/Accounts/AccountHosts.h"

namespace RcloneKit {

AllowedHosts NetworkAccountHTTP::allowedHosts()
{
    return AllowedHosts({AccountHosts::googleApi(), AccountHosts::dropboxApi()}, AllowedHosts::Depth::exact);
}

LockedHttp::Limits NetworkAccountHTTP::defaultLimits()
{
    LockedHttp::Limits limits;
    limits.idle = std::chrono::seconds(15);
    limits.total = std::chrono::seconds(25);
    limits.maxRedirects = 0;
    return limits;
}

namespace {

// A redirect would carry the token's request elsewhere; none is ever followed, whatever the limits.
LockedHttp::Limits withoutRedirects(LockedHttp::Limits limits)
{
    limits.maxRedirects = 0;
    return limits;
}

} // namespace

NetworkAccountHTTP::NetworkAccountHTTP(AllowedHosts hosts, LockedHttp::Limits limits)
    : m_http(std::move(hosts), withoutRedirects(limits))
{}

QCoro::Task<AccountResponse> NetworkAccountHTTP::send(AccountRequest request, CancelToken cancel)
{
    LockedRequest out{request.method().toUtf8(), request.url(), {}, request.body()};
    out.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + request.bearer().toUtf8()));
    out.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    if (request.contentType())
        out.headers.append(qMakePair(QByteArray("Content-Type"), request.contentType()->toUtf8()));
    // The request and cancel token are taken by value, so they live in the coroutine while it is
    // suspended here. No head check is passed, unlike in the picture fetcher.
    LockedReply reply = co_await m_http.send(std::move(out), {}, cancel);
    // Only the body is dropped; the status is kept, so a 401 with an incomplete body still arrives
    // as a 401.
    if (reply.bodyState != LockedReply::Body::whole)
        reply.body.clear();
    co_return AccountResponse{reply.status, std::move(reply.body)};
}

} // namespace RcloneKit
