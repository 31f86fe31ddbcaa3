// One attempt of the log uploader with all six journal slots changed at 2,000,000 bytes each: its
// time, and its own peak heap, which must stay within three copies of one slot (6 MB) rather than
// grow with the number of slots; the slot's UTF-8 bytes and its request body are the two it needs.

#include "HeapCount.h"
#include "RcloneKit/Diagnostics/LogUploader.h"
#include "RcloneKit/Journal/JournalFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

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
        const long long before = BenchHeap::held.load();
        BenchHeap::peak.store(before);
        BenchHeap::counting.store(true);
        state.ResumeTiming();
        const LogSendOutcome outcome = wait(fresh.sendNow());
        state.PauseTiming();
        BenchHeap::counting.store(false);
        peak = std::max(peak, BenchHeap::peak.load() - before);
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
