#include "Ferrow/GoogleClient/SwitchSteps.h"

#include "RcloneKit/GoogleClient/ClientSwitchCommands.h"
#include "RcloneKit/Setup/RemoteSetup.h"

namespace Ferrow::SwitchSteps {

std::optional<QString> freeCopyName(const std::function<QString()>& letters,
                                    const std::function<bool(const QString&)>& taken)
{
    for (int i = 0; i < kNameTries; ++i) {
        const QString candidate = RcloneKit::ClientSwitchCommands::backupName(letters());
        if (!taken(candidate))
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<void> giveBack(RcloneKit::RcloneService service, QString remote, QString copy,
                           std::optional<QString> aside, RcloneKit::CancelToken token,
                           std::function<void(const QString&)> reached)
{
    if (aside) {
        co_await RcloneKit::RemoteSetup::moveAside(service, remote, *aside, token);
        if (reached)
            reached(QStringLiteral("aside"));
    }
    co_await RcloneKit::RemoteSetup::renameRemote(service, copy, remote, token);
}

} // namespace Ferrow::SwitchSteps
