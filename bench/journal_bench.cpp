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

struct Measured {
    double medianNs = 0;
    double p99Ns = 0;
    double writerPerSecond = 0;
};

Measured measure()
{
    QTemporaryDir dir;
    JournalWriter writer(dir.path(), unlimited(), true);
    configure(writer);

    std::vector<std::vector<double>> costs(kThreads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            costs[t].reserve(kEventsPerThread);
            for (int i = 0; i < kEventsPerThread; ++i) {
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

    std::vector<double> all;
    for (const auto& c : costs)
        all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    Measured m;
    m.medianNs = all[all.size() / 2];
    m.p99Ns = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    m.writerPerSecond = double(kThreads) * kEventsPerThread / seconds;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const Measured m = measure();
    std::printf("events: %d threads x %d, each with a remote, a location and a message to scrub\n", kThreads,
                kEventsPerThread);
    std::printf("caller cost per event: median %.2f us, 99th percentile %.2f us\n", m.medianNs / 1000.0,
                m.p99Ns / 1000.0);
    std::printf("writer: %.0f events per second rendered, scrubbed and on disk\n", m.writerPerSecond);
    std::printf("headroom ratio: %.1f\n", m.writerPerSecond / kPeakEventsPerSecond);
    return 0;
}
