// What opening a folder costs a user: the real window, offscreen, over the real root model on a
// throw-away rclone configuration, shows a folder holding two folders of 10,000 and 100,000 files in
// its remote panel (a `local` remote). A run chooses one of them and presses Return in the file list;
// it ends when the list's viewport has painted every row of the new folder (the listing through the
// panel model into the file list and one painted screen). Each run starts a fresh window, so no
// listing is remembered, and alternates with rclone's own "lsjson" of the same folder alone, its answer
// written to a file (and, for comparison, thrown away). The
// figures are medians. Each run's open is set against the lsjson run just before it, so that a load
// that comes and goes weighs on both sides of a ratio alike; the ratio is the median of those pairs,
// and the last line is the worse of the two folders' ratios.
#include "BrowserBenchSupport.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/BrowserViews/DrawnRows.h"
#include "Ferrow/BrowserViews/FileListView.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/RootWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 7;
// A frame of a 60 Hz screen: the one paint the road ends with may wait for it.
constexpr double kFrame = 1.0 / 60;

struct Folder {
    QString name;
    int files;
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// rclone's lsjson alone, its answer written where a shell's "> file" puts it (a file in the temporary
// folder, checked for every entry), or thrown away into the null device.
double lsjsonSeconds(const QString& rclone, const QString& config, const QString& folder, int files,
                     const QString& answer)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(answer.isEmpty() ? QProcess::nullDevice() : answer);
    process.start(rclone, {u"lsjson"_s, u"local:"_s + folder, u"--no-mimetype"_s, u"--ask-password=false"_s,
                           u"--use-json-log"_s, u"--config"_s, config});
    process.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    bool whole = process.exitCode() == 0;
    if (!answer.isEmpty()) {
        QFile file(answer);
        whole = whole && file.open(QIODevice::ReadOnly) && file.readAll().count('\n') > files;
        file.remove();
    }
    if (!whole)
        std::fprintf(stderr, "rclone lsjson failed (%d)\n", process.exitCode());
    return seconds;
}

// Notes the first paint of a list's viewport that shows all of the expected rows.
class PaintWatch final : public QObject {
public:
    PaintWatch(std::function<bool()> full) : m_full(std::move(full)) {}
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The paint itself runs right after this returns, before the event loop runs again.
        if (event->type() == QEvent::Paint && m_full())
            painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_full;
};

class Launch {
public:
    Launch(const Ferrow::ViewEnv& env, const QString& home, const QString& config, const QString& rclone)
        : m_model(std::make_unique<Ferrow::AppSettings>(
                      std::make_shared<Ferrow::MemoryStore>(QVariantHash{{u"configPath"_s, config}})),
                  std::nullopt, options(home, rclone))
    {
        Ferrow::RootView::Parts parts = Ferrow::RootView::standardParts();
        parts.bus.reset();
        m_window = std::make_unique<Ferrow::RootWindow>(m_model, m_delegate, env, parts);
        m_window->resize(1560, 900);
        m_window->show();
    }

