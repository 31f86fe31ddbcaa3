#include "RcloneKit/Compare/LocalScan.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fts.h>
#include <sys/stat.h>
#include <vector>

namespace RcloneKit {

namespace {

bool byBytes(const QString& a, const QString& b)
{
    return a.toUtf8() < b.toUtf8();
}

void sortByBytes(QStringList& list)
{
    std::sort(list.begin(), list.end(), byBytes);
}

// Sort keys made once: a big folder's names would otherwise be encoded at every comparison.
void sortFiles(QList<LocalFile>& files)
{
    std::vector<std::pair<QByteArray, qsizetype>> keys;
    keys.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        keys.emplace_back(files.at(i).name.toUtf8(), i);
    std::sort(keys.begin(), keys.end());
    QList<LocalFile> sorted;
    sorted.reserve(files.size());
    for (const auto& key : keys)
        sorted.append(std::move(files[key.second]));
    files = std::move(sorted);
}

QString decoded(const char* bytes, std::size_t length)
{
    return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
}

double seconds(const struct stat& st)
{
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

} // namespace

std::optional<FolderPin> FolderPin::of(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(path.toUtf8().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderPin{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

qint64 LocalScan::bytes() const
{
    qint64 sum = 0;
    for (const LocalFile& file : files)
        sum += file.size;
    return sum;
}

bool LocalScan::hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

bool LocalScan::sameFiles(const LocalScan& other) const
{
    return root == other.root && files == other.files && links == other.links &&
           emptyFolders == other.emptyFolders;
}

LocalScan LocalScan::of(const QString& folder)
{
    LocalScan scan;
    const QByteArray given = folder.toUtf8();
    char* resolved = ::realpath(given.constData(), nullptr);
    if (!resolved)
        return scan;
    QByteArray root(resolved);
    std::free(resolved);
    const QByteArray prefix = root.endsWith('/') ? root : root + '/';
    struct stat rootStat {};
    if (::stat(root.constData(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode))
        return scan;

    char* paths[] = {root.data(), nullptr};
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts)
        return scan;

    // Each folder's place in `folderHolds` plus one rides in its fts entry, so that its children mark it
    // as not empty without a path string of the parent made per file.
    std::vector<bool> folderHolds;
    qsizetype folderCount = 0;
    const std::size_t skip = std::size_t(prefix.size());
    const auto relativeOf = [&](const FTSENT* entry) {
        return QString::fromUtf8(entry->fts_path + skip, qsizetype(entry->fts_pathlen - skip));
    };
    while (FTSENT* entry = ::fts_read(fts)) {
        const bool inside =
            entry->fts_pathlen >= skip && std::memcmp(entry->fts_path, prefix.constData(), skip) == 0;
        if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR) {
            scan.unreadable.append(inside ? relativeOf(entry) : decoded(entry->fts_name, entry->fts_namelen));
            continue;
        }
        if (entry->fts_level == FTS_ROOTLEVEL || entry->fts_info == FTS_DP || !inside)
            continue;
        if (entry->fts_parent && entry->fts_parent->fts_number > 0)
            folderHolds[std::size_t(entry->fts_parent->fts_number - 1)] = true;
        switch (entry->fts_info) {
        case FTS_D:
            folderHolds.push_back(false);
            entry->fts_number = ++folderCount;
            break;
        case FTS_F:
            if (TransferCommand::isRefusedFileName(entry->fts_name, entry->fts_namelen))
                scan.ignored.append(relativeOf(entry));
            else
                scan.files.append({relativeOf(entry), static_cast<qint64>(entry->fts_statp->st_size),
                                   seconds(*entry->fts_statp)});
            break;
        default:
            // Links, sockets, devices, pipes and items whose properties could not be read.
            scan.links.append(relativeOf(entry));
            break;
        }
    }
    ::fts_close(fts);
    scan.root = FolderPin{static_cast<quint64>(rootStat.st_dev), static_cast<quint64>(rootStat.st_ino)};

    scan.emptyFolders = int(std::count(folderHolds.begin(), folderHolds.end(), false));
    sortFiles(scan.files);
    sortByBytes(scan.ignored);
    sortByBytes(scan.links);
    std::sort(scan.unreadable.begin(), scan.unreadable.end(), [](const QString& a, const QString& b) {
        return a.normalized(QString::NormalizationForm_C).toUcs4() <
               b.normalized(QString::NormalizationForm_C).toUcs4();
    });
    return scan;
}

QCoro::Task<LocalScan> LocalScan::ofOffMain(QString folder)
{
    auto work = [folder = std::move(folder)] { return LocalScan::of(folder); };
    co_return co_await runOffMain(std::move(work));
}

} // namespace RcloneKit
