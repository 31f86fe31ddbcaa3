// What reading rclone's log costs during a large transfer: every line of a running rclone goes
// through LogParser::parse on the way to the transfer engine (statistics twice a second, a "Copied"
// line per file, and at DEBUG several lines per file), and a failed 100,000-file run hands its whole
// error output to RcloneError::interpret.
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneError.h"

#include <benchmark/benchmark.h>

using namespace RcloneKit;

namespace {

// A real statistics line of rclone 1.60.1 with two files in flight.
const QString kStatsLine = QStringLiteral(
    R"({"level":"warning","msg":"\nTransferred:   \t    1.555 MiB / 5.245 MiB, 30%, 1.054 MiB/s, ETA 3s\nTransferred:            0 / 4, 0%\nElapsed time:         1.5s\nTransferring:\n *                                      big1.bin: 40% /1.907Mi, 539.802Ki/s, 2s\n *                                      big2.bin: 40% /1.907Mi, 539.943Ki/s, 2s\n\n","source":"accounting/stats.go:482","stats":{"bytes":1630208,"checks":0,"deletedDirs":0,"deletes":0,"elapsedTime":1.555399411,"errors":0,"eta":3,"fatalError":false,"renames":0,"retryError":false,"speed":1105503.2794333142,"totalBytes":5500006,"totalChecks":0,"totalTransfers":4,"transferTime":0,"transferring":[{"bytes":815104,"eta":2,"group":"global_stats","name":"big1.bin","percentage":40,"size":2000000,"speed":543499.0058511131,"speedAvg":552757.8597672302},{"bytes":815104,"eta":2,"group":"global_stats","name":"big2.bin","percentage":40,"size":2000000,"speed":543563.2145848529,"speedAvg":552902.9636360772}],"transfers":0},"time":"2026-12-18T19:06:13.271297+00:00"})");

const QString kCopiedLine = QStringLiteral(
    R"x({"level":"info","msg":"Copied (new)","object":"Photos/2024/IMG_0001.HEIC","objectType":"*local.Object","source":"operations/operations.go:566","time":"2026-12-18T19:06:14.0+00:00"})x");

void parseStatsLine(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LogParser::parse(kStatsLine));
}
BENCHMARK(parseStatsLine);

void parseCopiedLine(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LogParser::parse(kCopiedLine));
}
BENCHMARK(parseCopiedLine);

// A run in which every one of n files failed, as rclone writes it: one error line per file, the
// retry summary and the plain last line.
void interpretFailedRun(benchmark::State& state)
{
    const auto files = state.range(0);
    QString output;
    for (qint64 i = 0; i < files; ++i)
        output +=
            QStringLiteral(
                R"({"level":"error","msg":"Failed to copy: mkdir /data/ro/sub: permission denied","object":"f%1.bin"})")
                .arg(i) +
            u'\n';
    output += QStringLiteral(
                  R"({"level":"error","msg":"Attempt 1/1 failed with %1 errors and: permission denied"})")
                  .arg(files) +
              u'\n';
    output += QStringLiteral(
                  "2026/12/18 19:05:57 Failed to copy with %1 errors: last error was: permission denied\n")
                  .arg(files);
    for (auto _ : state)
        benchmark::DoNotOptimize(RcloneError::interpret(1, output, false));
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(interpretFailedRun)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
