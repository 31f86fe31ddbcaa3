#pragma once

#include "RcloneKit/Cloud/WebIdentity.h"
#include "RcloneKit/Util/SecretStore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// What loading an identity found. `unavailable` means the store could not answer now: the caller
// stays offline and asks again later, and never signs up anew, which would replace the kept identity.
struct IdentityLoad {
    enum class Answer { found, none, unavailable };
    Answer answer = Answer::none;
    std::optional<WebIdentity> identity;
};

// The storage of at most one identity. Writes never report a failure: a failed save leaves the earlier
// item (or none), and the identity lives on in memory until a later save succeeds.
class IdentityStore {
public:
    virtual ~IdentityStore() = default;
    virtual QCoro::Task<IdentityLoad> load() = 0;
    virtual QCoro::Task<void> save(WebIdentity identity) = 0;
    virtual QCoro::Task<void> remove() = 0;
};

// One item of the desktop's secret store under the service "halvane.ferrow.web-control" and the
// store's account: "this-mac" (web control), "share" (status links) or "log" (log sending).
class SecretIdentityStore final : public IdentityStore {
public:
    static constexpr const char* service = "halvane.ferrow.web-control";

    // `secrets` outlives the store.
    SecretIdentityStore(SecretStore& secrets, QString account);
    // Keeps `secrets` as long as the item: a store opened for this item alone.
    SecretIdentityStore(std::shared_ptr<SecretStore> secrets, QString account);

    const QString& account() const { return m_account; }

    // An item that cannot be read as an identity is none: the session signs up again and the next
    // save overwrites it. A store that failed counts as unavailable, since signing up against it
    // would only make an identity it cannot keep either.
    QCoro::Task<IdentityLoad> load() override;
    QCoro::Task<void> save(WebIdentity identity) override;
    QCoro::Task<void> remove() override;

private:
    std::shared_ptr<SecretStore> m_owned;
    SecretStore& m_secrets;
    QString m_account;
};

// An identity in memory, for running the sessions without the desktop's store. Copies share the one
// identity; any thread may call it.
class MemoryIdentityStore final : public IdentityStore {
public:
    explicit MemoryIdentityStore(std::optional<WebIdentity> identity = std::nullopt);

    QCoro::Task<IdentityLoad> load() override;
    QCoro::Task<void> save(WebIdentity identity) override;
    QCoro::Task<void> remove() override;

    // While false, loads answer unavailable and saves are dropped, as a locked store would.
    void setAvailable(bool available);
    std::optional<WebIdentity> current() const;

private:
    struct Box {
        std::mutex mutex;
        std::optional<WebIdentity> identity;
        bool available = true;
    };
    std::shared_ptr<Box> m_box;
};

} // namespace RcloneKit
