// One attempt of the log uploader with all six journal slots changed at 2,000,000 bytes each: its
// time, and its own peak heap, which must stay within three copies of one slot (6 MB) rather than
// grow with the number of slots; the slot's UTF-8 bytes and its request body are the two it needs.

#include "RcloneKit/Diagnostics/LogUploader.h"
#include "RcloneKit/Journal/JournalFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

// The heap this program holds, counted at every allocation, so that the read's own peak can be told
// apart from the pages the writer left behind.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long long> g_heap{0};
std::atomic<long long> g_peak{0};

// Counting costs the timed runs nothing: it is on only for the runs that measure memory.
void noteHeap(long long delta)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    const long long now = g_heap.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

long long sizeOf(void* p)
{
    return p ? static_cast<long long>(malloc_usable_size(p)) : 0;
}
} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_realloc(void* p, size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    noteHeap(sizeOf(p));
    return p;
}

void free(void* p)
{
    noteHeap(-sizeOf(p));
    __libc_free(p);
}

void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    noteHeap(sizeOf(p));
    return p;
}

void* realloc(void* p, size_t size)
{
    const long long before = sizeOf(p);
    void* q = __libc_realloc(p, size);
    if (q)
        noteHeap(sizeOf(q) - before);
    else if (size == 0)
        noteHeap(-before);
    return q;
}

void* memalign(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    noteHeap(sizeOf(p));
    return p;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size)
{
    return memalign(size_t(sysconf(_SC_PAGESIZE)), size);
}
}

namespace {

using namespace RcloneKit;

constexpr int kSlotBytes = 2'000'000;

// Makes the request body each record would become, as the database sink does, and lets it go.
class EncodingSink final : public LogSink {
public:
    QCoro::Task<void> put(LogSlotRecord record, CancelToken) override
    {
        const QByteArray body = record.toJson().encoded();
        benchmark::DoNotOptimize(body.size());
        co_return;
    }
    QCoro::Task<void> deleteSlot(int, CancelToken) override { co_return; }
    QCoro::Task<std::optional<QString>> identifier() override
    {
        co_return std::optional<QString>(QStringLiteral("bench"));
    }
};

void fillSlots(const QString& folder, int round)
{
    QByteArray line(99, 'x');
    line.append('\n');
    for (int slot = 0; slot < LogUploader::kSlots; ++slot) {
        QFile file(QDir(folder).filePath(JournalFiles::slotName(slot)));
        file.open(QIODevice::WriteOnly);
        QByteArray text;
        text.reserve(kSlotBytes);
        while (text.size() + line.size() <= kSlotBytes)
            text.append(line);
        text.append(QByteArray(kSlotBytes - text.size() - 1, char('a' + round % 26))).append('\n');
        file.write(text);
    }
}

template <typename T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(task);
}

void BM_AttemptWithSixChangedSlots(benchmark::State& state)
{
    QTemporaryDir dir;
    LogUploader::Options options;
    options.flush = [] {};
    int round = 0;
    long long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillSlots(dir.path(), ++round);
        // A new state, so every slot counts as changed.
        QFile::remove(QDir(dir.path()).filePath(LogUploadState::fileName()));
        LogUploader fresh(dir.path(), LogUploader::kSlots, std::make_shared<EncodingSink>(), {}, options);
        const long long before = g_heap.load();
        g_peak.store(before);
        g_counting.store(true);
        state.ResumeTiming();
        const LogSendOutcome outcome = wait(fresh.sendNow());
        state.PauseTiming();
        g_counting.store(false);
        peak = std::max(peak, g_peak.load() - before);
        if (outcome.slotCount != LogUploader::kSlots)
            state.SkipWithError("not every slot was sent");
        state.ResumeTiming();
    }
    state.counters["peak_heap_MB"] = double(peak) / 1e6;
    state.counters["target_MB"] = 3 * 2.0;
}
BENCHMARK(BM_AttemptWithSixChangedSlots)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
