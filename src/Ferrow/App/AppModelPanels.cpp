// What the browser panels ask of the root model about transfers. The root model holds no transfer
// queue yet: downloads and deletions from a panel queue nothing, no room is checked and nothing
// lands anywhere.

#include "Ferrow/App/AppModel.h"

namespace Ferrow {

using namespace RcloneKit;

TransferQueue* AppModel::transferQueue() const
{
    return nullptr;
}

void AppModel::copyKeepingWhatIsThere(const QList<JobPlan>& plans)
{
    Q_UNUSED(plans);
}

std::optional<QString> AppModel::whyNotDownload(const QList<RemoteEntry>& entries,
                                                const QString& folder) const
{
    Q_UNUSED(entries);
    Q_UNUSED(folder);
    return std::nullopt;
}

QList<RemoteLocation> AppModel::landingNow() const
{
    return {};
}

} // namespace Ferrow
