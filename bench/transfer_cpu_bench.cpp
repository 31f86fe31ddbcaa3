// What Ferrow costs while it works: the real window, offscreen, over the real root model on a
// throw-away rclone configuration, uploads small files of this computer into a local remote as a drop
// on the remote panel does, the status panel open beside the panels. The process's own CPU (every
// thread) is read with getrusage against its children's (the rclone runs, waited for) from the drop
// until every job and every look after them has ended. Three cases, each in a process of its own: 10,000
// files with the task list kept in memory, and 10,000 and 100,000 files with it kept on disk where a
// real launch keeps it. `transfer_cpu_bench FILES memory|disk` runs one of them. The last line of a case
// is the ratio of the two; the last line of all is the worst of them.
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

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

using AppBench::load;
using AppBench::runFor;

bool spinUntil(const std::function<bool()>& done, int limitMs)
{
    return AppBench::spinUntil(done, limitMs, 20);
}

constexpr int kFolders = 20;

double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Every job has ended and the looks after them are over.
bool settled(Ferrow::AppModel& model)
{
    for (const auto& job : model.queue().jobs())
        if (job->isActive())
            return false;
    return model.tasks().running() == 0;
}

// Runs every case, each in a process of its own, and gives the worst ratio; none when a case gave no
// figure.
int allCases(const char* self)
{
    struct Case {
        const char* files;
        const char* store;
    };
    const Case cases[] = {{"10000", "memory"}, {"10000", "disk"}, {"100000", "disk"}};
    double worst = 0;
    for (const Case& c : cases) {
        std::printf("== %s files, task list in %s (load %s)\n", c.files, c.store, qPrintable(load()));
        std::fflush(stdout);
        const QByteArray line = "'" + QByteArray(self).replace("'", "'\\''") + "' " + c.files + " " + c.store;
        FILE* child = popen(line.constData(), "r");
        if (!child)
            return 1;
        char text[512];
        double ratio = -1;
        while (std::fgets(text, sizeof text, child)) {
            std::fputs(text, stdout);
            std::sscanf(text, "own/rclone cpu ratio: %lf", &ratio);
        }
        if (pclose(child) != 0 || ratio < 0)
            return 1;
        worst = std::max(worst, ratio);
    }
    std::printf("load after: %s\n", qPrintable(load()));
    std::printf("worst own/rclone cpu ratio: %.3f (target <= 0.15)\n", worst);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return allCases(argv[0]);
    const int fileCount = QString::fromLocal8Bit(argv[1]).toInt();
    const bool onDisk = qstrcmp(argv[2], "disk") == 0;
    if (fileCount <= 0)
        return 1;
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
    // Files of a few hundred bytes in 20 folders.
    const QString source = root.filePath(u"Shots"_s);
    for (int i = 0; i < fileCount; ++i) {
        const QString folder = source + u"/roll %1"_s.arg(i % kFolders, 2, 10, QChar(u'0'));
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
    if (onDisk)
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
    Ferrow::RootView& view = window.view();
    const RcloneKit::RemoteLocation into(u"local"_s, root.filePath(u"into"_s));
    view.remote().go(into);
    if (!spinUntil([&] { return view.remote().phase().kind == Ferrow::BrowserModel::Phase::Kind::loaded; },
                   30'000)) {
        std::fputs("the remote panel did not open its folder: no figure\n", stderr);
        return 1;
    }
    runFor(1000);

    QElapsedTimer wall;
    wall.start();
    const double ownBefore = cpuMs(RUSAGE_SELF);
    const double childrenBefore = cpuMs(RUSAGE_CHILDREN);
    if (!view.remote().upload({QUrl::fromLocalFile(source)}, into)) {
        std::fputs("the upload was refused: no figure\n", stderr);
        return 1;
    }
    if (!spinUntil([&] { return !model.queue().jobs().isEmpty(); }, 30'000) ||
        !spinUntil([&] { return settled(model); }, 600'000)) {
        std::fputs("the upload did not end: no figure\n", stderr);
        return 1;
    }
    const double own = cpuMs(RUSAGE_SELF) - ownBefore;
    const double rclone = cpuMs(RUSAGE_CHILDREN) - childrenBefore;
    int landed = 0;
    for (QDirIterator it(root.filePath(u"into"_s), QDir::Files, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++landed;
    std::printf("files landed: %d of %d in %.1f s\n", landed, fileCount, double(wall.elapsed()) / 1000);
    std::printf("own cpu: %.0f ms, rclone cpu: %.0f ms\n", own, rclone);
    std::printf("own/rclone cpu ratio: %.3f\n", rclone > 0 ? own / rclone : 0.0);
    return 0;
}
