#pragma once

#include "RcloneKit/Net/WireTransport.h"

#include <QNetworkAccessManager>
#include <chrono>

namespace RcloneKit {

// The transport on Qt's network stack: no cookies, no cache, no stored credentials; a request follows
// a redirect only within its own origin (scheme, host and port), since any of them may carry a secret.
// It lives on the thread that made it; its calls run there.
class NetworkWire final : public WireTransport {
public:
    struct Limits {
        std::chrono::milliseconds sendIdle{std::chrono::seconds(30)};
        std::chrono::milliseconds sendTotal{std::chrono::seconds(120)};
        std::chrono::milliseconds streamIdle{std::chrono::hours(24)};
        // Bounds the whole life of one stream.
        std::chrono::milliseconds streamTotal{std::chrono::hours(24 * 7)};
    };

    NetworkWire() : NetworkWire(Limits{}) {}
    explicit NetworkWire(Limits limits);
    NetworkWire(const NetworkWire&) = delete;
    NetworkWire& operator=(const NetworkWire&) = delete;
    ~NetworkWire() override;

    QCoro::Task<WireReply> send(WireRequest request, CancelToken cancel = {}) override;
    QCoro::Task<WireStream> open(WireRequest request, CancelToken cancel = {}) override;

    const Limits& limits() const { return m_limits; }

private:
    Limits m_limits;
    // Long-lived streams get their own manager, so they never hold the connections sends need.
    QNetworkAccessManager m_session;
    QNetworkAccessManager m_streamSession;
};

} // namespace RcloneKit
