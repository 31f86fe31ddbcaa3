// What one Down key costs in a big folder: the real window, offscreen, shows a folder of 1,000, 10,000,
// 100,000 and 300,000 files in its panel of this computer (sample rows, so no disk or rclone takes
// part), arranged as a listing that has just arrived is; the file list has the focus. A press is
// timed from the key event until every event it posted has run (the foot, the tools, the menus and
// the list's repaint), so what the user waits for before the next press is counted, and so is the
// main thread's own work in that time. The first press after the rows arrive, which chooses the first
// row, is timed on its own: it must cost what a later one costs. Every folder is shown in each of
// three rounds and a figure is the best round's, so that a load that comes and goes does not move it.
// The last line is the worse of the two ratios, 100,000 and 300,000 rows against 1,000.
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/RootWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPresses = 41;
constexpr int kRounds = 3;
// The main thread's work per press at 300,000 rows before its text was kept shaped and the sidebar
// stopped following key presses, halved: 3.16 ms by this benchmark on the machine the figure was
// taken on, at rest.
constexpr double kMainWorkTargetMs = 1.58;

double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Presses {
    double firstMs = -1;
    double pressMs = -1;
    double mainMs = -1;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QList<RcloneKit::RemoteEntry> entries(const QString& folder, int files)
{
    QList<RcloneKit::RemoteEntry> out;
    out.reserve(files);
    const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < files; ++i) {
        const QString name = i % 2 == 0 ? u"DSC_%1.JPG"_s.arg(i / 2, 6, 10, QLatin1Char('0'))
                                        : u"frame %1.exr"_s.arg(i / 2, 6, 10, QLatin1Char('0'));
        out.append(RcloneKit::RemoteEntry(std::nullopt, Ferrow::LocalFolder::place(folder + u'/' + name),
                                          false, qint64(1000 + i), when.addSecs(i)));
    }
    return out;
}

void settle()
{
    // Twice: a zero-time timer that ran may post another one (a repaint after the foot's layout).
    for (int round = 0; round < 2; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The presses over a folder of `files` rows; negative figures when the list never had the rows.
Presses pressMs(const Ferrow::ViewEnv& env, const QString& folder, int files, int presses)
{
    std::unique_ptr<Ferrow::AppModel> model =
        Ferrow::AppModel::sample(std::make_shared<Ferrow::MemoryStore>());
    Ferrow::AppDelegate delegate;
    Ferrow::RootView::Parts parts = Ferrow::RootView::standardParts();
    parts.bus.reset();
    Ferrow::RootWindow window(*model, delegate, env, parts);
    window.resize(1560, 900);
    window.show();
    Ferrow::BrowserModel& local = window.view().local();
    // The panel's own first place comes and goes before the sample takes its place.
    QElapsedTimer starting;
    starting.start();
    while ((local.phase().kind == Ferrow::BrowserModel::Phase::Kind::loading || local.settling() ||
            starting.elapsed() < 500) &&
           starting.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    local.loadSample(Ferrow::LocalFolder::place(folder), entries(folder, files));
    // Arranged again the way a listing that arrives is, so that the rows come as a user's do: the
    // presses begin once they are shown.
    bool arranged = false;
    const QMetaObject::Connection shown =
        QObject::connect(&local, &Ferrow::BrowserModel::rowsChanged, [&arranged] { arranged = true; });
    local.setSort(local.sort());
    QElapsedTimer loading;
    loading.start();
    while ((!arranged || local.rows().size() != files || local.settling()) && loading.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(shown);
    settle();
    auto* table = window.view().localPanel()->findChild<Ferrow::FinderTable*>();
    if (!table || local.rows().size() != files) {
        std::fprintf(stderr, "rows %lld, phase %d\n", static_cast<long long>(local.rows().size()),
                     int(local.phase().kind));
        return {};
    }
    table->setFocus(Qt::OtherFocusReason);
    settle();
    std::vector<double> times;
    std::vector<double> mains;
    double first = -1;
    qsizetype firstRow = -1;
    for (int press = 0; press <= presses; ++press) {
        QElapsedTimer timer;
        timer.start();
        const double mainStart = threadMs();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(table, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(table, &up);
        settle();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (press == 0) {
            first = ms;
            for (qsizetype row = 0; row < local.rows().size() && firstRow < 0; ++row)
                if (local.selection().cursor == local.rows().at(row).id)
                    firstRow = row;
            continue;
        }
        times.push_back(ms);
        mains.push_back(threadMs() - mainStart);
    }
    if (firstRow < 0 || local.selection().cursor != local.rows().at(firstRow + presses).id)
        std::fprintf(stderr, "the cursor did not move as pressed\n");
    return {first, median(times), median(mains)};
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(u"cache"_s)));
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Ferrow"_s);
    Ferrow::BrandServices brand(app);
    const QString folder = home.filePath(u"files"_s);

    // "--rows N --presses M" times one folder only, for a profiler.
    QList<int> sizes{1'000, 10'000, 100'000, 300'000};
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--rows"_s); at >= 0 && at + 1 < args.size())
        sizes = {args.at(at + 1).toInt()};
    int presses = kPresses;
    if (const qsizetype at = args.indexOf(u"--presses"_s); at >= 0 && at + 1 < args.size())
        presses = std::max(1, args.at(at + 1).toInt());
    std::map<int, Presses> best;
    for (int round = 0; round < kRounds; ++round) {
        for (const int files : sizes) {
            const Presses got = pressMs(brand.env(), folder, files, presses);
            if (got.pressMs < 0) {
                std::fprintf(stderr, "the list did not show %d rows\n", files);
                return 1;
            }
            auto [at, fresh] = best.try_emplace(files, got);
            if (!fresh) {
                at->second.firstMs = std::min(at->second.firstMs, got.firstMs);
                at->second.pressMs = std::min(at->second.pressMs, got.pressMs);
                at->second.mainMs = std::min(at->second.mainMs, got.mainMs);
            }
        }
    }
    double base = 0;
    double worst = 0;
    for (const int files : sizes) {
        const Presses& got = best.at(files);
        std::printf(
            "%d rows: %.3f ms per Down press (median of %d), the main thread's work %.3f ms, the first "
            "press %.3f ms (best of %d rounds)\n",
            files, got.pressMs, presses, got.mainMs, got.firstMs, kRounds);
        if (files == 1'000)
            base = got.pressMs;
        else if (files >= 100'000)
            worst = std::max(worst, got.pressMs / base);
    }
    if (const auto big = best.find(300'000); big != best.end()) {
        std::printf("the first press at 300,000 rows / a later press: %.2f (target <= 1.5)\n",
                    big->second.firstMs / big->second.pressMs);
        std::printf("the main thread's work per press at 300,000 rows: %.3f ms (target <= %.2f)\n",
                    big->second.mainMs, kMainWorkTargetMs);
    }
    if (base > 0 && worst > 0)
        std::printf("press at 100,000 and 300,000 rows / at 1,000: %.2f (target <= 2)\n", worst);
    return 0;
}
