// A remote panel on a `local` remote opens a folder of 100,000 files: from go(to:) until its rows
// hold every entry and it has settled, against rclone's own "lsjson" of the same folder alone. Runs
// alternate; the figures are medians. It also prints the heap the panel holds per entry beyond the
// UTF-16 of the paths. The last line is the ratio of the two times.
#include "BrowserBenchSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kRuns = 5;

double rcloneSeconds(const QString& rclone, const QString& config, const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(rclone, {QStringLiteral("lsjson"), QStringLiteral("local:") + folder,
                           QStringLiteral("--no-mimetype"), QStringLiteral("--ask-password=false"),
                           QStringLiteral("--use-json-log"), QStringLiteral("--config"), config});
    process.waitForFinished(-1);
    const QByteArray output = process.readAllStandardOutput();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitCode() != 0 || output.size() < BrowserBench::kFiles * 50)
        std::fprintf(stderr, "rclone failed (%d)\n", process.exitCode());
    return seconds;
}

qint64 heapInUse()
{
    malloc_trim(0);
    return qint64(mallinfo2().uordblks);
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("files"));
    const QString config = dir.filePath(QStringLiteral("rclone.conf"));
    {
        QFile file(config);
        if (rclone.isEmpty() || !file.open(QIODevice::WriteOnly) || !BrowserBench::makeFolder(folder)) {
            std::fprintf(stderr, "could not set up the workload\n");
            return 1;
        }
        file.write("[local]\ntype = local\n");
    }

    BrowserBench::Host host;
    RcloneKit::RcloneSettings settings;
    settings.executable = rclone;
    settings.configPath = config;
    host.rclone = RcloneKit::RcloneService(settings);
    const RcloneKit::RemoteLocation place(QStringLiteral("local"), folder);

    // One warm-up of each, so the disk cache and rclone's start are the same for both.
    rcloneSeconds(rclone, config, folder);
    {
        Ferrow::BrowserModel warm(host, Ferrow::BrowserModel::Side::remote);
        BrowserBench::openSeconds(warm, place, BrowserBench::kFiles);
    }

    std::vector<double> panelTimes;
    std::vector<double> rcloneTimes;
    for (int run = 0; run < kRuns; ++run) {
        rcloneTimes.push_back(rcloneSeconds(rclone, config, folder));
        Ferrow::BrowserModel panel(host, Ferrow::BrowserModel::Side::remote);
        panelTimes.push_back(BrowserBench::openSeconds(panel, place, BrowserBench::kFiles));
    }

    // The heap the panel holds once settled, beyond each path's UTF-16 characters.
    qint64 perEntry = 0;
    {
        QCoreApplication::processEvents();
        const qint64 before = heapInUse();
        auto panel = std::make_unique<Ferrow::BrowserModel>(host, Ferrow::BrowserModel::Side::remote);
        BrowserBench::openSeconds(*panel, place, BrowserBench::kFiles);
        QCoreApplication::processEvents();
        const qint64 held = heapInUse() - before;
        qint64 names = 0;
        for (const RcloneKit::RemoteEntry& entry : panel->entries())
            names += entry.location.path.size() * qint64(sizeof(QChar));
        perEntry = (held - names) / BrowserBench::kFiles;
    }

    const double panelMedian = BrowserBench::median(panelTimes);
    const double rcloneMedian = BrowserBench::median(rcloneTimes);
    std::printf("entries: %d\n", BrowserBench::kFiles);
    std::printf("rclone lsjson alone: %.3f s (median of %d)\n", rcloneMedian, kRuns);
    std::printf("panel until settled: %.3f s (median of %d)\n", panelMedian, kRuns);
    std::printf("row memory: %lld bytes per entry beyond the names\n", static_cast<long long>(perEntry));
    std::printf("panel/rclone ratio: %.2f\n", panelMedian / rcloneMedian);
    return 0;
}
