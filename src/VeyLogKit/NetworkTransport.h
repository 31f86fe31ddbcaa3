#pragma once

// The intake transport over Qt Network: one POST of JSON per request, no cookies, no cache, no
// redirects followed, 20 s without progress or 30 s in all. The result carries the status, the body and
// Retry-After only: the network error itself is never passed on, so no address or error text can reach
// a record or a log. Lives on the recorder's thread (its network objects are made on first use there).

#include "VeyLogKit/Sending.h"

#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace VeyLogKit {

class NetworkTransport final : public LogTransport {
public:
    // An address the transport may send to: https, or http to this computer's loopback (a stand-in).
    static bool isAllowed(const QUrl& endpoint);

    explicit NetworkTransport(QUrl endpoint);
    ~NetworkTransport() override;

    void post(std::string body, std::function<void(TransportResult)> completion) override;

private:
    QUrl m_endpoint;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace VeyLogKit
