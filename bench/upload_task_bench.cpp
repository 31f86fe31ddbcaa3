// What an upload task of many small files costs against rclone alone, and whether the window waits
// for it: the real window, offscreen, over the real root model with its task store on disk and a
// throw-away rclone configuration, runs upload tasks (a report, so the landing, the copy, the checksum
// check and the report) of 10,000 files of a few hundred bytes and of 40 such files into a local
// remote, as Ctrl+U ▸ Start does. A task is timed from its start to its end. Each round matches it
// with rclone's own `copy` of the same files into an empty folder and its `md5sum` of what landed
// there. The main thread's longest hold is the widest gap between two turns of a 1 ms timer while
// the tasks run. The figures are medians of the rounds; the task's own cost is the 10,000-file task
// less the 40-file task, whose landing, report and rclone starts cost the same at any size. The
// process's resident memory is read before the first task, when the last one ends and a minute later
// (a real minute: the worker threads idle out after half of it), with the C library's heap in use and
// freed but kept beside it, which tells a holder from fragmentation: an ended task keeps only what its
// row and the list show, however many files it sent. A trim of the benchmark's own after the minute
// tells memory that lies free and was never handed back from memory that no trim reaches. The heap is set up
// as a launch sets it. An argument sets the number of files (100000 for the largest folder the hold target
// covers). Each turn of the main thread over the target is printed. A second argument sets a limit of
// its own and has the main thread's stack sampled in long turns, so each is printed with the functions
// it was seen in; the sampling reads the libraries' unwind tables, whose pages then count in the
// resident memory (about 3 MiB at 100,000 files under load), so a run that samples says that its
// memory figure is not the task's alone.
#include "AppBenchSupport.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/RootWindow.h"
#include "HeldTurns.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/Util/MemoryReturn.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using AppBench::HeldTurns;
using AppBench::load;
using AppBench::runFor;

bool spinUntil(const std::function<bool()>& done, int limitMs)
{
    return AppBench::spinUntil(done, limitMs, 5);
}

constexpr int kRounds = 3;
constexpr int kFolders = 20;
constexpr const char* kRclone = "/usr/bin/rclone";

bool makeFiles(const QString& root, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString folder = root + u"/roll %1"_s.arg(i % kFolders, 2, 10, QChar(u'0'));
        if (i < kFolders && !QDir().mkpath(folder))
            return false;
        QFile file(folder + u"/frame_%1.dat"_s.arg(i, 6, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray(200 + i % 300, char('a' + i % 26)));
    }
    return true;
}

// One run of rclone alone, its lines thrown away; its time, or none when it failed.
std::optional<double> timed(const QStringList& arguments)
{
    QProcess run;
    run.setStandardOutputFile(QProcess::nullDevice());
    run.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    run.start(QString::fromLatin1(kRclone), arguments);
    if (!run.waitForFinished(600'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "rclone %s failed\n", qPrintable(arguments.join(u' ')));
        return std::nullopt;
    }
    return double(wall.nsecsElapsed()) / 1e9;
}

// The C library's heap: the bytes in use and the bytes freed but kept by its heaps.
QString heap()
{
    const struct mallinfo2 info = mallinfo2();
    constexpr double mib = 1024.0 * 1024.0;
    return QString::asprintf("heap %.1f MiB in use, %.1f MiB free but kept", double(info.uordblks) / mib,
                             double(info.fordblks) / mib);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The widest gap between two turns of the main thread's event loop while it is watched.
class HoldWatch {
public:
    explicit HoldWatch(HeldTurns& held) : m_held(held)
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_probe, &QTimer::timeout, [this] { turn(); });
    }
    // What was going on at the end of the widest gap.
    std::function<QString()> doing;
    QString widestDoing;

    void start()
    {
        m_widest = 0;
        widestDoing.clear();
        m_last = std::chrono::steady_clock::now();
        m_held.watching(true);
        m_probe.start(1);
    }
    double stop()
    {
        turn();
        m_probe.stop();
        m_held.watching(false);
        return m_widest;
    }

private:
    void turn()
    {
        const auto now = std::chrono::steady_clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
        const QString what = doing ? doing() : QString();
        if (gap > m_widest) {
            m_widest = gap;
            widestDoing = what;
        }
        m_held.turned(gap, what);
        m_last = now;
    }
    HeldTurns& m_held;
    QTimer m_probe;
    std::chrono::steady_clock::time_point m_last;
    double m_widest = 0;
};

