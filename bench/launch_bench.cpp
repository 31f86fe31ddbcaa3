// How long Ferrow takes to launch: from starting the program until its sidebar has drawn the remote
// list. The program is this benchmark started again as a child that runs Ferrow's own entry (the one
// src/main.cpp calls, linked against the same libraries), with a throw-away configuration of three
// remotes, offscreen; a hook in the child notes the first paint of the sidebar that shows every
// remote and prints it. The parent times each launch from before the child is started until it
// reads that line. First launches each get folders of their own (a Ferrow that never ran); later
// launches share one, as a user's launches do, after one that ended normally. The figures are
// medians; the last line is that of the later launches. The child also says when its first rclone
// started, on the clock both processes share, so that the time from the start of the program to its
// first rclone run is given beside the launch's.
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Launch/ProgramEntry.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLaunches = 11;
constexpr const char* kChild = "FERROW_LAUNCH_BENCH_CHILD";
// Set: the child quits as a user would once the list is drawn, so that what it keeps is written.
constexpr const char* kQuit = "FERROW_LAUNCH_BENCH_QUIT";
const QStringList kRemotes{u"archive"_s, u"photos"_s, u"scratch"_s};

// In the child: the first paint of the sidebar's list once it shows every remote ends the launch.
class DrawnWatch final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint)
            return false;
        auto* list = watched->parent() ? qobject_cast<Ferrow::SidebarList*>(watched->parent()) : nullptr;
        if (!list || list->viewport() != watched || !showsEveryRemote(*list->model()))
            return false;
        m_seen = true;
        // Runs once this paint is done.
        QTimer::singleShot(0, [] {
            std::fputs("drawn\n", stdout);
            std::fflush(stdout);
            if (qEnvironmentVariableIsSet(kQuit))
                QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
            else
                std::_Exit(0);
        });
        return false;
    }

private:
    static bool showsEveryRemote(const QAbstractItemModel& model)
    {
        for (const QString& remote : kRemotes)
            if (model
                    .match(model.index(0, 0), Qt::DisplayRole, remote, 1,
                           Qt::MatchRecursive | Qt::MatchFixedString)
                    .isEmpty())
                return false;
        return true;
    }

    bool m_seen = false;
};

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The whole of a small file under /proc, or nothing.
std::string slurp(const std::string& path)
{
    std::string out;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            out.append(buffer, got);
        std::fclose(file);
    }
    return out;
}

// In the child: whether one of the main thread's children runs rclone (the launch starts its rclone
// runs there). A child is seen in its parent's task list from its fork on; it counts once it runs the
// program. One small file a look, so that the watch takes little of the processor the launch it times
// needs: on a loaded machine every microsecond it spends is one the launch waits for. Plain C calls
// only: this runs on a thread that starts before QApplication, and the first thread to touch Qt's
// objects becomes Qt's main thread, which would leave the real one without its events.
bool runsRclone()
{
    static const std::string list = "/proc/self/task/" + std::to_string(::getpid()) + "/children";
    const std::string children = slurp(list);
    size_t at = 0;
    while (at < children.size()) {
        const size_t end = children.find(' ', at);
        const std::string pid = children.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? children.size() : end + 1;
        if (pid.empty())
            continue;
        const std::string line = slurp("/proc/" + pid + "/cmdline");
        const std::string program = line.substr(0, line.find('\0'));
        if (program.size() >= 6 && program.compare(program.size() - 6, 6, "rclone") == 0)
            return true;
    }
    return false;
}

