// The journal under the load of a big upload logged in detail: four threads record events with a
// remote, a location and an rclone message that needs scrubbing. Reports what a caller pays per
// event and how many events per second the writer turns into lines on disk.

#include "RcloneKit/Journal/JournalWriter.h"

#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr int kThreads = 4;
constexpr int kEventsPerThread = 50'000;
constexpr double kPeakEventsPerSecond = 5'000.0;

JournalWriter::Limits unlimited()
{
    JournalWriter::Limits limits;
    limits.burst = INT_MAX;
    return limits;
}

void configure(JournalWriter& writer)
{
    writer.setRemotes({{u"Studio Drive"_s, u"drive"_s},
                       {u"archive"_s, u"s3"_s},
                       {u"nas"_s, u"sftp"_s},
                       {u"Client Dropbox"_s, u"dropbox"_s},
                       {u"photos"_s, u"drive"_s}});
    writer.setServers({{u"nas"_s, u"nas.studio.lan:22"_s}});
}

JournalEvent typicalEvent(int thread, int i)
{
    return JournalEvent{
        QDateTime::currentDateTimeUtc(),
        JournalLevel::debug,
        JournalArea::transfer,
        u"file"_s,
        {{u"remote"_s, JournalValue::remote(u"Studio Drive"_s)},
         {u"dst"_s, JournalValue::location(u"Studio Drive:Projects/2026/Trailer/Renders/shot_0142.mov"_s)},
         {u"n"_s, JournalValue::integer(i)},
         {u"t"_s, JournalValue::integer(thread)},
         {u"msg"_s, JournalValue::message(
                        u"Copied (new) to: Projects/2026/Trailer/Renders/shot_0142.mov after retry; "
                        u"Post \"https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&"
                        u"access_token=ya29.a0AfB_byC1234567890\": dial tcp 142.250.74.10:443 from "
                        u"/home/editor/Movies/Trailer/shot_0142.mov"_s)}}};
}

void BM_RecordFromFourThreads(benchmark::State& state)
{
    static QTemporaryDir* dir = nullptr;
    static JournalWriter* writer = nullptr;
    if (state.thread_index() == 0) {
        dir = new QTemporaryDir;
        writer = new JournalWriter(dir->path(), unlimited(), true);
        configure(*writer);
    }
    int i = 0;
    for (auto _ : state)
        writer->record(typicalEvent(state.thread_index(), i++));
    if (state.thread_index() == 0) {
        delete writer;
        delete dir;
    }
}
BENCHMARK(BM_RecordFromFourThreads)->Threads(kThreads)->UseRealTime()->Iterations(20'000);

struct CallerCost {
    double medianNs = 0;
    double p99Ns = 0;
};

CallerCost percentiles(std::vector<std::vector<double>>& costs)
{
    std::vector<double> all;
    for (const auto& c : costs)
        all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    return {all[all.size() / 2], all[std::min(all.size() - 1, all.size() * 99 / 100)]};
}

// Four threads at `perThreadRate` events per second each (0: as fast as they can), `count` events
// each. Gives the cost of each record call and the time until everything is on disk.
std::pair<CallerCost, double> run(int count, double perThreadRate)
{
    QTemporaryDir dir;
    JournalWriter writer(dir.path(), unlimited(), true);
    configure(writer);

    std::vector<std::vector<double>> costs(kThreads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            costs[t].reserve(size_t(count));
            const auto gap = perThreadRate > 0 ? std::chrono::duration<double>(1.0 / perThreadRate)
                                               : std::chrono::duration<double>(0);
            auto due = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                if (perThreadRate > 0) {
                    due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(gap);
                    std::this_thread::sleep_until(due);
                }
                JournalEvent e = typicalEvent(t, i);
                const auto before = std::chrono::steady_clock::now();
                writer.record(std::move(e));
                const auto after = std::chrono::steady_clock::now();
                costs[t].push_back(std::chrono::duration<double, std::nano>(after - before).count());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    writer.flush();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {percentiles(costs), seconds};
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Callers at four times the peak in all: what a thread pays while the writer keeps up.
    const auto [paced, pacedSeconds] = run(5'000, kPeakEventsPerSecond);
    // Callers as fast as they can: how many events per second the writer turns into lines.
    const auto [flood, floodSeconds] = run(kEventsPerThread, 0);
    const double writerPerSecond = double(kThreads) * kEventsPerThread / floodSeconds;
    std::printf("events: %d threads, each event with a remote, a location and a message to scrub\n",
                kThreads);
    std::printf("caller cost per event at %.0f events/s in all: median %.2f us, 99th percentile %.2f us\n",
                kThreads * kPeakEventsPerSecond, paced.medianNs / 1000.0, paced.p99Ns / 1000.0);
    std::printf("caller cost per event while flooding: median %.2f us, 99th percentile %.2f us\n",
                flood.medianNs / 1000.0, flood.p99Ns / 1000.0);
    std::printf("writer: %.0f events per second rendered, scrubbed and on disk (%d events in %.2f s)\n",
                writerPerSecond, kThreads * kEventsPerThread, floodSeconds);
    std::printf("headroom ratio: %.1f\n", writerPerSecond / kPeakEventsPerSecond);
    (void)pacedSeconds;
    return 0;
}
