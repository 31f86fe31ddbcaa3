// A folder of 100,000 small files (500 folders of 200): a plain walk of it, every entry lstat'ed and
// its relative path and size collected, against Ferrow planning its upload and following it: the
// plan, the listing of its files, the ledger fed every landing with each tally read once, the file
// lines of a job part way through, and the summed figures. The last line is the ratio of the two.
#include "RcloneKit/Transfer/FileLedger.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "RcloneKit/Transfer/TransferFiles.h"
#include "TreeBenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <fts.h>
#include <string>
#include <utility>
#include <vector>

using namespace RcloneKit;
using namespace TreeBench;

namespace {

constexpr int kCopied = 60000;
constexpr int kMoving = 16;
constexpr int kRounds = 5;

// The yardstick: what any program that lists a tree must do at the least.
size_t plainWalk(const QByteArray& root)
{
    QByteArray path = root;
    char* roots[] = {path.data(), nullptr};
    FTS* tree = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!tree)
        return 0;
    std::vector<std::pair<std::string, long long>> found;
    const size_t prefix = size_t(root.size()) + 1;
    while (FTSENT* entry = ::fts_read(tree)) {
        if (entry->fts_info == FTS_F)
            found.emplace_back(std::string(entry->fts_path + prefix, entry->fts_pathlen - prefix),
                               static_cast<long long>(entry->fts_statp->st_size));
    }
    ::fts_close(tree);
    return found.size();
}

struct Planned {
    qsizetype files = 0;
    qsizetype done = 0;
    qint64 landed = 0;
    double speed = 0;
};

Planned planUpload(const QString& root)
{
    Planned out;
    const QList<JobPlan> plans =
        JobPlanner::uploads({LocalItem(root, true)},
                            RemoteLocation(QStringLiteral("gd"), QStringLiteral("Work")), false, {}, false);
    const std::optional<QList<PlannedFile>> planned = PlannedFiles::of(plans.value(0));
    if (!planned)
        return out;
    out.files = planned->size();

    FileLedger ledger;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < planned->size(); ++i) {
        const PlannedFile& file = planned->at(i);
        ledger.landed(file.name, file.size, start.addMSecs(i));
    }
    out.landed = ledger.landedBytes() + ledger.landedCount() + ledger.sentAgainCount() + ledger.resends() +
                 ledger.lostBytes() + ledger.requestRetriesInAll();
    out.landed += ledger.files().size();

    QStringList copied;
    copied.reserve(kCopied);
    for (qsizetype i = 0; i < kCopied && i < planned->size(); ++i)
        copied.append(planned->at(i).name);
    QList<CurrentTransfer> moving;
    for (qsizetype i = kCopied; i < kCopied + kMoving && i < planned->size(); ++i) {
        CurrentTransfer t;
        t.name = planned->at(i).name;
        t.bytes = 1;
        t.size = planned->at(i).size;
        moving.append(t);
    }
    const TransferFiles lines = TransferFiles::sort(planned, copied, moving, false, ledger);
    out.done = lines.done.size() + lines.sending.size() + lines.waiting.size();

    TransferStats stats;
    stats.bytes = ledger.landedBytes();
    stats.totalBytes = stats.bytes * 2;
    stats.speed = 1'000'000;
    stats.transferring = moving;
    out.speed = TransferFigures::adding({stats, stats}).speed;
    return out;
}

// 50,000 loose files of 500 folders: one run per folder, each with its list written.
qsizetype planLooseFiles(const QString& root)
{
    QList<LocalItem> items;
    items.reserve(kFolders * 100);
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < 100; ++i)
            items.append(
                LocalItem(root + QLatin1Char('/') + folderName(f) + QLatin1Char('/') + fileName(i), false));
    const QList<JobPlan> plans = JobPlanner::uploads(
        items, RemoteLocation(QStringLiteral("gd"), QStringLiteral("Work")), false, {}, false);
    qsizetype written = 0;
    for (const JobPlan& plan : plans) {
        const QString list =
            FilesFromList::write(plan.filesFrom.value_or(QStringList()), QUuid::createUuid());
        written += QFile::remove(list) ? 1 : 0;
    }
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The lists go to a private folder of this run, never to the user's own.
    if (!privateRuntime(dir))
        return 1;

    const QString root = dir.filePath(QStringLiteral("Shot"));
    if (!makeTree(root)) {
        std::fprintf(stderr, "could not make %d files\n", kFiles);
        return 1;
    }
    const QByteArray nativeRoot = QFile::encodeName(root);
    // One walk warms the cache, so every timed run sees the same folder state.
    if (plainWalk(nativeRoot) != size_t(kFiles)) {
        std::fprintf(stderr, "the walk did not find %d files\n", kFiles);
        return 1;
    }

    std::vector<double> walks;
    std::vector<double> plans;
    std::vector<double> loose;
    bool right = true;
    for (int round = 0; round < kRounds; ++round) {
        size_t walked = 0;
        walks.push_back(timed([&] { walked = plainWalk(nativeRoot); }));
        Planned planned;
        plans.push_back(timed([&] { planned = planUpload(root); }));
        qsizetype lists = 0;
        loose.push_back(timed([&] { lists = planLooseFiles(root); }));
        right = right && walked == size_t(kFiles) && planned.files == kFiles && planned.landed > 0 &&
                planned.done == kFiles && lists == kFolders;
    }
    if (!right) {
        std::fprintf(stderr, "a run did not see every file\n");
        return 1;
    }

    const double walk = median(walks);
    const double plan = median(plans);
    std::printf("plain walk of %d files: %.1f ms\n", kFiles, walk * 1000);
    std::printf("Ferrow planning their upload: %.1f ms\n", plan * 1000);
    std::printf("planning 50,000 loose files in %d folders with their lists: %.1f ms\n", kFolders,
                median(loose) * 1000);
    std::printf("plan/walk ratio: %.2f\n", walk > 0 ? plan / walk : 0.0);
    return 0;
}
