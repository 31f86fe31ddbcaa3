/*
 * Keeps one identity behind two interchangeable backends: one turns it to and from the text of a
 * secret store item, the other holds it in memory. Loads translate the backend's answer into
 * found, none or unavailable, so a caller can tell an absent identity from a store that cannot
 * answer. The in-memory variant keeps its state in one mutex-guarded box, which its copies share.
 */
#include "RcloneKit/Cloud/IdentityStore.h"

namespace RcloneKit {

SecretIdentityStore::SecretIdentityStore(SecretStore& secrets, QString account)
    : m_secrets(secrets), m_account(std::move(account))
{}

// `secrets` must not be null, since it is dereferenced here. The reference binds through
// `m_owned`, which is declared first and so already holds the store; the moved-from parameter is
// empty by then.
SecretIdentityStore::SecretIdentityStore(std::shared_ptr<SecretStore> secrets, QString account)
    : m_owned(std::move(secrets)), m_secrets(*m_owned), m_account(std::move(account))
{}

QCoro::Task<IdentityLoad> SecretIdentityStore::load()
{
    const SecretLookup found = co_await m_secrets.lookup(QString::fromLatin1(service), m_account);
    switch (found.answer) {
    case SecretLookup::Answer::found:
        if (auto identity = WebIdentity::fromStored(found.secret))
            co_return IdentityLoad{IdentityLoad::Answer::found, std::move(identity)};
        co_return IdentityLoad{IdentityLoad::Answer::none, std::nullopt};
    case SecretLookup::Answer::notFound:
        co_return IdentityLoad{IdentityLoad::Answer::none, std::nullopt};
    case SecretLookup::Answer::unavailable:
    case SecretLookup::Answer::failed:
        break;
    }
    co_return IdentityLoad{IdentityLoad::Answer::unavailable, std::nullopt};
}

QCoro::Task<void> SecretIdentityStore::save(WebIdentity identity)
{
    co_await m_secrets.store(QString::fromLatin1(service), m_account, identity.stored());
}

QCoro::Task<void> SecretIdentityStore::remove()
{
    co_await m_secrets.remove(QString::fromLatin1(service), m_account);
}

MemoryIdentityStore::MemoryIdentityStore(std::optional<WebIdentity> identity) : m_box(std::make_shared<Box>())
{
    m_box->identity = std::move(identity);
}

QCoro::Task<IdentityLoad> MemoryIdentityStore::load()
{
    // No co_await follows while the lock is held, so the coroutine cannot suspend with the mutex
    // locked.
    std::lock_guard lock(m_box->mutex);
    if (!m_box->available)
        co_return IdentityLoad{IdentityLoad::Answer::unavailable, std::nullopt};
    if (!m_box->identity)
        co_return IdentityLoad{IdentityLoad::Answer::none, std::nullopt};
    co_return IdentityLoad{IdentityLoad::Answer::found, m_box->identity};
}

QCoro::Task<void> MemoryIdentityStore::save(WebIdentity identity)
{
    std::lock_guard lock(m_box->mutex);
    if (m_box->available)
        m_box->identity = std::move(identity);
    co_return;
}

QCoro::Task<void> MemoryIdentityStore::remove()
{
    std::lock_guard lock(m_box->mutex);
    if (m_box->available)
        m_box->identity.reset();
    co_return;
}

void MemoryIdentityStore::setAvailable(bool available)
{
    std::lock_guard lock(m_box->mutex);
    m_box->available = available;
}

std::optional<WebIdentity> MemoryIdentityStore::current() const
{
    std::lock_guard lock(m_box->mutex);
    // Availability is not asked here: after setAvailable(false) this still gives the held
    // identity, while load() answers unavailable.
    return m_box->identity;
}

} // namespace RcloneKit
