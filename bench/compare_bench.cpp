// Two copies of a folder of 100,000 small files (500 folders of 200) compared through a `local`
// remote: rclone's check alone, run with Ferrow's argument list from start to end, against Ferrow's
// whole comparison of the same pair (both scans, the check, reading its report, the verdict). Warm
// medians. Each round times both, the one first in one round and the other first in the next, and
// gives its own ratio, so that a load that comes and goes weighs on both sides of a ratio alike; the
// last line is the median of the rounds' ratios.
#include "RcloneKit/Compare/FolderCompare.h"
#include "RcloneKit/Compare/LocalScan.h"
#include "TreeBenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <vector>

using namespace RcloneKit;
using namespace TreeBench;

namespace {

constexpr int kRounds = 7;

// rclone's check on its own, with the list Ferrow gives it; its combined report removed after.
bool checkAlone(const RcloneService& service, const QString& local, const RemoteLocation& remote,
                const QString& combined)
{
    QProcess rclone;
    rclone.setProcessEnvironment(service.environment());
    rclone.setStandardOutputFile(QProcess::nullDevice());
    rclone.setStandardErrorFile(QProcess::nullDevice());
    rclone.start(service.settings().executable, FolderCompare::arguments(service, local, remote, combined));
    const bool ended = rclone.waitForFinished(-1) && rclone.exitStatus() == QProcess::NormalExit;
    QFile::remove(combined);
    return ended && rclone.exitCode() == 0;
}

QCoro::Task<void> drive(QCoro::Task<CompareResult> task, std::optional<CompareResult>& out, bool& done)
{
    try {
        out.emplace(co_await std::move(task));
    } catch (...) {
    }
    done = true;
}

std::optional<CompareResult> compareOnce(const RcloneService& service, const QString& local,
                                         const RemoteLocation& remote)
{
    std::optional<CompareResult> out;
    bool done = false;
    QCoro::Task<CompareResult> task = FolderCompare::compare(service, local, remote, {});
    QCoro::Task<void> driver = drive(std::move(task), out, done);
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
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The combined reports go to a private folder of this run.
    const std::optional<QString> runtime = privateRuntime(dir);
    if (!runtime)
        return 1;

    const QString config = dir.filePath(QStringLiteral("rclone.conf"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write("[local]\ntype = local\n") < 0)
            return 1;
    }
    RcloneSettings settings;
    settings.executable = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/bin/rclone");
    settings.configPath = config;
    const RcloneService service(settings);

    const QString mine = dir.filePath(QStringLiteral("Shot"));
    const QString copy = dir.filePath(QStringLiteral("Copy"));
    if (!makeTree(mine) || !makeTree(copy)) {
        std::fprintf(stderr, "could not make two copies of %d files\n", kFiles);
        return 1;
    }
    const RemoteLocation remote(QStringLiteral("local"), copy);
    const QString combined = *runtime + QStringLiteral("/bench-combined.txt");

    // One run of each warms the caches, and proves both see every file the same.
    if (!checkAlone(service, mine, remote, combined)) {
        std::fprintf(stderr, "rclone check did not pass\n");
        return 1;
    }
    const std::optional<CompareResult> first = compareOnce(service, mine, remote);
    if (!first || first->counts().matched != kFiles || first->verdict().kind != CompareVerdict::Kind::safe) {
        std::fprintf(stderr, "the comparison did not find %d matching files\n", kFiles);
        return 1;
    }

    std::vector<double> check;
    std::vector<double> compare;
    std::vector<double> scan;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const auto timeCheck = [&] {
            check.push_back(timed([&] { checkAlone(service, mine, remote, combined); }));
        };
        const auto timeCompare = [&] {
            compare.push_back(timed([&] { compareOnce(service, mine, remote); }));
        };
        if (round % 2 == 0) {
            timeCheck();
            timeCompare();
        } else {
            timeCompare();
            timeCheck();
        }
        ratios.push_back(check.back() > 0 ? compare.back() / check.back() : 0.0);
        scan.push_back(timed([&] { LocalScan::of(mine); }));
    }
    const double c = median(check);
    const double f = median(compare);
    std::printf("files: %d\n", kFiles);
    std::printf("scan of one side: %.3f s\n", median(scan));
    std::printf("rclone check alone: %.3f s\n", c);
    std::printf("Ferrow compare: %.3f s\n", f);
    std::printf("compare/check ratio of the medians: %.3f\n", c > 0 ? f / c : 0.0);
    std::printf("compare/check ratio: %.3f (median of %d rounds' ratios, target <= 1.1)\n", median(ratios),
                kRounds);
    return 0;
}
