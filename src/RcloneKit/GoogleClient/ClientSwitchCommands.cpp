#include "RcloneKit/GoogleClient/ClientSwitchCommands.h"

#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"

using namespace Qt::StringLiterals;

namespace RcloneKit::ClientSwitchCommands {

QString backupName(const QString& letters)
{
    return SetupCommands::backupPrefix() + letters;
}

QStringList switchClient(const QString& name, const GoogleClient& client)
{
    return {u"config"_s, u"update"_s, name, u"client_id="_s + client.id};
}

QStringList switchArguments(const RcloneService& service, const QString& name, const GoogleClient& client)
{
    return RemoteSetup::withConfiguration(service, switchClient(name, client));
}

QCoro::Task<std::unique_ptr<SignInRun>> startClientSwitch(RcloneService service, QString name,
                                                          GoogleClient client)
{
    const QStringList existing = co_await RemoteSetup::names(service);
    if (!existing.contains(name))
        throw RemoteSetupFailure(RemoteSetupFailure::Case::notThere);
    // Checked before the menu writes anything: a client read back unchecked from the keyring must
    // not leave half of itself in the section.
    QStringList words = switchClient(name, client);
    words << u"client_secret="_s + client.secret;
    SetupCommands::refuseUnsafe(words);
    const CancelToken none;
    const MenuTimings paced;
    co_await RemoteSetup::writeClient(service, name, client, none, paced);
    const QStringList arguments = switchArguments(service, name, client);
    std::unique_ptr<SignInRun> run = co_await RemoteSetup::launchSignIn(service, arguments);
    co_return run;
}

} // namespace RcloneKit::ClientSwitchCommands
