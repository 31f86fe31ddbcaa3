// What one Down key costs in a big folder: the real window, offscreen, shows a folder of 1,000, 10,000,
// 100,000 and 300,000 files in its panel of this computer (sample rows, so no disk or rclone takes
// part), arranged as a listing that has just arrived is; the file list has the focus. Each key comes
// through the window system's road, as a typed key does (the shortcut map, the window, the focused
// list), and a press is timed from the key until the window has drawn and put on the screen its last
// frame after it (the top-level's update request, whose paint ends in the backing store's flush), so
// what the user sees is counted and not only the main thread's work, which is given beside it. The
// first press after the rows arrive, which chooses the first row, is timed on its own: it must cost
// what a later one costs.
//
// Every folder is shown in three windows of its own, all open in one process, and the presses go to them
// in turns: a run of presses to one window, then another, round after round. A load that comes and goes
// then falls on every size alike, and each figure is the median of many presses in all the windows of
// its size, so the ratio of two sizes' medians measures the rows and not the moment. A turn begins with
// the cursor's row scrolled to the top of the list (not timed) and goes on down past the last row in
// sight, so it holds both kinds of press: one that moves the cursor within the rows shown, which
// repaints two rows, and one that scrolls the list by a row, which repaints all of them, a row never
// shown before among them, and costs about twice as much. Each kind has its own median and ratio: a
// median over both would fall where one kind ends and the other begins and swing between them from run
// to run. With "-platform xcb" (under Xvfb) the frames go to an X server instead, and each key is typed
// into the server (its test extension, as a keyboard's key comes): the press is then timed from the key
// until the server has taken the last frame after it, as a person at the screen meets it.
//
// "--rows N --presses M" presses in one folder only, M times, for a profiler: under callgrind,
// --toggle-collect='*pressOnce*' counts the instructions of the presses alone. "--sizes 1000,1000,…"
// opens folders of these sizes instead.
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
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace Qt::StringLiterals;

namespace {

// Rounds of presses, and the presses each window takes in a row within a round: about 14 rows are in
// sight, so a turn's later presses scroll. The first press of a turn is not counted, since the window
// has just become the active one.
constexpr int kRounds = 12;
constexpr int kTurn = 26;
constexpr int kSettling = 1;
// Windows of each size.
constexpr int kWindowsPerSize = 3;
// The main thread's work per press at 300,000 rows before its text was kept shaped and the sidebar
// stopped following key presses, halved: 3.16 ms by this benchmark on the machine the figure was
// taken on, at rest.
constexpr double kMainWorkTargetMs = 1.58;

// The application that notes when each frame of the watched window ends: a top-level widget's update
// request paints what changed and flushes the picture to the screen.
class FrameClock final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool frame = event->type() == QEvent::UpdateRequest && receiver == m_watched;
        const bool taken = QApplication::notify(receiver, event);
        if (frame) {
            m_frameNs = m_clock.nsecsElapsed();
            ++m_frames;
        }
        return taken;
    }

    void start() { m_clock.start(); }
    void watch(const QObject* window) { m_watched = window; }
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    // When the watched window's last frame ended, and how many there were.
    qint64 frameNs() const { return m_frameNs; }
    int frames() const { return m_frames; }

private:
    QElapsedTimer m_clock;
    const QObject* m_watched = nullptr;
    qint64 m_frameNs = 0;
    int m_frames = 0;
};

double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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

// The X server the window system talks to, with the key code of Down there; none on other platforms.
struct XServer {
    xcb_connection_t* connection = nullptr;
    xcb_keycode_t down = 0;

    static XServer find()
    {
        XServer out;
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return out;
        xcb_connection_t* c = x11->connection();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count)), nullptr);
        if (!map)
            return out;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        constexpr xcb_keysym_t kDown = 0xff54;
        for (int code = 0; code < count && out.down == 0; ++code)
            for (int column = 0; column < map->keysyms_per_keycode; ++column)
                if (syms[code * map->keysyms_per_keycode + column] == kDown)
                    out.down = xcb_keycode_t(setup->min_keycode + code);
        std::free(map);
        if (out.down != 0)
            out.connection = c;
        return out;
    }
    // Returns once the server has done everything asked of it before.
    void roundTrip() const
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

