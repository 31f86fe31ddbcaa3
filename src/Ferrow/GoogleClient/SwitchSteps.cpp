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
    std::exception_ptr failed;
    try {
        co_await RcloneKit::RemoteSetup::renameRemote(service, copy, remote, token);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed)
        co_return;
    // The name goes back to the switched remote rather than stay empty until the next launch.
    if (aside) {
        try {
            co_await RcloneKit::RemoteSetup::renameRemote(service, *aside, remote, token);
        } catch (...) {
            // The first failure is the one to tell; the record still names the copy for the next launch.
        }
    }
    std::rethrow_exception(failed);
}

} // namespace Ferrow::SwitchSteps
