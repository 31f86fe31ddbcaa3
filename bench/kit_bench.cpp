// The grammar checks every key, word and server of every record on the kit's queue: each call must
// cost nanoseconds and allocate nothing. One million calls per rule over a mix of texts that pass and
// texts that fail at each stage; the counters give the heap allocations per call (the target is 0).

#include "VeyLogKit/Grammar.h"

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace {
std::atomic<long long> g_allocations{0};
} // namespace

// Every allocation of the program passes through malloc (operator new included), so counting its
// calls counts them all.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);

void* malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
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

} // namespace

BENCHMARK(BM_isKey)->Iterations(1'000'000);
BENCHMARK(BM_isWord)->Iterations(1'000'000);
BENCHMARK(BM_isServer)->Iterations(1'000'000);

BENCHMARK_MAIN();
