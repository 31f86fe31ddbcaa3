#include "Ferrow/Window/CloudHeading.h"

#include "Ferrow/App/AppModel.h"

using namespace RcloneKit;

namespace Ferrow {

std::optional<CloudHeading> CloudHeading::of(const std::optional<RemoteLocation>& location,
                                             const std::optional<BrowserModel::StatusAccount>& status,
                                             const AppModel& app)
{
    if (status) {
        for (const Remote& remote : app.remotes()) {
            const auto identity = app.accountIdentity(remote);
            if (!identity)
                continue;
            // Only the label is lowered: the type is compared as rclone spells it.
            if (remote.type + u':' + identity->label.toLower() == status->id)
                return CloudHeading{status->title, remote, status->title};
        }
        return std::nullopt;
    }
    if (!location || location->remote.isEmpty())
        return std::nullopt;
    for (const Remote& remote : app.remotes()) {
        if (remote.name != location->remote)
            continue;
        if (const auto identity = app.accountIdentity(remote))
            return CloudHeading{identity->label, remote, identity->label + u'\n' + remote.label()};
        return CloudHeading{remote.label(), remote, remote.label()};
    }
    // The remote left the list (rclone.conf read again): the panel still says where it is.
    const QString label = app.label(location->remote);
    return CloudHeading{label, Remote{location->remote, QString(), std::nullopt}, label};
}

} // namespace Ferrow
