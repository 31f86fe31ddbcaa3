// What one look of an upload's quiet wait costs beside the least any look could cost: a tree of
// 100,000 small files in 5,000 folders (a render's frames), read warm. (a) A plain fts walk that
// lstat()s every entry and keeps each file's path and size; (b) one quiet look: FolderSnapshot::take
// of the tree and its comparison with the snapshot of the look before.
//
// Prints the median seconds of both and last "snapshot/walk ratio: R", (b) over (a).
#include "RcloneKit/Transfer/FolderSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fts.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr int kFolders = 5000;
constexpr int kFilesPerFolder = 20;
constexpr int kRounds = 7;

bool makeTree(const QString& root)
{
    const QByteArray body = QByteArrayLiteral("frame data 0123456789\n");
    for (int f = 0; f < kFolders; ++f) {
        // Five folders of 1,000 shots each, as renders lay out their frames.
        const QString folder = root + u"/level %1/shot %2"_s.arg(f / 1000).arg(f, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        const QByteArray base = QFile::encodeName(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const QByteArray path = base + "/frame_" + QByteArray::number(i).rightJustified(4, '0') + ".exr";
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool written =
                ::write(fd, body.constData(), static_cast<size_t>(body.size())) == body.size();
            ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

// (a) The least a look can do: every entry lstat()ed by the walk, paths and sizes kept.
std::size_t plainWalk(const QString& root)
{
    QByteArray path = QFile::encodeName(root);
    char* paths[] = {path.data(), nullptr};
    // fts's own way: it changes into each folder and lstat()s every entry by its name there.
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL, nullptr);
    std::vector<std::pair<std::string, off_t>> files;
    files.reserve(kFolders * kFilesPerFolder);
    while (FTSENT* entry = ::fts_read(fts))
        if (entry->fts_info == FTS_F)
            files.emplace_back(std::string(entry->fts_path, entry->fts_pathlen), entry->fts_statp->st_size);
    ::fts_close(fts);
    return files.size();
}

double seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString root = folder.path() + u"/Render"_s;
    if (!folder.isValid() || !makeTree(root)) {
        std::fputs("could not write the tree of files\n", stderr);
        return 1;
    }
    const QList<LocalItem> items{LocalItem(root, true)};

    // Warm: the tree is in the kernel's caches before anything is timed.
    const std::size_t walked = plainWalk(root);
    FolderSnapshot previous = FolderSnapshot::take(items);
    if (walked != static_cast<std::size_t>(kFolders * kFilesPerFolder) ||
        previous.files.size() != kFolders * kFilesPerFolder) {
        std::fprintf(stderr, "walked %zu files, the snapshot holds %lld\n", walked,
                     static_cast<long long>(previous.files.size()));
        return 1;
    }

    std::vector<double> walkTimes, lookTimes;
    int quietLooks = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const std::size_t count = plainWalk(root);
        walkTimes.push_back(seconds(timer));
        if (count == 0)
            return 1;

        timer.start();
        FolderSnapshot next = FolderSnapshot::take(items);
        const bool quiet = next == previous;
        lookTimes.push_back(seconds(timer));
        quietLooks += quiet ? 1 : 0;
        previous = std::move(next);
    }
    if (quietLooks != kRounds) {
        std::fputs("a look saw a change in a tree at rest\n", stderr);
        return 1;
    }

    const double walk = median(walkTimes);
    const double look = median(lookTimes);
    std::printf("%d files in %d folders, warm, median of %d rounds\n", kFolders * kFilesPerFolder, kFolders,
                kRounds);
    std::printf("plain fts walk with lstat: %.4f s\n", walk);
    std::printf("quiet look (snapshot + compare): %.4f s\n", look);
    std::printf("snapshot/walk ratio: %.2f\n", look / walk);
    return 0;
}
