// How long an upload takes against rclone alone: the real window, offscreen, over the real root model
// on a throw-away rclone configuration, uploads a 2 GB file and then a folder of 10,000 small files
// into a local remote as a drop on the remote panel does. An upload is timed from the drop to the exit
// of the last rclone of its job: what lands it, the copy, and what follows the copy (the listing of
// the place it landed, a look for clashes), up to where the task's checksum check begins, which is
// the task's and not the job's. The job's own start to end, as it records them, is printed beside
// it. Each upload is matched by a plain `rclone copy` with the flags Ferrow gave its own run (read off
// that run's command line), its lines thrown away unread, and by the same copy less the flags that
// only ask rclone for lines to read, which shows what rclone itself spends on writing them. The runs
// take turns, seven of each, into empty folders; the figures are medians and the last line is the
// worse of the two ratios of the upload against rclone alone with Ferrow's flags.
#include "AppBenchSupport.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/RootWindow.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Transfer/UploadOptions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 7;
constexpr int kFiles = 10'000;
constexpr int kFolders = 20;
constexpr qint64 kBigBytes = 2'000'000'000;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int limitMs, const std::function<void()>& each = {})
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        if (each)
            each();
        runFor(5);
    }
    return true;
}

bool settled(Ferrow::AppModel& model)
{
    for (const auto& job : model.queue().jobs())
        if (job->isActive())
            return false;
    return model.tasks().running() == 0;
}

QStringList arguments(pid_t pid)
{
    QFile file(u"/proc/%1/cmdline"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& part : file.readAll().split('\0'))
        if (!part.isEmpty())
            out.append(QString::fromLocal8Bit(part));
    return out;
}

// This process's children now. Children are listed under the thread that started them, so every
// thread's list is read.
QList<pid_t> children()
{
    QList<pid_t> out;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + u"/children"_s));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : file.readAll().split(' '))
            if (const pid_t pid = pid_t(child.trimmed().toInt()); pid > 0)
                out.append(pid);
    }
    return out;
}

// The command line of this process's running rclone copy, if one runs now.
QStringList runningCopy()
{
    for (const pid_t pid : children()) {
        const QStringList line = arguments(pid);
        const QString verb = line.value(1);
        if ((verb == u"copy"_s || verb == u"copyto"_s) && line.contains(u"--transfers"_s))
            return line;
    }
    return {};
}

// A verb of a task's checksum check, which follows the job and is none of it.
bool checks(const QString& verb)
{
    return verb == u"check"_s || verb == u"cryptcheck"_s || verb == u"hashsum"_s || verb == u"md5sum"_s ||
           verb == u"sha1sum"_s;
}

// The rclone programs this process runs now that it did not run before the drop.
QList<pid_t> newRclones(const QList<pid_t>& before)
{
    QList<pid_t> out;
    for (const pid_t pid : children())
        if (!before.contains(pid) && QFileInfo(arguments(pid).value(0)).fileName() == u"rclone"_s)
            out.append(pid);
    return out;
}