    bool ready()
    {
        return spinUntil([&] { return m_model.phase() != Ferrow::AppModel::Phase::starting; }, 30'000) &&
               m_model.phase() == Ferrow::AppModel::Phase::ready;
    }

    Ferrow::BrowserModel& remote() { return m_window->view().remote(); }
    Ferrow::FileListView* list()
    {
        return m_window->view().remotePanel()->findChild<Ferrow::FileListView*>();
    }

private:
    static Ferrow::AppModel::Options options(const QString& home, const QString& rclone)
    {
        Ferrow::AppModel::Options out;
        out.home = home;
        out.candidates = QStringList{rclone};
        return out;
    }

    Ferrow::AppModel m_model;
    Ferrow::AppDelegate m_delegate;
    std::unique_ptr<Ferrow::RootWindow> m_window;
};

// Seconds from Return on the folder's row until the panel holds the listed entries, until its rows are
// arranged, and until the list has painted them; negative figures when the road did not end.
struct Road {
    double listed = -1;
    double arranged = -1;
    double painted = -1;
};

Road openSeconds(const Ferrow::ViewEnv& env, const QString& home, const QString& config,
                 const QString& rclone, const RcloneKit::RemoteLocation& top, const Folder& folder)
{
    Road road;
    Launch launch(env, home, config, rclone);
    if (!launch.ready())
        return road;
    Ferrow::BrowserModel& panel = launch.remote();
    panel.go(top);
    if (!spinUntil(
            [&] {
                return panel.phase().kind == Ferrow::BrowserModel::Phase::Kind::loaded &&
                       panel.rows().size() == 2 && !panel.refreshing();
            },
            30'000))
        return road;
    runFor(300);
    Ferrow::FileListView* list = launch.list();
    const RcloneKit::RemoteLocation into = top.child(folder.name);
    const auto full = [&] {
        if (!panel.location() || *panel.location() != into || panel.rows().size() != folder.files)
            return false;
        const QAbstractItemView* shown = list->showing() == u"rows"_s && list->rows()
                                             ? static_cast<QAbstractItemView*>(list->rows())
                                             : list->table();
        return shown->isVisible() && shown->model()->rowCount() >= folder.files;
    };
    PaintWatch watch(full);
    list->table()->viewport()->installEventFilter(&watch);
    if (list->rows())
        list->rows()->viewport()->installEventFilter(&watch);
    RcloneKit::ListSelection chosen;
    for (const RcloneKit::RemoteEntry& row : panel.rows())
        if (row.location == into)
            chosen.select(row.id);
    panel.setSelection(chosen);
    list->takeFocus();
    QCoreApplication::processEvents();
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : list->table();

    QElapsedTimer timer;
    const auto seconds = [&] { return double(timer.nsecsElapsed()) / 1e9; };
    const QMetaObject::Connection listed = QObject::connect(&panel, &Ferrow::BrowserModel::changed, [&] {
        if (road.listed < 0 && panel.entries().size() == folder.files)
            road.listed = seconds();
    });
    const QMetaObject::Connection arranged =
        QObject::connect(&panel, &Ferrow::BrowserModel::rowsChanged, [&] {
            if (road.arranged < 0 && panel.rows().size() == folder.files)
                road.arranged = seconds();
        });
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s);
    QCoreApplication::sendEvent(keys, &press);
    while (!watch.painted) {
        if (timer.elapsed() > 120'000)
            return road;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    road.painted = seconds();
    QObject::disconnect(listed);
    QObject::disconnect(arranged);
    return road;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QDir root(home.path());
    for (const char* sub : {"config", "data", "cache", "runtime", "top"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root.filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = root.filePath(u"rclone.conf"_s);
    const QString rclone = qEnvironmentVariable("FERROW_BENCH_RCLONE", u"/usr/bin/rclone"_s);
    const QList<Folder> folders{{u"ten thousand"_s, 10'000}, {u"hundred thousand"_s, 100'000}};
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("[local]\ntype = local\n");
    }
    for (const Folder& folder : folders)
        if (!BrowserBench::makeFolder(root.filePath(u"top/"_s + folder.name), folder.files)) {
            std::fputs("could not set up the workload\n", stderr);
            return 1;
        }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("RCLONE_CONFIG", QFile::encodeName(config));
    qputenv("RCLONE_CACHE_DIR", QFile::encodeName(root.filePath(u"cache"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(u"data"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(u"cache"_s)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(u"runtime"_s)));

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Ferrow"_s);
    Ferrow::BrandServices brand(app);
    const RcloneKit::RemoteLocation top(u"local"_s, root.filePath(u"top"_s));

    double worst = 0;
    for (const Folder& folder : folders) {
        const QString path = root.filePath(u"top/"_s + folder.name);
        // One warm-up of each, so the disk cache and rclone's start are the same for both.
        const QString answer = root.filePath(u"answer.json"_s);
        lsjsonSeconds(rclone, config, path, folder.files, answer);
        if (openSeconds(brand.env(), home.path(), config, rclone, top, folder).painted < 0) {
            std::fputs("the folder did not open: no figure\n", stderr);
            return 1;
        }
        std::vector<double> opens;
        std::vector<double> listings;
        std::vector<double> arrangements;
        std::vector<double> lsjsons;
        std::vector<double> discarded;
        std::vector<double> ratios;
        std::vector<double> alloweds;
        for (int run = 0; run < kRuns; ++run) {
            lsjsons.push_back(lsjsonSeconds(rclone, config, path, folder.files, answer));
            discarded.push_back(lsjsonSeconds(rclone, config, path, folder.files, QString()));
            const Road road = openSeconds(brand.env(), home.path(), config, rclone, top, folder);
            if (road.painted < 0 || road.listed < 0 || road.arranged < 0) {
                std::fputs("the folder did not open: no figure\n", stderr);
                return 1;
            }
            opens.push_back(road.painted);
            ratios.push_back(road.painted / lsjsons.back());
            alloweds.push_back((1.1 * lsjsons.back() + kFrame) / lsjsons.back());
            listings.push_back(road.listed);
            arrangements.push_back(road.arranged);
        }
        const double open = BrowserBench::median(opens);
        std::printf("%d files: entries in the panel after %.3f s, rows arranged after %.3f s (medians)\n",
                    folder.files, BrowserBench::median(listings), BrowserBench::median(arrangements));
        const double lsjson = BrowserBench::median(lsjsons);
        const double ratio = BrowserBench::median(ratios);
        worst = std::max(worst, ratio);
        std::printf("%d files: lsjson alone into the null device %.3f s\n", folder.files,
                    BrowserBench::median(discarded));
        std::printf(
            "%d files: lsjson alone into a file %.3f s, Return to rows painted %.3f s (medians of %d), "
            "ratio %.2f (median of the runs' pairs), allowed %.2f (1.1 x lsjson + one frame)\n",
            folder.files, lsjson, open, kRuns, ratio, BrowserBench::median(alloweds));
    }
    std::printf("open/lsjson ratio: %.2f\n", worst);
    return 0;
}
