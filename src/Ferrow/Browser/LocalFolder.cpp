#include "Ferrow/Browser/LocalFolder.h"

#include "RcloneKit/Listing/LocalListing.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <chrono>

namespace Ferrow {

using namespace RcloneKit;

namespace {

struct Answer {
    LocalFolder::Listing listing;
    std::optional<QString> error;
};

Answer readEntries(const QString& path)
{
    LocalListing::Read read = LocalListing::read(path, LocalFolder::limit, false);
    Answer out;
    if (read.error) {
        out.error = LocalListing::words(*read.error);
        return out;
    }
    out.listing.more = read.more;
    out.listing.entries.reserve(qsizetype(read.items.size()));
    const QString& remote = LocalFolder::remoteName();
    for (LocalListing::Item& item : read.items) {
        RemoteEntry entry;
        entry.location.remote = remote;
        entry.location.path = std::move(item.path);
        entry.id = entry.location.path;
        if (!item.native.isEmpty()) {
            // Its text may be another item's path: the id stays its own.
            entry.id += QChar(0) + QString::fromLatin1(item.native.toHex());
            entry.native = std::move(item.native);
        }
        entry.isDir = item.isDir;
        entry.size = item.size;
        if (item.modified) {
            // Qt::UTC rather than a UTC time zone: a zone puts every date on the heap, which costs a
            // 100,000-file folder tens of milliseconds on this one thread.
            entry.modified = QDateTime::fromMSecsSinceEpoch(
                std::chrono::floor<std::chrono::milliseconds>(item.modified->time_since_epoch()).count(),
                Qt::UTC);
        }
        out.listing.entries.append(std::move(entry));
    }
    return out;
}

} // namespace

const QString& LocalFolder::remoteName()
{
    static const QString name = QStringLiteral(":local");
    return name;
}

RemoteLocation LocalFolder::place(const QString& path)
{
    return RemoteLocation(remoteName(), path, false);
}

QCoro::Task<LocalFolder::Listing> LocalFolder::list(RemoteLocation location, ContinuousClock& clock)
{
    const QString path = location.path.isEmpty() ? QStringLiteral("/") : location.path;
    // Such a path may stand lossily for a folder whose name is not valid UTF-8, and its bytes would
    // read another folder.
    if (path.contains(QChar::ReplacementCharacter))
        throw LocalFolderError(
            QStringLiteral("The name of this folder holds bytes that are not text (shown as \uFFFD), so "
                           "Ferrow cannot be sure it would open the right folder. Rename it first."));
    Answer late;
    late.error = LocalListing::lateWords();
    // Named: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    std::function<Answer()> work = [path] { return readEntries(path); };
    Answer answer = co_await DiskThreads::call<Answer>(clock, path, std::move(work), std::move(late),
                                                       RcloneKit::seconds(LocalListing::boundSeconds));
    if (answer.error)
        throw LocalFolderError(*answer.error);
    co_return std::move(answer.listing);
}

} // namespace Ferrow
