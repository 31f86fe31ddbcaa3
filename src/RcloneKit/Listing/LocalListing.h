#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Listing/WebListing.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace RcloneKit {

// Folders of this computer read straight from the disk (never through rclone): one readdir, then one
// lstat per item, spread over a few threads for big folders, and one more stat for a link to see
// whether it leads to a folder. Names that begin with "." are hidden and never listed.
namespace LocalListing {

// Reading a folder never waits longer than this for the disk.
inline constexpr double boundSeconds = 20.0;

// One item as read: its full path, where its name begins in it, and what lstat said.
struct Item {
    QString path;
    qsizetype nameStart = 0;
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<WebTime> modified;
    // The path's own bytes when its name is not valid UTF-8, which `path` then shows lossily (U+FFFD);
    // empty otherwise.
    QByteArray native;

    QStringView name() const { return QStringView(path).sliced(nameStart); }
};

// A folder as read: folders first, then files, each by name in the natural order when `ordered` (or
// when items had to be left out, which are always the last of that order); otherwise folders and files
// in reading order. `error` is the errno of a folder that could not be opened or read.
struct Read {
    QString path;
    std::vector<Item> items;
    qint64 more = 0;
    std::optional<int> error;
};

// The path in its standard form: no "." or ".." components, no doubled or trailing "/"; "/" for empty.
QString standardPath(const QString& path);

// Reads the folder on the calling thread; may block as long as the disk does. A mount point in it is
// listed as a folder without being looked at, so a dead share mounted there holds up only itself.
Read read(const QString& path, qint64 limit, bool ordered = true);

// The folder as the web page and the web control's browsing get it. Never throws.
WebListing folder(const QString& path, qint64 limit);

// The sentence for a folder that could not be read, from its errno.
QString words(int error);
// The sentence for a folder that did not answer within the bound.
QString lateWords();

// `work` under the bound, in the turn of the mount of `path` (of "/" when none): a late answer is a
// listing with `display`, `path`, no entries and lateWords().
QCoro::Task<WebListing> within(ContinuousClock& clock, double seconds, QString display,
                               std::optional<QString> path, std::function<WebListing()> work);

} // namespace LocalListing

} // namespace RcloneKit
