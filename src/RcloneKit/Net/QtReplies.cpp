#include "RcloneKit/Net/QtReplies.h"

namespace RcloneKit::QtReplies {

int statusOf(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

bool isHttpAnswer(QNetworkReply::NetworkError error, int status)
{
    if (error == QNetworkReply::NoError)
        return true;
    if (status <= 0)
        return false;
    const int code = error;
    // Qt files a 407 under its proxy errors even when the server itself sent it.
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499) ||
           (error == QNetworkReply::ProxyAuthenticationRequiredError && status == 407);
}

bool cutShort(const QNetworkReply& reply, qint64 received)
{
    // These answers state a length but carry no body.
    const int status = statusOf(reply);
    if (reply.operation() == QNetworkAccessManager::HeadOperation || status == 204 || status == 304 ||
        (status >= 100 && status < 200))
        return false;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false; // the stated length is of the compressed body
    bool ok = false;
    const qint64 stated = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && received < stated;
}

void wakeLater(AsyncEvent& event)
{
    QMetaObject::invokeMethod(
        &event, [&event] { event.set(); }, Qt::QueuedConnection);
}

} // namespace RcloneKit::QtReplies
