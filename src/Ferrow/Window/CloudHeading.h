#pragma once

#include "Ferrow/Browser/BrowserModel.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QString>
#include <optional>

namespace Ferrow {

class AppModel;

// The remote panel's title: the account a remote signs in as when it is known, else the remote's own
// label, and an account's title while its status page is open; `remote` chooses the logo.
struct CloudHeading {
    QString title;
    RcloneKit::Remote remote;
    QString tip;

    // None when there is nothing to title: no page and no place, or a page of an account no remote
    // has.
    static std::optional<CloudHeading> of(const std::optional<RcloneKit::RemoteLocation>& location,
                                          const std::optional<BrowserModel::StatusAccount>& status,
                                          const AppModel& app);

    bool operator==(const CloudHeading&) const = default;
};

} // namespace Ferrow