// In the child: from the start of the program on, a thread of its own looks for the first rclone run
// every tenth of a millisecond and prints when it saw it, with what the main thread had had of the
// processors until then: its time on one and its time waiting for one (the scheduler's own figures,
// in nanoseconds), which tell the launch's own work from the machine's load.
void watchForRclone()
{
    std::thread([] {
        const qint64 until = monotonicNs() + 20'000'000'000;
        while (monotonicNs() < until) {
            if (runsRclone()) {
                const qint64 now = monotonicNs();
                const std::string main = std::to_string(::getpid());
                long long running = -1;
                long long waiting = -1;
                if (std::sscanf(slurp("/proc/self/task/" + main + "/schedstat").c_str(), "%lld %lld",
                                &running, &waiting) != 2)
                    running = waiting = -1;
                std::printf("rclone %lld %lld %lld\n", static_cast<long long>(now), running, waiting);
                std::fflush(stdout);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }).detach();
}

void watchTheSidebar()
{
    if (qEnvironmentVariableIsSet(kChild))
        qApp->installEventFilter(new DrawnWatch);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchTheSidebar)

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChild)) {
        std::signal(SIGPIPE, SIG_IGN);
        watchForRclone();
        return Ferrow::ProgramEntry::run(argc, argv, {});
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QDir root(home.path());
    const QString config = root.filePath(u"rclone.conf"_s);
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (const QString& remote : kRemotes)
            file.write("[" + remote.toUtf8() + "]\ntype = local\n\n");
    }

    struct Launch {
        // Seconds until the list was drawn, negative when it was not.
        double drawn = -1;
        // Seconds until the first rclone run started, negative when none was seen.
        double rclone = -1;
        // Until then, the main thread's seconds on a processor and waiting for one; negative when unknown.
        double running = -1;
        double waiting = -1;
    };
    // One launch in the folders under `run`.
    const auto launchIn = [&](const QString& run, bool quit) -> Launch {
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"})
            root.mkpath(run + u'/' + QString::fromLatin1(sub));
        QFile::setPermissions(run + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChild), u"1"_s);
        if (quit)
            environment.insert(QString::fromLatin1(kQuit), u"1"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"HOME"_s, run + u"/home"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, run + u"/config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, run + u"/data"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, run + u"/cache"_s);
        environment.insert(u"XDG_STATE_HOME"_s, run + u"/state"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, run + u"/runtime"_s);
        environment.insert(u"RCLONE_CONFIG"_s, config);
        // No session bus: the launch must not reach the desktop of whoever runs the benchmark.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + run + u"/runtime/no-bus"_s);
        environment.remove(u"FERROW_UNDER_TEST"_s);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setStandardInputFile(QProcess::nullDevice());
        // What the child says is kept, to tell why a launch drew no list.
        const QString said = run + u"/child-stderr.txt"_s;
        child.setStandardErrorFile(said);
        QElapsedTimer timer;
        timer.start();
        const qint64 startedNs = monotonicNs();
        child.start(QCoreApplication::applicationFilePath(), {});
        bool drawn = false;
        QByteArray printed;
        while (!drawn && child.state() != QProcess::NotRunning && timer.elapsed() < 30'000) {
            child.waitForReadyRead(100);
            printed += child.readAllStandardOutput();
            drawn = printed.contains("drawn\n");
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!drawn || !child.waitForFinished(20'000)) {
            child.kill();
            child.waitForFinished();
        }
        if (!drawn) {
            QFile text(said);
            const QByteArray lines =
                text.open(QIODevice::ReadOnly) ? text.readAll().right(2000) : QByteArray();
            std::fprintf(stderr, "a launch in %s drew no remote list after %.1f s (%s); it said:\n%s\n",
                         qPrintable(QFileInfo(run).fileName()), double(timer.elapsed()) / 1000,
                         child.exitStatus() == QProcess::CrashExit
                             ? "it crashed"
                             : qPrintable(u"exit %1"_s.arg(child.exitCode())),
                         lines.constData());
        }
        Launch out;
        out.drawn = drawn ? seconds : -1;
        for (const QByteArray& line : printed.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() != 4 || words.at(0) != "rclone")
                continue;
            out.rclone = double(words.at(1).toLongLong() - startedNs) / 1e9;
            if (words.at(2).toLongLong() >= 0 && words.at(3).toLongLong() >= 0) {
                out.running = double(words.at(2).toLongLong()) / 1e9;
                out.waiting = double(words.at(3).toLongLong()) / 1e9;
            }
        }
        return out;
    };

    std::vector<double> first;
    std::vector<double> later;
    std::vector<double> rclone;
    std::vector<double> running;
    std::vector<double> waiting;
    // The first launch of each kind warms the disk cache and is not counted.
    for (int launch = 0; launch <= kLaunches; ++launch) {
        const Launch got = launchIn(root.filePath(u"first %1"_s.arg(launch)), false);
        if (got.drawn < 0) {
            std::fputs("the launch did not draw its remote list: no figure\n", stderr);
            return 1;
        }
        if (launch > 0)
            first.push_back(got.drawn);
    }
    const QString shared = root.filePath(u"later"_s);
    for (int launch = 0; launch <= kLaunches; ++launch) {
        const Launch got = launchIn(shared, launch == 0);
        if (got.drawn < 0) {
            std::fputs("the launch did not draw its remote list: no figure\n", stderr);
            return 1;
        }
        if (launch > 0) {
            later.push_back(got.drawn);
            if (got.rclone >= 0)
                rclone.push_back(got.rclone);
            if (got.running >= 0) {
                running.push_back(got.running);
                waiting.push_back(got.waiting);
            }
        }
    }
    if (!rclone.empty())
        std::printf("later launches to the first rclone run: %.3f s median of %zu (target <= 0.060 s)\n",
                    median(rclone), rclone.size());
    // From the exec on: the program's loading and everything before the run, on the main thread.
    if (!running.empty())
        std::printf("until then the main thread ran %.3f s and waited for a processor %.3f s (medians)\n",
                    median(running), median(waiting));
    std::printf("first launches to the remote list drawn: %.3f s median of %d (fastest %.3f s)\n",
                median(first), kLaunches, *std::min_element(first.begin(), first.end()));
    std::printf("later launches to the remote list drawn: %.3f s median of %d (fastest %.3f s)\n",
                median(later), kLaunches, *std::min_element(later.begin(), later.end()));
    std::printf("launch s: %.3f (target <= 0.38 s on a quiet machine)\n", median(later));
    // The figures stretch with the machine's load: every step before the first run needs the processor.
    const std::string load = slurp("/proc/loadavg");
    std::printf("the machine's load (1, 5 and 15 minutes): %s\n",
                load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1)).c_str());
    return 0;
}
