/*
 * Sends each body as its own POST and turns the reply into a TransportResult for the completion. A
 * refused endpoint completes at once, inside the call; otherwise the completion runs later from
 * the reply's finished signal, so the calling thread needs an event loop. Timeouts and network
 * failures take that same path.
 */
#include "VeyLogKit/NetworkTransport.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace VeyLogKit {

namespace {

constexpr int kIdleMs = 20'000;
constexpr int kAllMs = 30'000;

// Takes no cookie from any answer.
class NoCookies final : public QNetworkCookieJar {
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

} // namespace

bool NetworkTransport::isAllowed(const QUrl& endpoint)
{
    // User information in the address is refused even over https.
    if (!endpoint.isValid() || endpoint.host().isEmpty() || !endpoint.userInfo().isEmpty())
        return false;
    if (endpoint.scheme() == QStringLiteral("https"))
        return true;
    return endpoint.scheme() == QStringLiteral("http") && QHostAddress(endpoint.host()).isLoopback();
}

NetworkTransport::NetworkTransport(QUrl endpoint) : m_endpoint(std::move(endpoint)) {}

// Defined here because deleting the manager needs its complete type, which the header only
// declares.
NetworkTransport::~NetworkTransport() = default;

void NetworkTransport::post(std::string body, std::function<void(TransportResult)> completion)
{
    if (!isAllowed(m_endpoint)) {
        completion(TransportResult{});
        return;
    }
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // The manager takes ownership of the jar.
        m_network->setCookieJar(new NoCookies);
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(kIdleMs);
    QNetworkReply* reply = m_network->post(request, QByteArray::fromStdString(body));
    // The idle limit starts anew with each bit of progress, so an answer trickling in every 10 s
    // would never meet it; this timer ends it at 30 s. As the reply's child, it cannot outlive the
    // reply.
    auto* whole = new QTimer(reply);
    whole->setSingleShot(true);
    QObject::connect(whole, &QTimer::timeout, reply, &QNetworkReply::abort);
    whole->start(kAllMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        TransportResult result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means no HTTP answer came. An answer such as 503 has one, and keeps its body
        // and Retry-After.
        if (status.isValid()) {
            result.status = status.toInt();
            const QByteArray header = reply->rawHeader("Retry-After");
            if (!header.isNull())
                result.retryAfter = RetryAfter::seconds(std::string_view(header.constData(), header.size()));
            result.body = reply->readAll().toStdString();
        }
        // Deleted later, since this code runs inside the reply's own signal.
        reply->deleteLater();
        completion(std::move(result));
    });
}

} // namespace VeyLogKit
