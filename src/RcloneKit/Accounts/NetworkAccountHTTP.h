#pragma once

#include "RcloneKit/Accounts/AccountLookup.h"
#include "RcloneKit/Net/LockedHttp.h"

namespace RcloneKit {

// The account requests on the locked-down client: https to the two API hosts only, no redirect
// followed (a 3xx comes back as the answer), no cookies, cache or stored credentials, 15 s without
// data and 25 s for the whole exchange. An answer longer than the body cap comes back with no body,
// so it reads as unreadable rather than as half an answer.
class NetworkAccountHTTP final : public AccountHTTP {
public:
    // The two API hosts, exactly.
    static AllowedHosts allowedHosts();
    static LockedHttp::Limits defaultLimits();

    NetworkAccountHTTP() : NetworkAccountHTTP(allowedHosts(), defaultLimits()) {}
    // Tests put a loopback fake (AllowedHosts::loopbackForTests) and short limits here.
    NetworkAccountHTTP(AllowedHosts hosts, LockedHttp::Limits limits);

    QCoro::Task<AccountResponse> send(AccountRequest request, CancelToken cancel = {}) override;

private:
    LockedHttp m_http;
};

} // namespace RcloneKit
