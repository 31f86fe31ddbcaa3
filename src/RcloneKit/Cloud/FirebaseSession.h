#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Cloud/WebIdentity.h"
#include "RcloneKit/Net/WireTransport.h"
#include "RcloneKit/Util/SecureRandom.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

struct SessionWork;

// The anonymous identity of one purpose (web control, status links, log sending) at the cloud
// project, with its ID token. It signs up the first time an identity is needed, keeps the identity in
// its store, reuses a token for `life` seconds of the continuous clock (suspend counts, a changed
// system time does not), and shares one sign-up and one token exchange among all callers that need
// one at the same moment. It never retries and never forgets by itself: those are its callers'
// decisions. Lives on one thread; its operations interleave only where they wait. Nothing here is
// ever logged: every request carries a secret.
class FirebaseSession {
public:
    static constexpr double tokenLife = 3000;

    struct Options {
        double life = tokenLife;
        // Where the salt of each new identity comes from.
        SecureRandom::Source random = &SecureRandom::fill;
    };

    // `clock` outlives the session. The store is read at the first operation.
    FirebaseSession(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                    std::shared_ptr<IdentityStore> store, const ContinuousClock& clock, Options options);
    FirebaseSession(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                    std::shared_ptr<IdentityStore> store, const ContinuousClock& clock);
    // Work still waiting for the network is cancelled; whoever waits on it gets a cancellation.
    ~FirebaseSession();
    FirebaseSession(const FirebaseSession&) = delete;
    FirebaseSession& operator=(const FirebaseSession&) = delete;

    // The identity known now, without waiting: none before the store was first read.
    std::optional<WebIdentity> current() const;
    // The identity after reading the store when it was not read yet, without signing up: what
    // `current()` says once the session has started. A store that cannot answer now fails
    // `unreachable`.
    QCoro::Task<std::optional<WebIdentity>> loadIdentity(CancelToken cancel = {});

    // The identity, signing up first when there is none. A store that cannot answer now fails
    // `unreachable` without a sign-up, which would replace the identity it keeps.
    QCoro::Task<WebIdentity> ensureIdentity(CancelToken cancel = {});
    // A token younger than the session's life; signs up and exchanges as needed.
    QCoro::Task<QString> token(CancelToken cancel = {});
    // A new token from the token service, shared with every caller asking meanwhile. A caller's
    // cancellation ends only its own wait.
    QCoro::Task<QString> refresh(CancelToken cancel = {});
    // Records or clears the paired owner and saves the identity; nothing without identity.
    QCoro::Task<void> setOwner(std::optional<QString> owner);
    // Drops the identity and its token and deletes the kept identity. A sign-up or exchange still
    // under way finishes for its own callers but writes nothing into what comes after.
    QCoro::Task<void> forget();

    // The reason word of a service message: capitals and digits, runs of anything else one "_", at
    // most 40 characters ("Token has expired" → "TOKEN_HAS_EXPIRED").
    static QString reasonWord(QStringView message);

    // The failure an answer of the identity or token service means; shared with the Google-linked
    // session, which reads the same services.
    static WebAuthFailure failureOf(int status, const QByteArray& body);

private:
    friend struct SessionWork;
    struct State;
    std::shared_ptr<State> d;
};

} // namespace RcloneKit
