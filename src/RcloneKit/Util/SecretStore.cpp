/*
 * Keeps secrets in a hash keyed by service and account, behind the same coroutine interface as any
 * other store. One mutex guards both the hash and the health setting, and lookup, store and remove
 * check the health before they touch the hash.
 */
#include "RcloneKit/Util/SecretStore.h"

namespace RcloneKit {

QCoro::Task<SecretLookup> MemorySecretStore::lookup(QString service, QString account)
{
    // Held until the coroutine ends. There is no co_await under it, and adding one could resume on
    // another thread, which must not unlock this mutex.
    std::lock_guard lock(m_mutex);
    switch (m_health) {
    case Health::unavailable:
        co_return SecretLookup{SecretLookup::Answer::unavailable, {}};
    case Health::failing:
        co_return SecretLookup{SecretLookup::Answer::failed, {}};
    case Health::working:
        break;
    }
    const auto it = m_secrets.constFind({service, account});
    if (it == m_secrets.constEnd())
        co_return SecretLookup{SecretLookup::Answer::notFound, {}};
    co_return SecretLookup{SecretLookup::Answer::found, *it};
}

QCoro::Task<bool> MemorySecretStore::store(QString service, QString account, QByteArray secret)
{
    std::lock_guard lock(m_mutex);
    if (m_health != Health::working)
        co_return false;
    m_secrets.insert({service, account}, secret);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::remove(QString service, QString account)
{
    std::lock_guard lock(m_mutex);
    if (m_health != Health::working)
        co_return false;
    // Removing a pair that was never kept also answers true.
    m_secrets.remove({service, account});
    co_return true;
}

void MemorySecretStore::setHealth(Health health)
{
    std::lock_guard lock(m_mutex);
    // The secrets stay through a change of health, so they are found again once it is back to
    // working.
    m_health = health;
}

std::size_t MemorySecretStore::size() const
{
    std::lock_guard lock(m_mutex);
    return std::size_t(m_secrets.size());
}

} // namespace RcloneKit
