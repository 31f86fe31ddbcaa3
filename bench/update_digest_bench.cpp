// The SHA-256 of a release archive as large as the update network lets one be (300,000,000 bytes),
// streamed in 1 MiB pieces, beside `sha256sum` of the same file. Targets: at most 1.5 × sha256sum's
// time, and at most 8 MB of memory beyond what the program held before.

#include "RcloneKit/Updates/ReleaseFetcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr qint64 kSize = 300'000'000;

struct BigFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("rclone.zip"));
    BigFile()
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = char((i * 2654435761u) >> 24);
        for (qint64 written = 0; written < kSize;) {
            const qint64 n = std::min<qint64>(piece.size(), kSize - written);
            file.write(piece.constData(), n);
            written += n;
        }
    }
};

BigFile& bigFile()
{
    static BigFile file;
    return file;
}

// The resident set's high-water mark of this process, in kilobytes.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void FileDigest_300MB(benchmark::State& state)
{
    const QString path = bigFile().path;
    const long before = peakKilobytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(RcloneKit::FileDigest::sha256(path));
    state.counters["peak_extra_MB"] = double(peakKilobytes() - before) / 1024.0;
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(FileDigest_300MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void Sha256sum_300MB(benchmark::State& state)
{
    const QString path = bigFile().path;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("sha256sum"), {path});
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(Sha256sum_300MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bigFile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
