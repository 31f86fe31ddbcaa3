#pragma once

#include "RcloneKit/Setup/GoogleClient.h"
#include "RcloneKit/Util/SecretStore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// What loading the own client found. A keyring that cannot answer now (locked and the unlock
// dismissed, no Secret Service, no session bus) is `unavailable`, never "no client": Drive remotes
// would otherwise be set up with rclone's shared client without the user knowing.
struct GoogleClientLoad {
    enum class Answer { found, none, unavailable };
    Answer answer = Answer::none;
    std::optional<GoogleClient> client;

    bool operator==(const GoogleClientLoad&) const = default;

    // What the settings show while the keyring is unavailable, beside Try again.
    static QString unavailableWords();
};

// Where the user's own Google client is kept between launches.
class GoogleClientStore {
public:
    virtual ~GoogleClientStore() = default;
    virtual QCoro::Task<GoogleClientLoad> load() = 0;
    // True when the client is now kept.
    virtual QCoro::Task<bool> save(GoogleClient client) = 0;
    // True when no client is kept any more.
    virtual QCoro::Task<bool> remove() = 0;
};

// One item of the desktop's secret store under the service "halvane.ferrow.google-client"; the live
// application uses the account "client". Nothing falls back to a file in the clear.
class KeyringGoogleClientStore final : public GoogleClientStore {
public:
    static constexpr const char* service = "halvane.ferrow.google-client";

    // `secrets` outlives the store.
    KeyringGoogleClientStore(SecretStore& secrets, QString account);
    // The store keeps `secrets` for its own life.
    KeyringGoogleClientStore(std::shared_ptr<SecretStore> secrets, QString account);

    const QString& account() const { return m_account; }

    // An item that does not read as a client is none: the next save replaces it. A store that failed
    // counts as unavailable.
    QCoro::Task<GoogleClientLoad> load() override;
    QCoro::Task<bool> save(GoogleClient client) override;
    QCoro::Task<bool> remove() override;

private:
    std::shared_ptr<SecretStore> m_owned;
    SecretStore& m_secrets;
    QString m_account;
};

// The client in memory, for runs that touch no keyring (tests, the self-test, the snapshots). Any
// thread may call it.
class MemoryGoogleClientStore final : public GoogleClientStore {
public:
    explicit MemoryGoogleClientStore(std::optional<GoogleClient> client = std::nullopt);

    QCoro::Task<GoogleClientLoad> load() override;
    QCoro::Task<bool> save(GoogleClient client) override;
    QCoro::Task<bool> remove() override;

    std::optional<GoogleClient> current() const;

private:
    mutable std::mutex m_mutex;
    std::optional<GoogleClient> m_client;
};

} // namespace RcloneKit
