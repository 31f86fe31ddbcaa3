#include "RcloneKit/Transfer/FolderSnapshot.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <fts.h>
#include <sys/stat.h>

namespace RcloneKit {

namespace {

FolderSnapshot::Entry entryOf(const struct stat& st)
{
    const double modified =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return {static_cast<qint64>(st.st_size), modified};
}

// The path without trailing slashes, so the walk's paths have one slash between their parts.
QByteArray walkRoot(const QString& path)
{
    QByteArray root = path.toUtf8();
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

void walk(const QString& folder, QHash<QString, FolderSnapshot::Entry>& files)
{
    QByteArray root = walkRoot(folder);
    if (root.isEmpty())
        return;
    char* paths[] = {root.data(), nullptr};
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!fts)
        return;
    const QSet<QString>& refused = TransferCommand::refusedFileNames();
    while (FTSENT* entry = ::fts_read(fts)) {
        switch (entry->fts_info) {
        case FTS_D:
        case FTS_DP:
        case FTS_DC:
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
        case FTS_NSOK:
            // Folders are walked, not recorded; what cannot be opened or read is passed over.
            continue;
        default:
            break;
        }
        if (entry->fts_level == FTS_ROOTLEVEL)
            continue;
        const QString name = QString::fromUtf8(entry->fts_name, static_cast<qsizetype>(entry->fts_namelen));
        if (refused.contains(name.toLower()))
            continue;
        const QString path = QString::fromUtf8(entry->fts_path, static_cast<qsizetype>(entry->fts_pathlen));
        files.insert(path, entryOf(*entry->fts_statp));
    }
    ::fts_close(fts);
}

} // namespace

FolderSnapshot FolderSnapshot::take(const QList<LocalItem>& items)
{
    FolderSnapshot snapshot;
    for (const LocalItem& item : items) {
        if (item.isDirectory) {
            walk(item.path, snapshot.files);
            continue;
        }
        struct stat st {};
        const QByteArray path = item.path.toUtf8();
        if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        snapshot.files.insert(item.path, entryOf(st));
    }
    return snapshot;
}

QCoro::Task<FolderSnapshot> FolderSnapshot::takeOffMain(QList<LocalItem> items)
{
    auto work = [items = std::move(items)] { return FolderSnapshot::take(items); };
    co_return co_await runOffMain(std::move(work));
}

} // namespace RcloneKit