// Ferrow's line for the same copy by rclone alone: into `to`, with no list of names (the source holds
// just what was sent), and with or without the flags that only ask for lines to read.
QStringList plainLine(const QStringList& ferrow, const QString& from, const QString& to, bool withLines)
{
    QStringList out;
    for (qsizetype i = 1; i < ferrow.size(); ++i) {
        const QString& a = ferrow.at(i);
        const bool asksForLines = a == u"--log-level"_s || a == u"--stats"_s || a == u"--stats-log-level"_s;
        if (a == u"--files-from-raw"_s || a == u"--files-from"_s || (asksForLines && !withLines)) {
            ++i;
            continue;
        }
        if (a == u"--use-json-log"_s && !withLines)
            continue;
        out.append(a);
    }
    // The verb, the source and the destination come first.
    if (out.size() >= 3) {
        out[1] = from;
        out[2] = to;
    }
    return out;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

struct Figures {
    QList<double> ferrow;
    QList<double> whole;
    QList<double> plain;
    QList<double> quiet;
};

// One plain copy by rclone alone, its lines thrown away; the time it took, or none when it failed.
std::optional<double> timedCopy(const QString& program, const QStringList& line)
{
    QProcess plain;
    plain.setStandardOutputFile(QProcess::nullDevice());
    plain.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    plain.start(program, line);
    if (!plain.waitForFinished(600'000) || plain.exitCode() != 0) {
        std::fprintf(stderr, "the plain copy failed: %s\n", qPrintable(line.join(u' ')));
        return std::nullopt;
    }
    return double(wall.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QDir root(home.path());
    for (const char* sub : {"config", "data", "cache", "runtime", "into", "source/Big"})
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
    // One 2 GB file of bytes that do not compress, and 10,000 files of a few hundred bytes in 20
    // folders.
    // A case may be asked for by its name's first word ("2" or "10,000"), to time one of them again.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString big = root.filePath(u"source/Big/A001C001.mov"_s);
    if (only.isEmpty() || only == u"2"_s) {
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(8 << 20, Qt::Uninitialized);
        QRandomGenerator random(7);
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        for (qint64 left = kBigBytes; left > 0; left -= block.size())
            if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
                return 1;
    }
    const QString shots = root.filePath(u"source/Shots"_s);
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = shots + u"/roll %1"_s.arg(i % kFolders, 2, 10, QChar(u'0'));
        if (i < kFolders)
            QDir().mkpath(folder);
        QFile file(folder + u"/frame_%1.dat"_s.arg(i, 6, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QByteArray(200 + i % 300, char('a' + i % 26)));
    }
    AppBench::useThrowAwayHome(root, config);

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Ferrow"_s);
    Ferrow::BrandServices brand(app);
    Ferrow::AppModel::Options options;
    options.home = home.path();
    options.candidates = QStringList{u"/usr/bin/rclone"_s};
    Ferrow::AppModel model(std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>(
                               QVariantHash{{u"configPath"_s, config}})),
                           std::nullopt, options);
    // An upload asked for now with no report is a plain job of the queue, the job this benchmark
    // times; a drop with the report of the default is a task, which bench/upload_task_bench times.
    RcloneKit::UploadOptions plain = RcloneKit::UploadOptions::now();
    plain.report = false;
    model.settings().setNowOptions(plain);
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
    Ferrow::RootView& view = window.view();

    struct Case {
        const char* name;
        QString source;
    };
    const Case cases[] = {{"2 GB file", big}, {"10,000 files", shots}};
    QList<double> ratios;
    int round = 0;
    for (const Case& c : cases) {
        if (!only.isEmpty() && !QString::fromLatin1(c.name).startsWith(only + u' '))
            continue;
        Figures figures;
        for (int i = 0; i < kRounds; ++i, ++round) {
            const QString ferrowInto = root.filePath(u"into/f%1"_s.arg(round));
            const QString plainInto = root.filePath(u"into/p%1"_s.arg(round));
            QDir().mkpath(ferrowInto);
            const RcloneKit::RemoteLocation into(u"local"_s, ferrowInto);
            view.remote().go(into);
            if (!spinUntil(
                    [&] {
                        return view.remote().phase().kind == Ferrow::BrowserModel::Phase::Kind::loaded &&
                               view.remote().location() == into;
                    },
                    30'000)) {
                std::fputs("the remote panel did not open its folder: no figure\n", stderr);
                return 1;
            }
            runFor(300);

            const qsizetype before = model.queue().jobs().size();
            const QList<pid_t> runningBefore = children();
            QStringList ferrowLine;
            QElapsedTimer wall;
            wall.start();
            // When an rclone the drop started was last seen running: the upload's tail (the listing
            // of the place it landed, a look for clashes) counts until its last rclone has exited.
            double lastRclone = 0;
            bool copySeen = false;
            bool tailOver = false;
            if (!view.remote().upload({QUrl::fromLocalFile(c.source)}, into)) {
                std::fputs("the upload was refused: no figure\n", stderr);
                return 1;
            }
            const auto look = [&] {
                if (ferrowLine.isEmpty())
                    ferrowLine = runningCopy();
                // The job's tail ends where the task's own checking begins.
                for (const pid_t pid : newRclones(runningBefore)) {
                    const QStringList line = arguments(pid);
                    const QString verb = line.value(1);
                    if ((verb == u"copy"_s || verb == u"copyto"_s) && line.contains(u"--transfers"_s))
                        copySeen = true;
                    else if (copySeen && checks(verb))
                        tailOver = true;
                    if (!tailOver)
                        lastRclone = double(wall.nsecsElapsed()) / 1e9;
                }
            };
            if (!spinUntil([&] { return model.queue().jobs().size() > before; }, 30'000, look) ||
                !spinUntil([&] { return settled(model); }, 600'000, look)) {
                std::fputs("the upload did not end: no figure\n", stderr);
                return 1;
            }
            // What follows the job's end starts on later turns of the event loop: a quiet second
            // with no rclone of the drop's running ends the watch.
            QElapsedTimer quiet;
            quiet.start();
            spinUntil(
                [&] {
                    if (!newRclones(runningBefore).isEmpty() || !settled(model))
                        quiet.restart();
                    return quiet.elapsed() >= 1000;
                },
                600'000, look);
            const double whole = lastRclone;
            double job = 0;
            for (qsizetype j = before; j < model.queue().jobs().size(); ++j) {
                const auto& made = model.queue().jobs().at(j);
                if (made->plan().kind == RcloneKit::JobPlan::Kind::upload && made->startedAt() &&
                    made->finishedAt())
                    job += double(made->startedAt()->msecsTo(*made->finishedAt())) / 1000;
            }
            if (job <= 0) {
                std::fputs("the upload job kept no start and end: no figure\n", stderr);
                return 1;
            }
            figures.ferrow.append(job);
            figures.whole.append(whole);
            if (ferrowLine.isEmpty()) {
                std::fputs("Ferrow's rclone copy was not seen: no figure\n", stderr);
                return 1;
            }

            const QString target = c.source == big ? plainInto + u"/A001C001.mov"_s : plainInto + u"/Shots"_s;
            const QString quietTarget =
                c.source == big ? plainInto + u"/q/A001C001.mov"_s : plainInto + u"/q/Shots"_s;
            const QStringList line = plainLine(ferrowLine, c.source, u"local:"_s + target, true);
            const QStringList quietLine = plainLine(ferrowLine, c.source, u"local:"_s + quietTarget, false);
            // The two plain copies take turns going first, so that neither always meets the disk
            // just after Ferrow's job has filled its cache.
            const bool quietFirst = i % 2 == 1;
            const auto quietTime = quietFirst ? timedCopy(ferrowLine.first(), quietLine) : std::nullopt;
            const auto plainTime = timedCopy(ferrowLine.first(), line);
            const auto quietAfter = quietFirst ? quietTime : timedCopy(ferrowLine.first(), quietLine);
            if (!plainTime || !quietAfter)
                return 1;
            figures.plain.append(*plainTime);
            figures.quiet.append(*quietAfter);
            if (i == 0) {
                std::printf("%s, plain line: rclone %s\n", c.name, qPrintable(line.join(u' ')));
                std::printf("%s, line without lines to read: rclone %s\n", c.name,
                            qPrintable(quietLine.join(u' ')));
            }
            std::printf(
                "%s, round %d: Ferrow's job %.3f s (%.3f s from the drop to its job's last rclone's exit), "
                "rclone alone %.3f s, without lines to read %.3f s\n",
                c.name, i + 1, figures.ferrow.last(), figures.whole.last(), figures.plain.last(),
                figures.quiet.last());
            std::fflush(stdout);
            QDir(ferrowInto).removeRecursively();
            QDir(plainInto).removeRecursively();
        }
        const double ratio = median(figures.whole) / median(figures.plain);
        std::printf(
            "%s: Ferrow's job %.3f s (%.3f s from the drop to its job's last rclone's exit), rclone alone "
            "%.3f s (medians of %d): ratio %.3f\n",
            c.name, median(figures.ferrow), median(figures.whole), median(figures.plain), kRounds, ratio);
        std::printf("%s: rclone alone without lines to read %.3f s: the job against it %.3f, rclone's own "
                    "lines %.3f\n",
                    c.name, median(figures.quiet), median(figures.whole) / median(figures.quiet),
                    median(figures.plain) / median(figures.quiet));
        ratios.append(ratio);
    }
    std::printf("worse Ferrow/rclone-alone wall time ratio: %.3f\n",
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
