// The self-update's checks of a package as large in entries as one may be (3,000: listing, names,
// links, sizes), and the unpacking of an 80 MB install folder. Targets: the checks within 100 ms; the
// unpacking's resident memory flat (a few MB above where it started, whatever the package holds).

#include "RcloneKit/Updates/App/AppZip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <thread>

namespace {

// Fills a buffer with repeatable bytes: the same size and seed give the same content, so each run
// unpacks the same data. The unsigned arithmetic on x wraps modulo 2^32, which the sequence relies
// on.
QByteArray content(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2166136261u ^ quint32(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // Half of each byte is noise: the pieces deflate to about half, as program files do.
        bytes[i] = char((x >> 28) | ((i & 0xf) << 4));
    }
    return bytes;
}

// Writes one file per entry and stops at the first that fails. The two fixed files count towards
// entries, which is why the loop starts at 2: for 3,000 it adds 2,998 more. The index makes each
// name unique while the remainder spreads them over 40 folders, so i = 45 gives
// share/ferrow/d5/f45.
bool write(const QString& path, int entries, qsizetype fileSize)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    const auto add = [&](const QString& name, const QByteArray& data) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
            return false;
        file.write(data);
        file.close();
        // Read after close(), since closing an entry can itself fail.
        return file.getZipError() == 0;
    };
    const QString app = QStringLiteral("Ferrow");
    bool ok = add(app + QStringLiteral("/app-info.json"),
                  R"({"identifier":"halvane.ferrow","executable":"ferrow","version":"1.4.0"})") &&
              add(app + QStringLiteral("/bin/ferrow"), content(fileSize, 0));
    for (int i = 2; ok && i < entries; ++i)
        ok = add(app + QStringLiteral("/share/ferrow/d%1/f%2").arg(i % 40).arg(i), content(fileSize, i));
    // Closing writes the archive's directory, so the zip's error is asked for only afterwards.
    zip.close();
    return ok && zip.getZipError() == 0;
}

// Members initialise in the order declared: the folder must exist before the paths, and the paths
// before ok, which writes both archives. Of the large one's 100 entries, 99 are files of 800,000
// bytes, about 79 MB.
struct Packages {
    QTemporaryDir dir;
    QString many = dir.filePath(QStringLiteral("many.zip"));
    QString large = dir.filePath(QStringLiteral("large.zip"));
    bool ok = write(many, 3000, 600) && write(large, 100, 800'000);
};

Packages& packages()
{
    static Packages p;
    return p;
}

// The second field of statm counts resident pages; with 4,096-byte pages, 2,500 of them give
// 10,000 KB. An unreadable file gives 0.
long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void AppZip_Checks_3000_entries(benchmark::State& state)
{
    const RcloneKit::AppUpdateConfig config;
    if (!packages().ok)
        state.SkipWithError("the package could not be made");
    for (auto _ : state) {
        const auto problem = RcloneKit::AppZip::problem(packages().many, config);
        if (problem)
            state.SkipWithError(problem->toUtf8().constData());
        benchmark::DoNotOptimize(problem);
    }
}
BENCHMARK(AppZip_Checks_3000_entries)->Unit(benchmark::kMillisecond);

void AppZip_Unpack_80MB(benchmark::State& state)
{
    if (!packages().ok)
        state.SkipWithError("the package could not be made");
    long extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString into = packages().dir.filePath(QStringLiteral("x"));
        // Every round unpacks into an empty folder, with the clearing kept off the clock.
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        const long before = residentKilobytes();
        std::atomic<bool> done = false;
        std::atomic<long> peak = before;
        // Only this thread writes peak once it runs, so the separate load and store lose no
        // update. A rise shorter than the 1 ms between samples can go unseen.
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak.load(), residentKilobytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        state.ResumeTiming();
        const auto result = RcloneKit::AppZip::unpack(packages().large, into, 104'857'600);
        state.PauseTiming();
        // The flag goes up before the join, or the sampler would never end; the join comes before
        // peak is read and before the locals it refers to go away.
        done = true;
        sampler.join();
        extra = std::max(extra, peak.load() - before);
        if (result != RcloneKit::AppZip::Unpacked::done)
            state.SkipWithError("the package did not unpack");
        state.ResumeTiming();
    }
    state.counters["peak_extra_MB"] = double(extra) / 1024.0;
    state.SetBytesProcessed(state.iterations() * 100 * 800'000);
}
BENCHMARK(AppZip_Unpack_80MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Builds both archives before any benchmark starts.
    packages();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
