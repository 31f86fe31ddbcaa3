// What the main thread spends on two readers of long rclone outputs, at growing sizes so that the
// fitted complexity shows how the cost grows:
// - an upload of a folder of links: one "Can't follow symlink" line per link, each of them a left-out
//   item of the job (31,000 links is what a user's folder of shortcuts gave);
// - the check after an upload over a folder nobody can read: one "error reading" line per file
//   (49,000 lines).
// Both must grow linearly ("BigO" near N, never N^2).
#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

QString g_folder;

QList<LogLine> lines(qsizetype n, const QString& message, bool named)
{
    QList<LogLine> out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        LogLine line;
        line.level = LogLevel::error;
        line.message = named ? message : message.arg(i);
        if (named)
            line.object = u"Shortcuts/link %1"_s.arg(i);
        out.append(line);
    }
    return out;
}

void leftOutLinks(benchmark::State& state)
{
    const QList<LogLine> links =
        lines(state.range(0), u"Can't follow symlink without -L/--copy-links"_s, true);
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::upload;
    plan.title = u"Shortcuts"_s;
    plan.source = g_folder;
    plan.destination = u"remote:Shortcuts"_s;
    plan.arguments = {u"copy"_s, plan.source, plan.destination};
    for (auto _ : state) {
        TransferJob job(plan);
        for (const LogLine& line : links)
            job.note(line);
        // Each line once more, as a retried pass writes them again.
        for (const LogLine& line : links)
            job.note(line);
        benchmark::DoNotOptimize(job.leftOut().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(leftOutLinks)->RangeMultiplier(4)->Range(512, 32768)->Complexity()->Unit(benchmark::kMillisecond);

void checkProblems(benchmark::State& state)
{
    const QList<LogLine> errors =
        lines(state.range(0), u"error reading source directory \"d%1\": permission denied"_s, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ChecksumCheck::problems(errors));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(checkProblems)->RangeMultiplier(4)->Range(768, 49152)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // The job looks each link up in the source before it counts it, so the links are real.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkdir(u"Shortcuts"_s))
        return 1;
    g_folder = dir.path();
    for (int i = 0; i < 32768; ++i) {
        if (!QFile::link(u"nowhere"_s, dir.filePath(u"Shortcuts/link %1"_s.arg(i))))
            return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
