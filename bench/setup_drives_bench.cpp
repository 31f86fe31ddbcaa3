// The shared-drive step of a Google Drive account with many shared drives: reading and sorting
// rclone's listing once, then filtering the list at every key the user types.

#include "RcloneKit/Setup/SharedDriveChoice.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>

using namespace RcloneKit;

namespace {

// "backend drives" output of an account with `count` shared drives, in rclone's (creation) order.
QByteArray listing(int count)
{
    static const char* words[] = {"Team",    "Projects", "Archive", "Marketing",
                                  "Finance", "Design",   "Legal",   "Sales"};
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ",\n";
        const int n = (i * 7919) % count;
        out += R"({"id":"0A)" + QByteArray::number(100000 + i) + R"(Uk9PVA","name":")" + words[i % 8] + ' ' +
               QByteArray::number(n) + R"(","kind":"drive#teamDrive"})";
    }
    return out + "]";
}

void BM_ParseAndSortDrives(benchmark::State& state)
{
    const QByteArray output = listing(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SharedDriveChoice::parse(output));
}
BENCHMARK(BM_ParseAndSortDrives)->Arg(2000)->Unit(benchmark::kMillisecond);

// One keystroke: the filter grows by a letter, the rows and the personal row are worked out again.
void BM_FilterPerKeystroke(benchmark::State& state)
{
    const QList<SharedDriveChoice> drives = SharedDriveChoice::parse(listing(int(state.range(0))));
    const QString typed = QStringLiteral("marketing 1");
    qsizetype length = 0;
    for (auto _ : state) {
        length = length % typed.size() + 1;
        const QString filter = typed.left(length);
        benchmark::DoNotOptimize(SharedDriveChoice::matching(drives, filter));
        benchmark::DoNotOptimize(SharedDriveChoice::personalDriveMatches(filter));
    }
}
BENCHMARK(BM_FilterPerKeystroke)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
