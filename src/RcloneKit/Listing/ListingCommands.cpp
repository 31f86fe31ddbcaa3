#include "RcloneKit/Listing/ListingCommands.h"

#include "RcloneKit/Core/RcloneError.h"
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

QCoro::Task<std::optional<RemoteEntry>> stat(RcloneService service, RemoteLocation location,
                                             CancelToken token)
{
    const std::optional<RemoteLocation> parent = location.parent();
    if (!parent)
        throw RcloneError::unreadable(QStringLiteral("the item's facts"));
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("lsjson"), QStringLiteral("--stat"),
                              QStringLiteral("--no-mimetype"), argument};
    // Named: g++ 12 destroys a temporary twice inside a co_await expression.
    const RunOptions options{FlagSet::common, true, token};
    std::optional<ProcessResult> result;
    try {
        result = co_await service.run(command, options);
    } catch (const RcloneError& e) {
        // rclone's statuses for a folder and for a file that is not there.
        const auto* failed = e.as<RcloneError::Failed>();
        if (failed && (failed->status == 3 || failed->status == 4))
            co_return std::nullopt;
        throw;
    }
    // The one record, read as the folder's listing would read it.
    const QList<RemoteEntry> found =
        Listing::parse(QByteArray("[") + result->standardOutput + QByteArray("]"), *parent);
    if (found.isEmpty())
        co_return std::nullopt;
    co_return found.constFirst();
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