struct Run {
    double seconds = 0;
    double holdMs = 0;
    QString holdDoing;
};

// One task of `source` into `into`; none when it did not finish whole.
std::optional<Run> task(Ferrow::AppModel& model, HoldWatch& watch, const QString& source, const QString& into)
{
    RcloneKit::UploadOptions options = RcloneKit::UploadOptions::now();
    options.report = true;
    const RcloneKit::UploadSpec spec(std::nullopt, {RcloneKit::LocalItem(source, true)},
                                     RcloneKit::RemoteLocation(u"local"_s, into), options);
    watch.start();
    QElapsedTimer wall;
    wall.start();
    model.scheduleUpload(spec, std::nullopt);
    const QList<Ferrow::UploadTask*>& tasks = model.uploads().tasks();
    Ferrow::UploadTask* started = tasks.isEmpty() ? nullptr : tasks.first();
    watch.doing = [started] { return started ? started->state().name() : QString(); };
    if (!started || !spinUntil([&] { return started->state().isEnded(); }, 600'000)) {
        watch.stop();
        std::fputs("the task did not end\n", stderr);
        return std::nullopt;
    }
    Run run{double(wall.nsecsElapsed()) / 1e9, watch.stop(), watch.widestDoing};
    watch.doing = {};
    if (started->state().is != Ferrow::UploadTask::State::Case::finished || started->hasProblems() ||
        !started->isVerified()) {
        std::fprintf(stderr, "the task did not finish verified: %s\n", qPrintable(started->state().text));
        return std::nullopt;
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    RcloneKit::MemoryReturn::keepHeapsSmall();
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QDir root(home.path());
    for (const char* sub : {"config", "data", "cache", "runtime", "into"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root.filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = root.filePath(u"rclone.conf"_s);
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("[local]\ntype = local\n");
    }
    const int manyFiles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10'000;
    const QString many = root.filePath(u"source/Shots"_s);
    const QString few = root.filePath(u"source/Few"_s);
    if (manyFiles < 40 || !makeFiles(many, manyFiles) || !makeFiles(few, 40))
        return 1;
    AppBench::useThrowAwayHome(root, config);

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Ferrow"_s);
    Ferrow::BrandServices brand(app);
    Ferrow::AppModel::Options options;
    options.home = home.path();
    options.candidates = QStringList{QString::fromLatin1(kRclone)};
    // The task list is kept where a real launch keeps it, with every save on disk.
    options.uploadTasksFile = root.filePath(u"data/Ferrow/uploads.json"_s);
    Ferrow::AppModel model(std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>(
                               QVariantHash{{u"configPath"_s, config}})),
                           std::nullopt, options);
    Ferrow::AppDelegate delegate;
    Ferrow::RootView::Parts parts = Ferrow::RootView::standardParts();
    parts.bus.reset();
    Ferrow::RootWindow window(model, delegate, brand.env(), parts);
    window.resize(1280, 800);
    window.show();
    if (!spinUntil([&] { return model.phase() != Ferrow::AppModel::Phase::starting; }, 30'000) ||
        model.phase() != Ferrow::AppModel::Phase::ready) {
        std::fputs("rclone did not start: no figure\n", stderr);
        return 1;
    }
    // Turns over the target are told; a second argument tells shorter ones too, with where the main
    // thread was. The watcher's record of where it found the main thread (2 MiB, all of it written)
    // is then made before the memory is first read: it is the benchmark's, not the task's.
    const bool sampled = argc > 2;
    HeldTurns held(sampled ? QString::fromLocal8Bit(argv[2]).toDouble() : 50.0, sampled);
    HoldWatch watch(held);
    runFor(1000);
    std::printf("load before: %s\n", qPrintable(load()));

    const double memoryBefore = AppBench::residentMiB();
    const QString heapBefore = heap();
    QList<double> manyTimes, fewTimes, copies, sums;
    double longest = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString fewInto = root.filePath(u"into/few%1"_s.arg(round));
        const QString manyInto = root.filePath(u"into/many%1"_s.arg(round));
        const QString plainInto = root.filePath(u"into/plain%1"_s.arg(round));
        const std::optional<Run> small = task(model, watch, few, fewInto);
        const std::optional<Run> big = task(model, watch, many, manyInto);
        // rclone alone: the same files copied into an empty folder, then hashed where they landed.
        const std::optional<double> copy = timed({u"copy"_s, many, u"local:"_s + plainInto + u"/Shots"_s});
        const std::optional<double> sum = timed({u"md5sum"_s, u"local:"_s + plainInto + u"/Shots"_s});
        if (!small || !big || !copy || !sum) {
            std::fputs("no figure\n", stderr);
            return 1;
        }
        fewTimes.append(small->seconds);
        manyTimes.append(big->seconds);
        copies.append(*copy);
        sums.append(*sum);
        longest = std::max({longest, small->holdMs, big->holdMs});
        std::printf(
            "round %d: %d-file task %.3f s (longest main-thread hold %.1f ms, ending while %s), 40-file "
            "task %.3f s (%.1f ms, %s), rclone copy %.3f s, md5sum %.3f s\n",
            round + 1, manyFiles, big->seconds, big->holdMs, qPrintable(big->holdDoing), small->seconds,
            small->holdMs, qPrintable(small->holdDoing), *copy, *sum);
        std::fflush(stdout);
        for (const QString& done : {fewInto, manyInto, plainInto})
            QDir(done).removeRecursively();
    }
    const double memoryAtEnd = AppBench::residentMiB();
    const QString heapAtEnd = heap();
    runFor(60'000);
    const double memoryAfter = AppBench::residentMiB();
    const QString heapAfter = heap();
    // Tells memory that lies free but was never handed back from memory that no trim reaches.
    malloc_trim(0);
    const double memoryTrimmed = AppBench::residentMiB();
    // Naming the sampled functions reads the libraries' symbol tables: only once the memory is read.
    held.print(stdout);
    const double own = median(manyTimes) - median(fewTimes);
    const double alone = median(copies) + median(sums);
    std::printf("load after: %s\n", qPrintable(load()));
    std::printf(
        "%d-file task %.3f s less the 40-file task %.3f s: %.3f s; rclone copy %.3f s + md5sum %.3f s "
        "= %.3f s (medians of %d)\n",
        manyFiles, median(manyTimes), median(fewTimes), own, median(copies), median(sums), alone, kRounds);
    std::printf("task/rclone ratio: %.3f (target <= 1.5)\n", alone > 0 ? own / alone : 0.0);
    std::printf("longest main-thread hold: %.1f ms (target <= 50 ms)\n", longest);
    std::printf("resident memory: %.1f MiB before the first task, %.1f MiB at the last one's end, %.1f MiB a "
                "minute after: %.3f of before (target <= 1.10)\n",
                memoryBefore, memoryAtEnd, memoryAfter, memoryBefore > 0 ? memoryAfter / memoryBefore : 0.0);
    std::printf("%s before, %s at the end, %s a minute after\n", qPrintable(heapBefore),
                qPrintable(heapAtEnd), qPrintable(heapAfter));
    std::printf("resident memory after a trim of our own: %.1f MiB: %.3f of before\n", memoryTrimmed,
                memoryBefore > 0 ? memoryTrimmed / memoryBefore : 0.0);
    if (sampled)
        std::puts("the main thread was sampled: the memory figures hold the unwind tables the samples read");
    return 0;
}
