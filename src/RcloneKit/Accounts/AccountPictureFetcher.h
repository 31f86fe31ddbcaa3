#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Net/LockedHttp.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Downloads one account picture. Never fails: every refusal and every problem gives no bytes, and
// the caller keeps what it had.
class AccountPictureFetcher {
public:
    virtual ~AccountPictureFetcher() = default;
    virtual QCoro::Task<std::optional<QByteArray>> fetch(QString address, CancelToken cancel = {}) = 0;
};

// The picture downloads on the locked-down client: only addresses the picture rules allow, each of at
// most 10 redirects checked by the same rules and sent as a fresh GET with "Accept: image/*" alone;
// only a 200 with an image type is read, never more than the picture cap; 10 s without data and
// 20 s for a whole download. The bytes are not decoded here: callers keep only the thumbnail step's
// output.
class NetworkPictureFetcher final : public AccountPictureFetcher {
public:
    static LockedHttp::Limits defaultLimits();

    NetworkPictureFetcher();
    // Tests put a loopback fake (AllowedHosts::loopbackForTests) and short limits here.
    NetworkPictureFetcher(AllowedHosts hosts, LockedHttp::Limits limits);

    QCoro::Task<std::optional<QByteArray>> fetch(QString address, CancelToken cancel = {}) override;

private:
    LockedHttp m_http;
};

} // namespace RcloneKit
