// The local panel opens a folder of 100,000 files on this computer: from go(to:) until its rows hold
// every entry and it has settled, against one plain readdir and lstat pass over the same folder, the
// disk cache warm for both. Runs alternate; the figures are medians. The last line is the ratio.
#include "BrowserBenchSupport.h"

#include <QStandardPaths>
#include <cstdio>
#include <dirent.h>

namespace {

constexpr int kRuns = 7;

double readdirSeconds(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray encoded = folder.toLocal8Bit();
    DIR* dir = ::opendir(encoded.constData());
    int seen = 0;
    if (dir) {
        while (const dirent* found = ::readdir(dir)) {
            if (found->d_name[0] == '.')
                continue;
            const QByteArray path = encoded + '/' + found->d_name;
            struct stat st;
            if (::lstat(path.constData(), &st) == 0)
                ++seen;
        }
        ::closedir(dir);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (seen != BrowserBench::kFiles)
        std::fprintf(stderr, "the plain pass saw %d files\n", seen);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("files"));
    if (!BrowserBench::makeFolder(folder)) {
        std::fprintf(stderr, "could not set up the workload\n");
        return 1;
    }
    BrowserBench::Host host;
    const RcloneKit::RemoteLocation place = Ferrow::LocalFolder::place(folder);

    readdirSeconds(folder);
    {
        Ferrow::BrowserModel warm(host, Ferrow::BrowserModel::Side::local);
        BrowserBench::openSeconds(warm, place, BrowserBench::kFiles);
    }
    std::vector<double> panelTimes;
    std::vector<double> plainTimes;
    for (int run = 0; run < kRuns; ++run) {
        plainTimes.push_back(readdirSeconds(folder));
        Ferrow::BrowserModel panel(host, Ferrow::BrowserModel::Side::local);
        panelTimes.push_back(BrowserBench::openSeconds(panel, place, BrowserBench::kFiles));
    }
    const double panelMedian = BrowserBench::median(panelTimes);
    const double plainMedian = BrowserBench::median(plainTimes);
    std::printf("entries: %d\n", BrowserBench::kFiles);
    std::printf("readdir and lstat: %.3f s (median of %d)\n", plainMedian, kRuns);
    std::printf("panel until settled: %.3f s (median of %d)\n", panelMedian, kRuns);
    std::printf("local/readdir ratio: %.2f\n", panelMedian / plainMedian);
    return 0;
}
