// A folder of 100,000 small files listed through a local remote: rclone's own "lsjson" run, start to
// end, against Ferrow's reading of its answer into entries. The last line is the ratio of the two.
#include "RcloneKit/Listing/Listing.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 100000;

// Everything sits inside dir, which deletes the tree when the Workload is destroyed. output holds
// the latest lsjson answer and is the input of both parsing benchmarks.
struct Workload {
    QTemporaryDir dir;
    QString folder;
    QString config;
    QByteArray output;
};

// Benchmark functions receive only a State, so they reach the workload through this pointer. main
// sets it before running them, and it stays valid only while main's local Workload lives.
Workload* workload = nullptr;
// One sample per iteration, in seconds. The library may call a function several times while it
// settles on an iteration count, and samples from those calls land here too.
std::vector<double> rcloneSeconds;
std::vector<double> parseSeconds;

bool makeWorkload(Workload& w)
{
    if (!w.dir.isValid())
        return false;
    w.folder = w.dir.filePath(QStringLiteral("files"));
    w.config = w.dir.filePath(QStringLiteral("rclone.conf"));
    // mkdir fails on an existing folder, so a Workload can be filled only once.
    if (::mkdir(w.folder.toLocal8Bit().constData(), 0700) != 0)
        return false;
    // Each file holds its own index as text: "file 42.txt" contains "42", so sizes run from 1 to 5
    // bytes.
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray path = (w.folder + QStringLiteral("/file %1.txt").arg(i)).toLocal8Bit();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray body = QByteArray::number(i);
        const bool written = ::write(fd, body.constData(), size_t(body.size())) == body.size();
        ::close(fd);
        // Checked after the close, so a failed write does not leave the descriptor open.
        if (!written)
            return false;
    }
    const int fd = ::open(w.config.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char text[] = "[local]\ntype = local\n";
    // sizeof counts the terminating null, which must stay out of the file: 22 - 1 = 21 bytes are
    // written.
    const bool written = fd >= 0 && ::write(fd, text, sizeof text - 1) == ssize_t(sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    return written;
}

// Blocks until rclone exits. An empty result is the only sign of failure a caller gets.
QByteArray runLsjson(const Workload& w)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_CONFIG"), w.config);
    process.setProcessEnvironment(env);
    // A prompt would read end of file here instead of waiting for input, which matters because the
    // wait below has no time limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("rclone"),
                  {QStringLiteral("lsjson"), QStringLiteral("local:") + w.folder,
                   QStringLiteral("--no-mimetype"), QStringLiteral("--config"), w.config});
    process.waitForFinished(-1);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value: 1, 2, 3, 4 yields 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void rcloneLsjson(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QByteArray output = runLsjson(*workload);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (output.isEmpty()) {
            state.SkipWithError("rclone lsjson failed");
            return;
        }
        // Reported as the iteration's time because the benchmark is registered with UseManualTime;
        // the checks and bookkeeping stay outside it.
        state.SetIterationTime(seconds);
        rcloneSeconds.push_back(seconds);
        workload->output = std::move(output);
    }
    state.counters["bytes"] = double(workload->output.size());
}

void ferrowParse(benchmark::State& state)
{
    const RcloneKit::RemoteLocation folder(QStringLiteral("local"), workload->folder);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto entries = RcloneKit::Listing::parse(workload->output, 0, folder);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Any other count stops the benchmark, so a partial listing cannot pass as a fast parse.
        if (entries.size() != kFiles) {
            state.SkipWithError("wrong number of entries");
            return;
        }
        // entries is freed at the end of the iteration, after the clock was read, so its
        // destruction is not in the figure.
        benchmark::DoNotOptimize(entries);
        state.SetIterationTime(seconds);
        parseSeconds.push_back(seconds);
    }
}

// For comparison only: Qt's document reader walking the same answer, without building entries.
void qtDocumentWalk(benchmark::State& state)
{
    // Timed by the library over the whole body, so freeing the document counts here, unlike in
    // ferrowParse.
    for (auto _ : state) {
        const QJsonArray array = QJsonDocument::fromJson(workload->output).array();
        qint64 total = 0;
        for (const QJsonValue& value : array) {
            const QJsonObject record = value.toObject();
            // The sum makes every record's three fields be read: "file 7.txt" adds 10 for its
            // name, 1 for its size and the length of its time.
            total += record.value(QLatin1String("Name")).toString().size() +
                     record.value(QLatin1String("Size")).toInteger() +
                     record.value(QLatin1String("ModTime")).toString().size();
        }
        benchmark::DoNotOptimize(total);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty()) {
        std::fprintf(stderr, "rclone is not installed\n");
        return 1;
    }
    Workload w;
    if (!makeWorkload(w)) {
        std::fprintf(stderr, "could not make %d files\n", kFiles);
        return 1;
    }
    workload = &w;
    // A first listing warms the disk cache, so every timed run sees the same folder state.
    w.output = runLsjson(w);

    // Three fixed iterations, so the median is the middle one.
    benchmark::RegisterBenchmark("rclone_lsjson_100k", rcloneLsjson)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ferrow_parse_100k", ferrowParse)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qjsondocument_walk_100k", qtDocumentWalk)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double rclone = median(rcloneSeconds);
    const double parse = median(parseSeconds);
    std::printf("rclone lsjson of %d files: %.1f ms (%lld bytes)\n", kFiles, rclone * 1000,
                static_cast<long long>(w.output.size()));
    std::printf("Ferrow parse into entries: %.1f ms\n", parse * 1000);
    // With the rclone benchmark filtered out its median is 0, and the ratio prints as 0.000
    // instead of dividing by zero.
    std::printf("parse/rclone ratio: %.3f\n", rclone > 0 ? parse / rclone : 0.0);
    return 0;
}