XServer& xServer()
{
    static XServer server;
    return server;
}

// One Down key typed into the window and everything it sets off, up to its last frame. On an X server
// the key goes into the server, and the press ends when the server has taken the frame that shows its
// move (`moved` says when the window has drawn it). Not inlined, so that a profiler can count this and
// nothing else.
[[gnu::noinline]] void pressOnce(QWindow* handle, const std::function<bool()>& moved)
{
    const XServer& x = xServer();
    if (!x.connection) {
        QTest::keyPress(handle, Qt::Key_Down);
        QTest::keyRelease(handle, Qt::Key_Down);
        settle();
        return;
    }
    xcb_test_fake_input(x.connection, XCB_KEY_PRESS, x.down, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.connection, XCB_KEY_RELEASE, x.down, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(x.connection);
    QElapsedTimer limit;
    limit.start();
    while (!moved() && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    settle();
    x.roundTrip();
}

// The frame times and the main thread's work of one kind of press.
struct Times {
    std::vector<double> frames;
    std::vector<double> mains;
};

// One folder in a window of its own, and what its presses took.
struct Folder {
    int files = 0;
    std::unique_ptr<Ferrow::AppModel> model;
    std::unique_ptr<Ferrow::AppDelegate> delegate;
    std::unique_ptr<Ferrow::RootWindow> window;
    Ferrow::FinderTable* table = nullptr;
    qsizetype firstRow = -1;
    // The row the first press chose, and the presses since, that one included.
    int presses = 0;
    double firstMs = -1;
    Times inSight;
    Times scrolling;
};

// The window with the folder's rows shown, or one without a table when the rows never came.
std::unique_ptr<Folder> open(const Ferrow::ViewEnv& env, const QString& folder, int files)
{
    auto out = std::make_unique<Folder>();
    out->files = files;
    out->model = Ferrow::AppModel::sample(std::make_shared<Ferrow::MemoryStore>());
    out->delegate = std::make_unique<Ferrow::AppDelegate>();
    Ferrow::RootView::Parts parts = Ferrow::RootView::standardParts();
    parts.bus.reset();
    out->window = std::make_unique<Ferrow::RootWindow>(*out->model, *out->delegate, env, parts);
    Ferrow::RootWindow& window = *out->window;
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
    out->table = window.view().localPanel()->findChild<Ferrow::FinderTable*>();
    if (!out->table || local.rows().size() != files) {
        std::fprintf(stderr, "rows %lld, phase %d\n", static_cast<long long>(local.rows().size()),
                     int(local.phase().kind));
        out->table = nullptr;
    }
    return out;
}

// Makes the folder's window the active one with its list focused, as a user's typing finds it, with
// the cursor's row at the top of the rows in sight.
bool takeTurn(Folder& folder)
{
    Ferrow::RootWindow& window = *folder.window;
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 5000)) {
        std::fprintf(stderr, "the window of %d rows did not become the active one\n", folder.files);
        return false;
    }
    folder.table->setFocus(Qt::OtherFocusReason);
    settle();
    static_cast<FrameClock&>(*qApp).watch(&window);
    if (folder.presses > 0) {
        folder.table->scrollTo(folder.table->currentIndex(), QAbstractItemView::PositionAtTop);
        settle();
    }
    return true;
}

