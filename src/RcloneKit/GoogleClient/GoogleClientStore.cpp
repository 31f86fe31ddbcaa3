#include "RcloneKit/GoogleClient/GoogleClientStore.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString GoogleClientLoad::unavailableWords()
{
    return u"Your client ID is in a keyring that is locked or unavailable"_s;
}

KeyringGoogleClientStore::KeyringGoogleClientStore(SecretStore& secrets, QString account)
    : m_secrets(secrets), m_account(std::move(account))
{}

KeyringGoogleClientStore::KeyringGoogleClientStore(std::shared_ptr<SecretStore> secrets, QString account)
    : m_owned(std::move(secrets)), m_secrets(*m_owned), m_account(std::move(account))
{}

QCoro::Task<GoogleClientLoad> KeyringGoogleClientStore::load()
{
    const SecretLookup found = co_await m_secrets.lookup(QString::fromLatin1(service), m_account);
    switch (found.answer) {
    case SecretLookup::Answer::found:
        if (auto client = GoogleClient::fromStored(found.secret))
            co_return GoogleClientLoad{GoogleClientLoad::Answer::found, std::move(client)};
        co_return GoogleClientLoad{};
    case SecretLookup::Answer::notFound:
        co_return GoogleClientLoad{};
    case SecretLookup::Answer::unavailable:
    case SecretLookup::Answer::failed:
        break;
    }
    co_return GoogleClientLoad{GoogleClientLoad::Answer::unavailable, std::nullopt};
}

QCoro::Task<bool> KeyringGoogleClientStore::save(GoogleClient client)
{
    const QString name = QString::fromLatin1(service);
    const QByteArray stored = client.toStored();
    co_return co_await m_secrets.store(name, m_account, stored);
}

QCoro::Task<bool> KeyringGoogleClientStore::remove()
{
    const QString name = QString::fromLatin1(service);
    co_return co_await m_secrets.remove(name, m_account);
}

MemoryGoogleClientStore::MemoryGoogleClientStore(std::optional<GoogleClient> client)
    : m_client(std::move(client))
{}

QCoro::Task<GoogleClientLoad> MemoryGoogleClientStore::load()
{
    std::optional<GoogleClient> client = current();
    if (!client)
        co_return GoogleClientLoad{};
    co_return GoogleClientLoad{GoogleClientLoad::Answer::found, std::move(client)};
}

QCoro::Task<bool> MemoryGoogleClientStore::save(GoogleClient client)
{
    {
        const std::lock_guard lock(m_mutex);
        m_client = std::move(client);
    }
    co_return true;
}

QCoro::Task<bool> MemoryGoogleClientStore::remove()
{
    {
        const std::lock_guard lock(m_mutex);
        m_client.reset();
    }
    co_return true;
}

std::optional<GoogleClient> MemoryGoogleClientStore::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_client;
}

} // namespace RcloneKit
