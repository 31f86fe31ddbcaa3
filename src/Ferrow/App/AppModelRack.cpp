// What the rack of remotes reads of the root model: its plan's input, the scope of Drive remotes,
// each remote's sign-in state.

#include "Ferrow/App/AppModel.h"

#include "Ferrow/Services/Terminal.h"
#include "RcloneKit/Remotes/FactsOf.h"

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

QSet<QString> AppModel::limitedTypes() const
{
    return {u"drive"_s};
}

RackPlan::Input AppModel::rackInput() const
{
    return {serviceGroups(),
            limitedTypes(),
            facts(),
            m_settings->driveDailyLimitGB(),
            m_settings->accountNames(),
            m_settings->detectedAccounts()};
}

std::optional<QString> AppModel::scope(const Remote& remote) const
{
    return RemoteDirectory::scope(remote, factsOf(facts(), remote.name));
}

SignIn AppModel::signIn(const Remote& remote) const
{
    return m_accounts->signIn(remote);
}

std::optional<AccountIdentity> AppModel::accountIdentity(const Remote& remote) const
{
    return RemoteDirectory::accountIdentity(remote, factsOf(facts(), remote.name), m_settings->accountNames(),
                                            m_settings->detectedAccounts());
}

QString AppModel::label(const QString& remote) const
{
    for (const Remote& known : remotes())
        if (known.name == remote)
            return known.label();
    return remote;
}

bool AppModel::signInAgain(const QString& remote)
{
    if (!m_install)
        return false;
    QString type;
    for (const Remote& known : remotes())
        if (known.name == remote)
            type = known.type;
    const QString config = m_settings->configPath().value_or(QString());
    const std::optional<QString> configPath =
        config.isEmpty() ? std::nullopt : std::optional<QString>(config);
    if (!Terminal::open(Terminal::reconnectScript(m_install->url, configPath, remote, type),
                        QStringLiteral("rclone-sign-in.command")))
        return false;
    m_accounts->watchForNewSignIn();
    return true;
}

} // namespace Ferrow