// `count` presses in the folder, each timed; the first of them is counted only when `timed`. False
// when a press drew no frame.
bool press(Folder& folder, int count, bool timed)
{
    auto& frames = static_cast<FrameClock&>(*qApp);
    QWindow* handle = folder.window->windowHandle();
    Ferrow::BrowserModel& local = folder.window->view().local();
    const QScrollBar* bar = folder.table->verticalScrollBar();
    for (int at = 0; at < count; ++at) {
        const int framesBefore = frames.frames();
        const int scrolledFrom = bar->value();
        const QString cursorBefore = local.selection().cursor.value_or(QString());
        const auto moved = [&] {
            return frames.frames() > framesBefore &&
                   local.selection().cursor.value_or(QString()) != cursorBefore;
        };
        const qint64 startNs = frames.nowNs();
        const double mainStart = threadMs();
        pressOnce(handle, moved);
        const double main = threadMs() - mainStart;
        if (frames.frames() == framesBefore) {
            std::fprintf(stderr, "a press drew no frame\n");
            return false;
        }
        // On an X server the press ends when the server has the frame, after the window's flush.
        const double ms = double((xServer().connection ? frames.nowNs() : frames.frameNs()) - startNs) / 1e6;
        if (folder.firstMs < 0) {
            folder.firstMs = ms;
            ++folder.presses;
            for (qsizetype row = 0; row < local.rows().size() && folder.firstRow < 0; ++row)
                if (local.selection().cursor == local.rows().at(row).id)
                    folder.firstRow = row;
            continue;
        }
        ++folder.presses;
        if (timed) {
            Times& kind = bar->value() != scrolledFrom ? folder.scrolling : folder.inSight;
            kind.frames.push_back(ms);
            kind.mains.push_back(main);
        }
    }
    return true;
}

