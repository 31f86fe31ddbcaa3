// What the real program costs at rest on a real display server: Ferrow, as a user starts it, on an
// Xvfb display of its own, in a throw-away home with one local remote, launched and left alone. The
// journal, the log kit and its watchdogs run as they do for a user, which an offscreen window in the
// benchmark's own process leaves out. The CPU of every thread of the program (rclone's children not
// counted) is read from the kernel's per-thread run times over several spans of rest; the figure is
// the median of the spans, in milliseconds of CPU per second of rest, and is the last line.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSpans = 5;
constexpr int kSpanMs = 4000;
constexpr int kSettleMs = 6000;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Nanoseconds on a CPU of every thread of `pid` so far; negative once the process is gone.
double cpuNs(qint64 pid)
{
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    if (!tasks.exists())
        return -1;
    double sum = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + u"/schedstat"_s));
        if (stat.open(QIODevice::ReadOnly))
            sum += stat.readAll().split(' ').value(0).toDouble();
    }
    return sum;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Xvfb on a display number it chooses itself, which it prints once it listens.
bool startDisplay(QProcess& server, QString& display)
{
    server.start(u"Xvfb"_s,
                 {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
    if (!server.waitForStarted(10'000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!server.canReadLine() && waited.elapsed() < 20'000)
        server.waitForReadyRead(500);
    const QByteArray line = server.readLine().trimmed();
    if (line.isEmpty())
        return false;
    display = u":"_s + QString::fromLatin1(line);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()) {
        std::fputs("Xvfb is not installed (the xvfb package): no figure\n", stderr);
        return 1;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QDir root(home.path());
    for (const char* sub : {"config", "data", "state", "cache", "runtime"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root.filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    root.mkpath(u"config/rclone"_s);
    QFile config(root.filePath(u"config/rclone/rclone.conf"_s));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write("[local]\ntype = local\n");
    config.close();

    QProcess server;
    QString display;
    if (!startDisplay(server, display)) {
        std::fputs("Xvfb did not start: no figure\n", stderr);
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name.startsWith(u"RCLONE_"_s) || name.startsWith(u"FERROW_"_s) || name.startsWith(u"QT_"_s))
            env.remove(name);
    env.insert(u"HOME"_s, root.path());
    env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
    env.insert(u"XDG_STATE_HOME"_s, root.filePath(u"state"_s));
    env.insert(u"XDG_CACHE_HOME"_s, root.filePath(u"cache"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
    env.insert(u"DISPLAY"_s, display);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    QProcess ferrow;
    ferrow.setProcessEnvironment(env);
    ferrow.setStandardOutputFile(QProcess::nullDevice());
    ferrow.setStandardErrorFile(QProcess::nullDevice());
    ferrow.start(QStringLiteral(FERROW_EXECUTABLE), {});
    if (!ferrow.waitForStarted(10'000)) {
        std::fputs("Ferrow did not start: no figure\n", stderr);
        return 1;
    }
    // The launch, the remote list and the first paints come and go before the rest is measured.
    runFor(kSettleMs);

    std::vector<double> spans;
    for (int span = 0; span < kSpans; ++span) {
        QElapsedTimer wall;
        wall.start();
        const double before = cpuNs(ferrow.processId());
        runFor(kSpanMs);
        const double after = cpuNs(ferrow.processId());
        if (before < 0 || after < 0) {
            std::fputs("Ferrow ended while it was measured: no figure\n", stderr);
            return 1;
        }
        const double ms = (after - before) / 1e6;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        spans.push_back(ms / seconds);
        std::printf("span %d: %.2f ms of CPU in %.2f s\n", span + 1, ms, seconds);
    }
    std::printf("threads at rest: %lld\n",
                static_cast<long long>(QDir(u"/proc/%1/task"_s.arg(ferrow.processId()))
                                           .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                           .size()));
    ferrow.terminate();
    if (!ferrow.waitForFinished(10'000))
        ferrow.kill();
    ferrow.waitForFinished(5'000);
    server.terminate();
    server.waitForFinished(5'000);
    std::printf("idle cpu ms per s on a display: %.2f\n", median(spans));
    return 0;
}
