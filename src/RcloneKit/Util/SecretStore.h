#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <utility>

namespace RcloneKit {

// What a secret-store read found. A store that cannot answer now (locked and the unlock dismissed, no
// service, no session bus) says so instead of "not found", so that a caller waits and retries
// rather than making a new identity or client that would replace the one kept there.
struct SecretLookup {
    enum class Answer { found, notFound, unavailable, failed };
    Answer answer = Answer::notFound;
    // The secret, when found.
    QByteArray secret;
};

// The desktop's store of secrets: one secret per service and account, readable only by this user.
// Every call may wait (for the store, or for the user to unlock it); none is ever answered from a
// plain-text file instead.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<SecretLookup> lookup(QString service, QString account) = 0;
    // Replaces any secret kept under the service and account; false when it was not kept.
    virtual QCoro::Task<bool> store(QString service, QString account, QByteArray secret) = 0;
    // True when nothing is kept under the service and account any more.
    virtual QCoro::Task<bool> remove(QString service, QString account) = 0;
};

// Secrets in memory, for tests, the self-test and the snapshots: a run that is not a real launch
// touches no real store. Any thread may call it.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<SecretLookup> lookup(QString service, QString account) override;
    QCoro::Task<bool> store(QString service, QString account, QByteArray secret) override;
    QCoro::Task<bool> remove(QString service, QString account) override;

    // Every later call answers as a store that cannot be reached (unavailable) or that fails.
    enum class Health { working, unavailable, failing };
    void setHealth(Health health);
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    Health m_health = Health::working;
    QHash<std::pair<QString, QString>, QByteArray> m_secrets;
};

} // namespace RcloneKit
