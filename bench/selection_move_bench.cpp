// What one Down key costs in a big folder: the real window, offscreen, shows a folder of 1,000, 10,000,
// 100,000 and 300,000 files in its panel of this computer (sample rows, so no disk or rclone takes
// part), arranged as a listing that has just arrived is; the file list has the focus. Each key comes
// through the window system's road, as a typed key does (the shortcut map, the window, the focused
// list), and a press is timed from the key until the window has drawn and put on the screen its last
// frame after it (the top-level's update request, whose paint ends in the backing store's flush), so
// what the user sees is counted and not only the main thread's work, which is given beside it. The
// first press after the rows arrive, which chooses the first row, is timed on its own: it must cost
// what a later one costs. Every folder is shown in each of several rounds and a figure is the best
// round's, so that a load that comes and goes does not move it. With "-platform xcb" (under Xvfb) the
// frames go to an X server instead.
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
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPresses = 61;
constexpr int kRounds = 5;
// The main thread's work per press at 300,000 rows before its text was kept shaped and the sidebar
// stopped following key presses, halved: 3.16 ms by this benchmark on the machine the figure was
// taken on, at rest.
constexpr double kMainWorkTargetMs = 1.58;

// The application that notes when each frame ends: a top-level widget's update request paints what
// changed and flushes the picture to the screen.
class FrameClock final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool frame = event->type() == QEvent::UpdateRequest && receiver->isWidgetType() &&
                           static_cast<QWidget*>(receiver)->isWindow();
        const bool taken = QApplication::notify(receiver, event);
        if (frame) {
            m_frameNs = m_clock.nsecsElapsed();
            ++m_frames;
        }
        return taken;
    }

    void start() { m_clock.start(); }
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    // When the last frame ended, and how many there were.
    qint64 frameNs() const { return m_frameNs; }
    int frames() const { return m_frames; }

private:
    QElapsedTimer m_clock;
    qint64 m_frameNs = 0;
    int m_frames = 0;
};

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
    window.activateWindow();
    table->setFocus(Qt::OtherFocusReason);
    settle();
    auto& frames = static_cast<FrameClock&>(*qApp);
    QWindow* handle = window.windowHandle();
    std::vector<double> times;
    std::vector<double> mains;
    double first = -1;
    qsizetype firstRow = -1;
    for (int press = 0; press <= presses; ++press) {
        const int framesBefore = frames.frames();
        const qint64 startNs = frames.nowNs();
        const double mainStart = threadMs();
        QTest::keyPress(handle, Qt::Key_Down);
        QTest::keyRelease(handle, Qt::Key_Down);
        settle();
        const double main = threadMs() - mainStart;
        if (frames.frames() == framesBefore) {
            std::fprintf(stderr, "a press drew no frame\n");
            return {};
        }
        const double ms = double(frames.frameNs() - startNs) / 1e6;
        if (press == 0) {
            first = ms;
            for (qsizetype row = 0; row < local.rows().size() && firstRow < 0; ++row)
                if (local.selection().cursor == local.rows().at(row).id)
                    firstRow = row;
            continue;
        }
        times.push_back(ms);
        mains.push_back(main);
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
    FrameClock app(argc, argv);
    app.start();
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
    for (const int files : sizes) {
        const Presses& got = best.at(files);
        std::printf("%d rows: %.3f ms from a Down press to its frame (median of %d), the main thread's work "
                    "%.3f ms, the first press %.3f ms (best of %d rounds)\n",
                    files, got.pressMs, presses, got.mainMs, got.firstMs, kRounds);
    }
    if (const auto big = best.find(300'000); big != best.end()) {
        std::printf("the first press at 300,000 rows / a later press: %.2f (target <= 1.5)\n",
                    big->second.firstMs / big->second.pressMs);
        std::printf("the main thread's work per press at 300,000 rows: %.3f ms (target <= %.2f)\n",
                    big->second.mainMs, kMainWorkTargetMs);
        if (const auto small = best.find(1'000); small != best.end()) {
            if (const auto middle = best.find(100'000); middle != best.end())
                std::printf("a press to its frame at 100,000 rows / at 1,000: %.3f\n",
                            middle->second.pressMs / small->second.pressMs);
            std::printf("a press to its frame at 300,000 rows / at 1,000: %.3f (target <= 1.05)\n",
                        big->second.pressMs / small->second.pressMs);
        }
    }
    return 0;
}
