// The grammar checks every key, word and server of every record on the kit's queue: each call must
// cost nanoseconds and allocate nothing. One million calls per rule over a mix of texts that pass and
// texts that fail at each stage; the counters give the heap allocations per call (the target is 0).
//
// A step is recorded on the caller's thread, so its cost is what every caller pays: 4 threads record
// 600 steps of 6 fields each at once, through the rolls to the next chunk (the spares made on the
// recorder's thread), as many as a fresh store holds within its limits, which hold as records come;
// 40 rounds, each on a fresh store. The counters give the 50th and 99th percentile per record over
// every round (the target for the 99th is at most 5 us).
//
// Before each request the recorder trims the store, picks the next batch and builds the body: over a
// full store (10 closed chunks of an earlier session, 2 MB unsent) that must take at most 10 ms.

#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/LogField.h"
#include "VeyLogKit/Recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace {
std::atomic<long long> g_allocations{0};
// Counted only while a grammar benchmark asks: one counter bumped by every allocation of four
// recording threads would be a shared cache line that the step benchmark measured as its own cost.
std::atomic<bool> g_counting{false};
} // namespace

// Every allocation of the program passes through malloc (operator new included), so counting its
// calls counts them all.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);

void* malloc(size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}

namespace {

constexpr std::array<std::string_view, 8> kKeys{"ms",         "files_moved", "discounted", "retry_count",
                                                "bytes_sent", "attempts",    "user_count", "a_b_c_d_e_f_g_h"};
constexpr std::array<std::string_view, 8> kWords{
    "no-room", "abc12345",   "disk-full",    "timeout",
    "Upper",   "x_y-z_1234", "unreachable2", "averyveryveryverylongwordof32byt"};
constexpr std::array<std::string_view, 8> kServers{"files.example.com:443",
                                                   "[::1]:22",
                                                   "bad-.com",
                                                   "sftp.host.example.net",
                                                   "192.168.1.10:8080",
                                                   "example.com:65536",
                                                   "a.b.c.d.e.f.g.h.i.j",
                                                   "upload.eu-west-1.storage.example.org:8443"};

template <std::size_t N>
void run(benchmark::State& state, const std::array<std::string_view, N>& inputs,
         bool (*rule)(std::string_view))
{
    // The tables are built on first use, which is not what a call costs.
    benchmark::DoNotOptimize(rule(inputs[0]));
    g_counting = true;
    // A zero below means something only when the counting sees allocations at all.
    const long long probe = g_allocations.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(std::make_unique<std::string>(100, 'x'));
    if (g_allocations.load(std::memory_order_relaxed) == probe) {
        state.SkipWithError("allocations are not being counted");
        return;
    }
    const long long before = g_allocations.load(std::memory_order_relaxed);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rule(inputs[i]));
        i = (i + 1) % N;
    }
    const long long allocations = g_allocations.load(std::memory_order_relaxed) - before;
    g_counting = false;
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_isKey(benchmark::State& state)
{
    run(state, kKeys, VeyLogKit::Grammar::isKey);
}

void BM_isWord(benchmark::State& state)
{
    run(state, kWords, VeyLogKit::Grammar::isWord);
}

void BM_isServer(benchmark::State& state)
{
    run(state, kServers, VeyLogKit::Grammar::isServer);
}

