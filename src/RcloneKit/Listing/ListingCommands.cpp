#include "RcloneKit/Listing/ListingCommands.h"

#include "RcloneKit/Listing/FolderSize.h"
#include "RcloneKit/Listing/Listing.h"

namespace RcloneKit::ListingCommands {

QCoro::Task<QList<RemoteEntry>> list(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("lsjson"), argument, QStringLiteral("--no-mimetype")};
    // The answer is read while rclone still writes it, so little is left to read when it ends.
    auto reader = std::make_shared<Listing::StreamReader>(location);
    RunOptions options{FlagSet::common, false, token};
    options.output = [reader](QByteArray bytes) { reader->feed(std::move(bytes)); };
    co_await service.run(command, options);
    QList<RemoteEntry> entries = co_await reader->finish();
    co_return entries;
}

QCoro::Task<qint64> folderSize(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("size"), argument, QStringLiteral("--json"),
                              QStringLiteral("--fast-list")};
    const RunOptions options{FlagSet::common, false, token};
    const ProcessResult result = co_await service.run(command, options);
    co_return FolderSize::parse(result.standardOutput);
}

} // namespace RcloneKit::ListingCommands
