// What the speed test costs beyond rclone. First the test files: 16 files of 256 MiB made from the
// 64 MiB piece against the writing of one such file, and the disk blocks the 16 take against the one.
// Then a whole speed test pass of kind other on a local remote with the standard sizes and the least
// data limit (2 GiB), timed from start to end against the wall time of every rclone run in it: what
// is left is Ferrow's own share (the piece, the files, the clean-up). The scratch lives where a real
// test's does, in the cache folder's Ferrow/tune, on the disk rather than in memory.
//
//   build/bench/tune_files_bench [rclone program]
#include "RcloneKit/Tuning/TuneFiles.h"
#include "RcloneKit/Tuning/Tuner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace RcloneKit;

namespace {

constexpr int kRounds = 5;
constexpr int kFiles = 16;
constexpr qint64 kFileBytes = qint64(256) << 20;

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Writes back what earlier rounds left dirty, so each timed write starts from the same state.
void settle(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The bytes of disk the files of a folder take, each file's blocks counted once however many names
// it has.
qint64 diskBytes(const QString& folder)
{
    QSet<ino_t> seen;
    qint64 bytes = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        struct stat st {};
        if (::stat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &st) != 0)
            continue;
        if (seen.contains(st.st_ino))
            continue;
        seen.insert(st.st_ino);
        bytes += qint64(st.st_blocks) * 512;
    }
    return bytes;
}

QCoro::Task<void> drive(QCoro::Task<TuneOutcome> task, std::optional<TuneOutcome>& out, QString& failed,
                        bool& done)
{
    try {
        out.emplace(co_await std::move(task));
    } catch (const TuneError& e) {
        failed = e.word();
    } catch (...) {
        failed = QStringLiteral("stopped");
    }
    done = true;
}

std::optional<TuneOutcome> passOnce(const Tuner& tuner, QString& failed)
{
    std::optional<TuneOutcome> out;
    bool done = false;
    QCoro::Task<TuneOutcome> task = tuner.run({});
    QCoro::Task<void> driver = drive(std::move(task), out, failed, done);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    tick.start(5);
    if (!done)
        loop.exec();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString scratchRoot = TuneFiles::scratchFolder();
    if (!QDir().mkpath(scratchRoot))
        return 1;
    QTemporaryDir dir(scratchRoot + QStringLiteral("/bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const QString piece = dir.filePath(QStringLiteral("piece/piece.bin"));
    TuneFiles::writePiece(dir.filePath(QStringLiteral("piece")), QStringLiteral("piece.bin"));

    std::vector<double> one;
    std::vector<double> many;
    double blocksRatio = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString single = dir.filePath(QStringLiteral("one-%1").arg(round));
        const QString sixteen = dir.filePath(QStringLiteral("many-%1").arg(round));
        // Each make starts from a written-back disk with nothing else of the rounds on it, in turns.
        const auto makeOne = [&] {
            settle(dir.path());
            one.push_back(timed([&] { TuneFiles::makeFiles(single, 1, kFileBytes, piece); }));
        };
        const auto makeMany = [&] {
            settle(dir.path());
            many.push_back(timed([&] { TuneFiles::makeFiles(sixteen, kFiles, kFileBytes, piece); }));
            blocksRatio = std::max(blocksRatio, double(diskBytes(sixteen)) / double(kFileBytes));
            QDir(sixteen).removeRecursively();
        };
        if (round % 2 == 0) {
            makeOne();
            QDir(single).removeRecursively();
            makeMany();
        } else {
            makeMany();
            makeOne();
            QDir(single).removeRecursively();
        }
    }
    const double t1 = median(one);
    const double t16 = median(many);
    std::printf("one file of 256 MiB: %.3f s\n", t1);
    std::printf("%d files of 256 MiB: %.3f s\n", kFiles, t16);
    std::printf("makeFiles time ratio: %.3f (target <= 1.3)\n", t1 > 0 ? t16 / t1 : 0.0);
    std::printf("disk blocks of the %d against one: %.3f (target about 1)\n", kFiles, blocksRatio);

    // A whole pass on a local remote.
    const QString config = dir.filePath(QStringLiteral("rclone.conf"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write("[local]\ntype = local\n") < 0)
            return 1;
    }
    const QString place = dir.filePath(QStringLiteral("place"));
    QDir().mkpath(place);
    RcloneSettings settings;
    settings.executable = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/bin/rclone");
    settings.configPath = config;
    // Unthrottled, the local disk is both ends and the pass is as short as it gets, so Ferrow's own
    // writing weighs most; at a line's speed (--bwlimit) the same pass is what a fast remote sees.
    const struct {
        const char* name;
        QStringList flags;
        int rounds;
    } lines[] = {{"local disk", {}, kRounds},
                 {"line of 100 MiB/s", {QStringLiteral("--bwlimit"), QStringLiteral("100M")}, 1}};
    for (const auto& line : lines) {
        settings.extraFlags = line.flags;
        std::vector<double> shares;
        for (int round = 0; round < line.rounds; ++round) {
            double rclone = 0;
            Tuner::Hooks hooks;
            hooks.ranRclone = [&rclone](double seconds) { rclone += seconds; };
            const Tuner tuner(RcloneService(settings), RemoteLocation(QStringLiteral("local"), place),
                              TuneBackend::other, dir.filePath(QStringLiteral("scratch")),
                              std::numeric_limits<int>::max(), TuneRules::limitBytes(TuneRules::limitLowGB),
                              TuneRules::memoryBudget(TuneRules::physicalMemory()), TuneSizes::standard(),
                              hooks);
            QString failed;
            std::optional<TuneOutcome> outcome;
            const double total = timed([&] { outcome = passOnce(tuner, failed); });
            if (!outcome) {
                std::fprintf(stderr, "the pass failed: %s\n", qPrintable(failed));
                return 1;
            }
            const double share = rclone > 0 ? (total - rclone) / rclone : 0;
            shares.push_back(share);
            std::printf("%s, pass %d: %.3f s, rclone %.3f s, sent %lld MiB, fetched %lld MiB, Ferrow's share "
                        "%.1f %%\n",
                        line.name, round + 1, total, rclone, static_cast<long long>(outcome->uploaded >> 20),
                        static_cast<long long>(outcome->downloaded >> 20), share * 100);
        }
        std::printf("%s: Ferrow's share beyond rclone (median): %.1f %% (target <= 15 %%)\n", line.name,
                    median(shares) * 100);
    }
    return 0;
}