void BM_step(benchmark::State& state)
{
    constexpr int kThreads = 4;
    constexpr int kSteps = 600;
    std::vector<double> all;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        VeyLogKit::RecorderConfig config;
        config.app = "ferrow";
        config.directory = QFile::encodeName(folder.path()).toStdString() + "/VeyLog/ferrow";
        // Files made on a client thread (not on the recorder's), because no spare was ready when a chunk
        // filled.
        static std::atomic<int> onTheSpot{0};
        static std::thread::id queueThread;

        onTheSpot = 0;
        config.makeChunk = [](const std::string& path, const VeyLogKit::Chunk::Start& start) {
            if (std::this_thread::get_id() != queueThread)
                ++onTheSpot;
            return VeyLogKit::Chunk::create(path, start);
        };
        auto recorder = VeyLogKit::Recorder::start(config);
        if (!recorder) {
            state.SkipWithError("no recorder");
            return;
        }
        recorder->waitForQueue();
        recorder->onQueue([] { queueThread = std::this_thread::get_id(); });
        recorder->waitForQueue();
        onTheSpot = 0;
        std::vector<std::vector<double>> latencies(kThreads);
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                auto& mine = latencies[static_cast<std::size_t>(t)];
                mine.reserve(kSteps);
                for (int i = 0; i < kSteps; ++i) {
                    const VeyLogKit::LogField fields[] = {
                        VeyLogKit::LogField::integer("count", i),
                        VeyLogKit::LogField::integer("ms", i % 977),
                        VeyLogKit::LogField::dec("ratio", 0.25 * (i % 7)),
                        VeyLogKit::LogField::boolean("retried", i % 2 == 0),
                        VeyLogKit::LogField::word("why", "no-room"),
                        VeyLogKit::LogField::ref("remote", std::string_view("gdrive-main"))};
                    const auto start = std::chrono::steady_clock::now();
                    recorder->step("app.sync.done", fields);
                    const auto end = std::chrono::steady_clock::now();
                    mine.push_back(std::chrono::duration<double, std::micro>(end - start).count());
                }
            });
        for (auto& thread : threads)
            thread.join();
        state.PauseTiming();
        for (const auto& mine : latencies)
            all.insert(all.end(), mine.begin(), mine.end());
        state.counters["made_on_spot"] += onTheSpot.load();

        const auto drops = recorder->drops();
        // Every step must have been stored: a refused or lost one would make the figures meaningless.
        std::int64_t lost = 0;
        for (const auto& [why, count] : drops)
            lost += count;
        if (lost > 0) {
            state.SkipWithError("steps were refused or lost");
            return;
        }
        recorder.reset();
        state.ResumeTiming();
    }
    std::sort(all.begin(), all.end());
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
}

void BM_sendBuild(benchmark::State& state)
{
    QTemporaryDir folder;
    const std::string directory = QFile::encodeName(folder.path()).toStdString() + "/VeyLog/ferrow";
    QDir().mkpath(QString::fromStdString(directory));
    std::string line = R"({"q":0,"t":0,"k":"step","n":"app.sync.done","f":{"pad":")";
    line.append(400 - line.size() - 3, 'x');
    line += R"("}})";
    for (int index = 0; index < 10; ++index) {
        auto chunk = VeyLogKit::Chunk::create(
            directory + '/' + VeyLogKit::Chunk::fileName(1'700'000'000'000, "0123456789abcdef", index),
            {R"({"sv":1,"app":"ferrow"})", 0, 0});
        for (int i = 0; i < 500 && chunk; ++i)
            chunk->append(line);
    }
    VeyLogKit::RecorderConfig config;
    config.app = "ferrow";
    config.directory = directory;
    config.now = [] { return std::int64_t{1'700'000'000'000} + 3'600'000; };
    auto recorder = VeyLogKit::Recorder::start(config);
    if (!recorder) {
        state.SkipWithError("no recorder");
        return;
    }
    recorder->waitForQueue();
    std::size_t bodyBytes = 0;
    for (auto _ : state) {
        double seconds = 0;
        recorder->onQueue([&] {
            const auto start = std::chrono::steady_clock::now();
            recorder->trim();
            const auto batch = recorder->nextBatch(false, 400);
            const std::string body =
                batch ? VeyLogKit::Recorder::body(batch->chunk->envelope(), "tick", batch->lines)
                      : std::string();
            benchmark::DoNotOptimize(body.data());
            bodyBytes = body.size();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        recorder->waitForQueue();
        state.SetIterationTime(seconds);
    }
    state.counters["body_bytes"] = static_cast<double>(bodyBytes);
    state.counters["unsent_lost"] = static_cast<double>(recorder->drops().size());
}

} // namespace

BENCHMARK(BM_isKey)->Iterations(1'000'000);
BENCHMARK(BM_isWord)->Iterations(1'000'000);
BENCHMARK(BM_isServer)->Iterations(1'000'000);
BENCHMARK(BM_step)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sendBuild)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The recorder's thread runs an event loop, which wants an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
