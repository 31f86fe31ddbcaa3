#include "RcloneKit/Listing/ListingCommands.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Listing/FolderSize.h"
#include "RcloneKit/Listing/Listing.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace RcloneKit::ListingCommands {

namespace {

// These runs only read, so one nobody waits for any more is interrupted at once rather than let
// finish: a listing stuck in a name lookup would otherwise run on for a minute, past the quit.
RunOptions reading(bool exact, CancelToken token)
{
    RunOptions options{FlagSet::common, exact, std::move(token)};
    options.letFinish = false;
    return options;
}

} // namespace

QCoro::Task<QList<RemoteEntry>> list(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("lsjson"), argument, QStringLiteral("--no-mimetype")};
    // The answer is read while rclone still writes it, so little is left to read when it ends.
    auto reader = std::make_shared<Listing::StreamReader>(location);
    RunOptions options = reading(false, token);
    options.output = [reader](QByteArray bytes) { reader->feed(std::move(bytes)); };
    co_await service.run(command, options);
    QList<RemoteEntry> entries = co_await reader->finish();
    co_return entries;
}

namespace {

// rclone's record of a folder it was asked about names nothing (its path and name are empty).
bool isFolderItself(const QByteArray& record)
{
    const QJsonObject object = QJsonDocument::fromJson(record).object();
    return object.value(QLatin1String("IsDir")).toBool() &&
           object.value(QLatin1String("Name")).toString().isEmpty();
}

// The folder at `location`, spelt as its parent's listing spells it: on a remote that ignores letter
// case that may be another spelling than the one asked for. A folder the listing misses keeps the
// asked name.
QCoro::Task<RemoteEntry> folderAt(RcloneService service, RemoteLocation location, RemoteLocation parent,
                                  CancelToken token)
{
    const QString argument = RcloneService::operand(parent.argument());
    const QStringList command{QStringLiteral("lsjson"), QStringLiteral("--dirs-only"),
                              QStringLiteral("--no-mimetype"), QStringLiteral("--no-modtime"), argument};
    const RunOptions options = reading(true, token);
    const ProcessResult result = co_await service.run(command, options);
    const QList<RemoteEntry> folders = Listing::parse(result.standardOutput, parent);
    const QString asked = location.name();
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const RemoteEntry& folder : folders)
            if (folder.name().compare(asked, cs) == 0)
                co_return folder;
    RemoteEntry entry;
    entry.location = location;
    entry.id = location.path;
    entry.isDir = true;
    co_return entry;
}

} // namespace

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
    const RunOptions options = reading(true, token);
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
    if (!found.isEmpty())
        co_return found.constFirst();
    if (!isFolderItself(result->standardOutput))
        co_return std::nullopt;
    QCoro::Task<RemoteEntry> asking = folderAt(std::move(service), location, *parent, token);
    RemoteEntry folder = co_await std::move(asking);
    co_return folder;
}

QCoro::Task<qint64> folderSize(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("size"), argument, QStringLiteral("--json"),
                              QStringLiteral("--fast-list")};
    const RunOptions options = reading(false, token);
    const ProcessResult result = co_await service.run(command, options);
    co_return FolderSize::parse(result.standardOutput);
}

} // namespace RcloneKit::ListingCommands