bool movedAsPressed(const Folder& folder)
{
    const Ferrow::BrowserModel& local = folder.window->view().local();
    const qsizetype last = folder.firstRow + folder.presses - 1;
    return folder.firstRow >= 0 && last < local.rows().size() &&
           local.selection().cursor == local.rows().at(last).id;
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
    xServer() = XServer::find();
    std::printf("keys: %s\n",
                xServer().connection ? "typed into the X server" : "through Qt's window system road");
    QApplication::setApplicationName(u"Ferrow"_s);
    Ferrow::BrandServices brand(app);
    const QString folderPath = home.filePath(u"files"_s);

    QList<int> sizes{1'000, 10'000, 100'000, 300'000};
    const QStringList args = app.arguments();
    int only = 0;
    if (const qsizetype at = args.indexOf(u"--rows"_s); at >= 0 && at + 1 < args.size())
        sizes = {args.at(at + 1).toInt()};
    // "--sizes 1000,1000,…" opens these folders instead, to see how far windows of one size differ.
    if (const qsizetype at = args.indexOf(u"--sizes"_s); at >= 0 && at + 1 < args.size()) {
        sizes.clear();
        for (const QString& size : args.at(at + 1).split(u','))
            sizes.append(size.toInt());
    }
    if (const qsizetype at = args.indexOf(u"--presses"_s); at >= 0 && at + 1 < args.size())
        only = std::max(1, args.at(at + 1).toInt());

    std::vector<std::unique_ptr<Folder>> folders;
    for (int copy = 0; copy < (only > 0 ? 1 : kWindowsPerSize); ++copy)
        for (const int files : sizes) {
            folders.push_back(open(brand.env(), folderPath, files));
            if (!folders.back()->table) {
                std::fprintf(stderr, "the list did not show %d rows\n", files);
                return 1;
            }
        }
    if (only > 0) {
        Folder& folder = *folders.front();
        if (!takeTurn(folder) || !press(folder, only + 1, true))
            return 1;
        for (const Times* kind : {&folder.inSight, &folder.scrolling})
            if (!kind->frames.empty())
                std::printf("%d rows, %s: %.3f ms from a Down press to its frame (median of %zu)\n",
                            folder.files, kind == &folder.inSight ? "in sight" : "scrolling",
                            median(kind->frames), kind->frames.size());
        return 0;
    }
    // The first press of each folder, which chooses its first row, once every window is open.
    for (const auto& folder : folders)
        if (!takeTurn(*folder) || !press(*folder, 1, true))
            return 1;
    // The windows take their turns in an order drawn afresh each round (the same in every run), so
    // that no window always follows the same one.
    std::vector<Folder*> order;
    for (const auto& folder : folders)
        order.push_back(folder.get());
    std::mt19937 shuffling(115);
    for (int round = 0; round < kRounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffling);
        for (Folder* folder : order)
            if (!takeTurn(*folder) || !press(*folder, kSettling, false) ||
                !press(*folder, kTurn - kSettling, true))
                return 1;
    }
    // Every size's presses in all its windows together: two windows of one size differ by several
    // hundredths (where their pictures and caches fall in memory), which a figure of one window
    // would take for the rows'.
    struct Pooled {
        Times inSight;
        Times scrolling;
        std::vector<double> firsts;
    };
    std::map<int, Pooled> pooled;
    for (const auto& folder : folders) {
        if (!movedAsPressed(*folder))
            std::fprintf(stderr, "the cursor did not move as pressed at %d rows\n", folder->files);
        Pooled& size = pooled[folder->files];
        for (const auto& [from, into] :
             {std::pair{&folder->inSight, &size.inSight}, std::pair{&folder->scrolling, &size.scrolling}}) {
            into->frames.insert(into->frames.end(), from->frames.begin(), from->frames.end());
            into->mains.insert(into->mains.end(), from->mains.begin(), from->mains.end());
        }
        size.firsts.push_back(folder->firstMs);
    }
    for (const int files : sizes) {
        const Pooled& size = pooled.at(files);
        for (const Times* kind : {&size.inSight, &size.scrolling}) {
            if (kind->frames.empty()) {
                std::fprintf(stderr, "the folder of %d rows had no press of one kind: no figure\n", files);
                return 1;
            }
            std::printf("%d rows, a press %s: %.3f ms to its frame, the main thread's work %.3f ms "
                        "(medians of %zu in %d windows)\n",
                        files, kind == &size.inSight ? "within the rows in sight" : "that scrolls",
                        median(kind->frames), median(kind->mains), kind->frames.size(), kWindowsPerSize);
        }
        std::printf("%d rows, the first press: %.3f ms (median of %d windows)\n", files, median(size.firsts),
                    kWindowsPerSize);
    }
    const auto find = [&](int files) -> const Pooled* {
        const auto at = pooled.find(files);
        return at == pooled.end() ? nullptr : &at->second;
    };
    const Pooled* small = find(1'000);
    const Pooled* middle = find(100'000);
    if (const Pooled* big = find(300'000)) {
        // The first press repaints every row in sight, as a press that scrolls does.
        std::printf("the first press at 300,000 rows / a later press that scrolls: %.2f (target <= 1.5)\n",
                    median(big->firsts) / median(big->scrolling.frames));
        std::printf("the main thread's work per press at 300,000 rows: %.3f ms within the rows in sight, "
                    "%.3f ms scrolling (target <= %.2f)\n",
                    median(big->inSight.mains), median(big->scrolling.mains), kMainWorkTargetMs);
        const auto ratio = [](const Pooled& over, const Pooled& under, Times Pooled::*kind) {
            return median((over.*kind).frames) / median((under.*kind).frames);
        };
        if (small && middle)
            std::printf("a press to its frame at 100,000 rows / at 1,000: %.3f within the rows in sight, "
                        "%.3f scrolling\n",
                        ratio(*middle, *small, &Pooled::inSight), ratio(*middle, *small, &Pooled::scrolling));
        if (small)
            std::printf("a press to its frame at 300,000 rows / at 1,000: %.3f within the rows in sight, "
                        "%.3f scrolling (target <= 1.05 for each)\n",
                        ratio(*big, *small, &Pooled::inSight), ratio(*big, *small, &Pooled::scrolling));
    }
    const QByteArray load = [] {
        QFile file(u"/proc/loadavg"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }();
    std::printf("the machine's load (1, 5 and 15 minutes, runnable/all, last pid): %s\n", load.constData());
    return 0;
}
