#include "RcloneKit/Listing/ListingCommands.h"

#include "RcloneKit/Listing/FolderSize.h"
#include "RcloneKit/Listing/Listing.h"

namespace RcloneKit::ListingCommands {

QCoro::Task<QList<RemoteEntry>> list(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("lsjson"), argument, QStringLiteral("--no-mimetype")};
    const ProcessResult result = co_await service.run(command, RunOptions{FlagSet::common, false, token});
    QList<RemoteEntry> entries = co_await Listing::parseOffMain(result.standardOutput, location);
    co_return entries;
}

QCoro::Task<qint64> folderSize(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("size"), argument, QStringLiteral("--json"),
                              QStringLiteral("--fast-list")};
    const ProcessResult result = co_await service.run(command, RunOptions{FlagSet::common, false, token});
    co_return FolderSize::parse(result.standardOutput);
}

} // namespace RcloneKit::ListingCommands
