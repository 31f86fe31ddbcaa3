#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Cloud/WebIdentity.h"
#include "RcloneKit/Net/WireTransport.h"
#include "RcloneKit/Util/SecretStore.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The cloud identity linked to the Google account the user signed in with in the account corner. No
// printing: the refresh token is a secret.
struct CornerIdentity {
    QString uid;
    QString refreshToken;
    // Lower case; never empty after a sign-in.
    QString email;
    // May be empty.
    QString name;
    // The address of the account's picture, as the identity service gave it.
    std::optional<QString> picture;

    friend bool operator==(const CornerIdentity&, const CornerIdentity&) = default;

    // The kept form: a JSON object with "uid", "refreshToken", "email", "name" and, when there is one,
    // "picture". The ID token is never part of it.
    QByteArray stored() const;
    // None unless the four texts are there; a "picture" that is not a text (null) is no picture.
    static std::optional<CornerIdentity> fromStored(QByteArrayView bytes);
};

// What loading the corner's identity found; `unavailable` as for the anonymous identities: the store
// cannot answer now, which is not the same as keeping nothing.
struct CornerLoad {
    IdentityLoad::Answer answer = IdentityLoad::Answer::none;
    std::optional<CornerIdentity> identity;
};

// The storage of at most one corner identity. Writes never report a failure.
class CornerStore {
public:
    virtual ~CornerStore() = default;
    virtual QCoro::Task<CornerLoad> load() = 0;
    virtual QCoro::Task<void> save(CornerIdentity identity) = 0;
    virtual QCoro::Task<void> remove() = 0;
};

// One item of the desktop's secret store under the service "halvane.ferrow.account"; the launch uses
// the account "google".
class SecretCornerStore final : public CornerStore {
public:
    static constexpr const char* service = "halvane.ferrow.account";
    static constexpr const char* googleAccount = "google";

    // `secrets` outlives the store.
    SecretCornerStore(SecretStore& secrets, QString account);

    QCoro::Task<CornerLoad> load() override;
    QCoro::Task<void> save(CornerIdentity identity) override;
    QCoro::Task<void> remove() override;

private:
    SecretStore& m_secrets;
    QString m_account;
};

// The identity in memory, for tests, the self-test and the snapshots. Copies share the one identity;
// any thread may call it.
class MemoryCornerStore final : public CornerStore {
public:
    explicit MemoryCornerStore(std::optional<CornerIdentity> identity = std::nullopt);

    QCoro::Task<CornerLoad> load() override;
    QCoro::Task<void> save(CornerIdentity identity) override;
    QCoro::Task<void> remove() override;

    // While false, loads answer unavailable and writes are dropped, as a locked store would.
    void setAvailable(bool available);
    std::optional<CornerIdentity> current() const;

private:
    struct Box {
        mutable std::mutex mutex;
        std::optional<CornerIdentity> identity;
        bool available = true;
    };
    std::shared_ptr<Box> m_box;
};

struct CornerWork;

// The Google-linked identity of the account corner: it trades the Google ID token of a sign-in for an
// identity at the cloud project, keeps that identity in its store and hands out its ID token, reused
// for `life` seconds of the continuous clock and renewed once for every caller that needs it at the
// same moment. It never signs up by itself: without a Google sign-in it has no identity. Lives on one
// thread; its operations interleave only where they wait. Nothing here is ever logged.
class CornerSession {
public:
    static constexpr double tokenLife = 3000;

    // `clock` outlives the session. The store is read at the first operation.
    CornerSession(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                  std::shared_ptr<CornerStore> store, const ContinuousClock& clock, double life = tokenLife);
    // Work still waiting for the network is cancelled; whoever waits on it gets a cancellation.
    ~CornerSession();
    CornerSession(const CornerSession&) = delete;
    CornerSession& operator=(const CornerSession&) = delete;

    // The identity known now, without waiting: none before the store was first read.
    std::optional<CornerIdentity> current() const;
    // The identity after reading the store when it was not read yet. A store that cannot answer now
    // fails `unreachable`.
    QCoro::Task<std::optional<CornerIdentity>> loadIdentity(CancelToken cancel = {});

    // Signs in at the identity service with the Google ID token of a loopback sign-in; the new
    // identity replaces any earlier one and is kept. A sign-out or a newer sign-in that comes while
    // this one waits wins: this one then ends in a cancellation and changes nothing.
    QCoro::Task<CornerIdentity> signIn(QString googleIDToken, CancelToken cancel = {});
    // A current ID token of the identity; `signedOut` without one (and without a request).
    QCoro::Task<QString> token(CancelToken cancel = {});
    // Forgets the identity and its token and deletes the kept identity. A renewal still under way
    // ends for its own callers but writes nothing into what comes after.
    QCoro::Task<void> signOut();

    // The identity service's provider id for Google sign-in.
    static constexpr const char* googleProvider = "google.com";

private:
    friend struct CornerWork;
    struct State;
    std::shared_ptr<State> d;
};

} // namespace RcloneKit
