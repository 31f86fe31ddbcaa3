// A 100,000-entry folder of camera files and numbered clips, arranged the Finder way by name, by size
// and under a typed filter, against a plain sort of the same names in the same run.
#include "RcloneKit/Listing/Arrange.h"

#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>

using namespace RcloneKit;

namespace {

constexpr int kEntries = 100'000;

// Gives a number from 0 to below - 1; below must not be 0.
unsigned R(std::mt19937& rng, unsigned below)
{
    return static_cast<unsigned>(rng() % below);
}

// names holds the name of the entry at the same index, so the plain sort works on the very names
// that are arranged.
struct Workload {
    QList<RemoteEntry> entries;
    QStringList names;
    ListFacts facts;
};

const Workload& workload()
{
    static const Workload w = [] {
        Workload out;
        // The fixed seed gives every run of one build the same folder.
        std::mt19937 rng(2024);
        const RemoteLocation folder(QStringLiteral("work"), QStringLiteral("Shoot 2024/Day 3"));
        for (int i = 0; i < kEntries; ++i) {
            QString name;
            switch (i % 5) {
            case 0:
                name = QString::asprintf("IMG_%04u.JPG", R(rng, 10000));
                break;
            case 1:
                name = QString::asprintf("DSC%05u.ARW", R(rng, 100000));
                break;
            case 2:
                name = QString::asprintf("A%03u_C%03u_%06uXY.braw", R(rng, 20), R(rng, 999), R(rng, 999999));
                break;
            case 3:
                name = QString::asprintf("Clip %u take %u.mov", R(rng, 2000), R(rng, 30));
                break;
            default:
                name = QString::asprintf("Scene %u - Shot %u v%u.mxf", R(rng, 300), R(rng, 99), R(rng, 12));
                break;
            }
            const bool isDir = i % 40 == 0;
            // A multiple of 40 is also a multiple of 5, so the 2,500 folders replace camera names
            // from the first case alone. That leaves 17,500 files drawing on 10,000 IMG names, so
            // repeats are certain.
            if (isDir)
                name = QString::asprintf("Roll %u", R(rng, 5000));
            RemoteEntry entry({}, folder.child(name), isDir,
                              isDir ? std::nullopt : std::optional<qint64>(rng() % 4'000'000'000u));
            // Equal names in one folder stay apart by id, as a listing makes them.
            entry.id += QChar(0) + QString::number(i);
            // Keyed by the id with its suffix, so this must follow the change above and come
            // before the entry is moved away. A folder entry has no size itself; its size is found
            // only in the facts.
            if (isDir)
                out.facts.folderSizes.insert(entry.id, rng());
            out.names.append(name);
            out.entries.append(std::move(entry));
        }
        return out;
    }();
    return w;
}

void arrangeByName(benchmark::State& state)
{
    const Workload& w = workload();
    for (auto _ : state)
        benchmark::DoNotOptimize(Arrange::entries(w.entries, {SortKey::name, true}, {}, w.facts));
}

void arrangeBySize(benchmark::State& state)
{
    const Workload& w = workload();
    for (auto _ : state)
        benchmark::DoNotOptimize(Arrange::entries(w.entries, {SortKey::size, false}, {}, w.facts));
}

// Only the clip names contain "take": one entry in five, 20,000 of the 100,000, and no folder
// among them.
void arrangeFiltered(benchmark::State& state)
{
    const Workload& w = workload();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Arrange::entries(w.entries, {SortKey::name, true}, QStringLiteral("take"), w.facts));
}

void plainSort(benchmark::State& state)
{
    const Workload& w = workload();
    for (auto _ : state) {
        // Sorting happens in place, so each round starts from a fresh copy; otherwise the second
        // round would sort a list already in order. The copying is part of the time measured.
        QStringList names = w.names;
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
        benchmark::DoNotOptimize(names);
    }
}

// Prints as the console does and keeps each benchmark's time per iteration.
class Recorder final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

// Registered with no arguments or fixed iteration count, which would add a suffix to the reported
// name; main looks the times up by the bare function name. The shared unit lets two times be
// divided directly.
BENCHMARK(arrangeByName)->Unit(benchmark::kMillisecond);
BENCHMARK(arrangeBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(arrangeFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(plainSort)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds the folder before the first benchmark, so none of them includes making it.
    workload();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // A benchmark left out by a command-line filter has no entry, and the lookup then gives 0.
    const double arrange = recorder.times["arrangeByName"];
    const double plain = recorder.times["plainSort"];
    std::printf("finder order engine: %s\n",
                NaturalOrder::forUser().engine() == NaturalOrder::Engine::collator ? "collator"
                                                                                   : "own digit runs");
    // At 300 ms against 60 ms this prints 5.00; with no plain time it prints 0.00 instead of
    // dividing by zero.
    std::printf("arrange/plain ratio: %.2f\n", plain > 0 ? arrange / plain : 0.0);
    return 0;
}
