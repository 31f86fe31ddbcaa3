// The self-test's file-list probe over a real window with both panels: the lists it finds, the
// presses, keys and drops it makes and what the panels make of them, the conditions it waits for,
// the lines it judges by, and the menus and window lines with their pictures.

#include "Ferrow/SelfTest/FinderListProbe.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/SelfTest/FinderListSteps.h"
#include "Ferrow/SelfTest/ProbeConditions.h"
#include "Ferrow/SelfTest/ProbeInput.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/SelfTest/WindowChecks.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/Spin.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
namespace Conditions = Ferrow::ProbeConditions;

namespace {

RootView::Parts launchParts()
{
    RootView::Parts parts = FerrowTest::quietParts();
    parts.afterStart = [](AppModel&, BrowserModel&, CancelToken) -> QCoro::Task<void> { co_return; };
    return parts;
}

// The live window with both panels filled, as the probe meets it.
struct ProbeWindow {
    FerrowTest::WindowEnv w{false};
    std::unique_ptr<AppModel> model = AppModel::sample(std::make_shared<MemoryStore>());
    AppDelegate delegate;
    RootWindow window;

    // `localPlace` false: the window's start road is a hook's, as a self-test launch's is, and the
    // local panel stands nowhere.
    explicit ProbeWindow(bool localPlace = true)
        : window(*model, delegate, w.env, localPlace ? FerrowTest::quietParts() : launchParts())
    {
        FerrowTest::fillPanels(window.view());
        if (!localPlace)
            local().forget(LocalFolder::remoteName());
        window.resize(1600, 800);
        window.show();
        EXPECT_TRUE(FerrowTest::spinUntil(
            [this, localPlace] { return ProbeInput::tables(window).size() == (localPlace ? 2 : 1); }));
        const QList<FinderTable*> found = ProbeInput::tables(window);
        localTable = found.value(0);
        remoteTable = found.value(1);
    }
    FinderTable* localTable = nullptr;
    FinderTable* remoteTable = nullptr;
    BrowserModel& remote() { return window.view().remote(); }
    BrowserModel& local() { return window.view().local(); }
    FinderTable& remoteList() { return *remoteTable; }
    FinderTable& localList() { return *localTable; }
    int row(const QString& name) { return Conditions::row(remote(), name).value_or(-1); }
};

std::shared_ptr<TransferJob> job(const QString& destination, TransferJob::State state)
{
    JobPlan plan;
    plan.kind = JobPlan::Kind::upload;
    plan.destination = destination;
    TransferJob::Sample values;
    values.state = state;
    return TransferJob::sample(plan, values);
}

TEST(FinderListProbe, FindsTheLocalListThenTheRemoteOne)
{
    ProbeWindow p;
    const QList<FinderTable*> lists = ProbeInput::tables(p.window);
    ASSERT_EQ(lists.size(), 2);
    EXPECT_TRUE(p.window.view().remotePanel()->isAncestorOf(lists.at(1)));
    EXPECT_FALSE(p.window.view().remotePanel()->isAncestorOf(lists.at(0)));
    EXPECT_LT(lists.at(0)->mapTo(&p.window, QPoint()).x(), lists.at(1)->mapTo(&p.window, QPoint()).x());

    // A panel that shows no listing has no list to find.
    p.local().loadSample(RemoteLocation(u":local"_s, u"/home/sample/Empty"_s), {});
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return ProbeInput::tables(p.window).size() == 1; }));
    EXPECT_EQ(ProbeInput::tables(p.window).constFirst(), lists.at(1));
}

// The probe takes the local panel into a throw-away folder of its own and removes that folder at its
// end: the panel goes back to where it stood first, or stands nowhere again when it stood nowhere (a
// self-test launch opens no place there), so that the window's last lines and pictures show the
// user's place rather than a folder that is no longer there.
TEST(FinderListProbe, TheLocalPanelGoesBackBeforeTheProbesFolderGoes)
{
    for (const bool localPlace : {true, false}) {
        SCOPED_TRACE(localPlace ? "a place before" : "no place before");
        ProbeWindow p(localPlace);
        const std::optional<RemoteLocation> before = p.local().location();
        EXPECT_EQ(before.has_value(), localPlace);
        QTemporaryDir dir;
        ReportFile report(dir.filePath(u"report.txt"_s));
        const CancelToken stop;
        SelfTestRun run{report, *p.model, p.remote(), p.model->clock(), stop, {}, false};
        // The probe is stopped as soon as it has taken the panel into its folder.
        std::optional<QString> folder;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!folder && p.local().location() && p.local().location() != before) {
                folder = p.local().location()->path;
                stop.cancel();
            }
        });
        watch.start();
        FerrowTest::runTask(SelfTest::finderListProbe(run), std::chrono::seconds(60));
        ASSERT_TRUE(folder) << "the probe went into a folder of its own";
        EXPECT_FALSE(QFileInfo::exists(*folder));
        EXPECT_EQ(p.local().location(), before);
        if (!localPlace) {
            EXPECT_EQ(p.local().phase().kind, BrowserModel::Phase::Kind::idle);
            EXPECT_TRUE(p.local().back().isEmpty()) << "Back does not lead into the removed folder";
        }
    }
}

TEST(FinderListProbe, PressesAndKeysReachThePanel)
{
    ProbeWindow p;
    FinderTable& list = p.remoteList();
    const int notes = p.row(u"notes.txt"_s);
    const int renders = p.row(u"Renders"_s);
    ASSERT_GE(notes, 0);
    ASSERT_GE(renders, 0);

    ProbeInput::click(list, notes, 1, Qt::NoModifier);
    EXPECT_TRUE(Conditions::chosenExactly(p.remote(), notes));
    ProbeInput::click(list, renders, 1, Qt::ShiftModifier);
    EXPECT_TRUE(Conditions::rangeChosen(p.remote(), notes, renders));
    EXPECT_EQ(p.remote().selection().ids.size(), std::abs(notes - renders) + 1);
    ProbeInput::click(list, renders, 1, Qt::ControlModifier);
    EXPECT_TRUE(Conditions::letGo(p.remote(), renders));
    EXPECT_FALSE(Conditions::letGo(p.remote(), notes));

    list.setFocus(Qt::OtherFocusReason);
    ProbeInput::key(p.window, Qt::Key_S, u"s"_s);
    EXPECT_TRUE(Conditions::chosenExactly(p.remote(), p.row(u"Stills"_s)));
    ProbeInput::key(p.window, Qt::Key_F2, QString());
    EXPECT_TRUE(Conditions::renaming(p.remote()));
    p.remote().setSheet(std::nullopt);

    // A real Tab meets the focus chain before any key handler: it walks on to the window's next
    // control, and Shift+Tab comes back.
    list.setFocus(Qt::OtherFocusReason);
    ProbeInput::key(p.window, Qt::Key_Tab, u"\t"_s);
    EXPECT_TRUE(FerrowTest::spinUntil(
        [&] { return p.window.focusWidget() && !Conditions::focusWithin(p.window.focusWidget(), list); }));
    ProbeInput::key(p.window, Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    EXPECT_TRUE(FerrowTest::spinUntil([&] { return Conditions::focusWithin(p.window.focusWidget(), list); }));

    ProbeInput::clickHeader(*list.header(), FileListModel::sizeColumn);
    EXPECT_EQ(Conditions::sortWord(p.remote().sort()), u"size-"_s) << "largest first";
    ProbeInput::clickHeader(*list.header(), FileListModel::sizeColumn);
    EXPECT_EQ(Conditions::sortWord(p.remote().sort()), u"size+"_s);
    ProbeInput::clickHeader(*list.header(), FileListModel::nameColumn);
    EXPECT_EQ(Conditions::sortWord(p.remote().sort()), u"name+"_s);

    ProbeInput::click(list, p.row(u"Renders"_s), 2, Qt::NoModifier);
    ASSERT_TRUE(p.remote().location().has_value());
    EXPECT_EQ(p.remote().location()->path, u"Projects/Renders"_s) << "a double-click opens the folder";
}

// The fake drag is taken where a real one would be: onto a folder row, under the rows into the open
// folder, and not at all without a file of this computer.
TEST(FinderListProbe, AFakeDragIsTakenWhereARealOneIs)
{
    ProbeWindow p;
    QTemporaryDir disk;
    const QString clip = disk.filePath(u"clip.mov"_s);
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    FinderTable& list = p.remoteList();
    const QPoint onRenders = list.visualRect(list.model()->index(p.row(u"Renders"_s), 0)).center();

    const ProbeInput::Drop web = ProbeInput::drop(list, onRenders, QUrl(u"https://example.com/clip.mov"_s));
    EXPECT_FALSE(web.entered);
    EXPECT_FALSE(web.taken);

    const ProbeInput::Drop onRow = ProbeInput::drop(list, onRenders, QUrl::fromLocalFile(clip));
    EXPECT_TRUE(onRow.entered);
    EXPECT_TRUE(onRow.taken);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !p.model->uploads().tasks().isEmpty(); }));
    EXPECT_EQ(p.model->uploads().tasks().constFirst()->spec().destination.path, u"Projects/Renders"_s);

    const QRect last = list.visualRect(list.model()->index(list.model()->rowCount() - 1, 0));
    const ProbeInput::Drop under = ProbeInput::drop(
        list, QPoint(list.viewport()->width() / 2, last.bottom() + 60), QUrl::fromLocalFile(clip));
    EXPECT_TRUE(under.entered);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return p.model->uploads().tasks().size() == 2; }));
    QStringList into;
    for (const UploadTask* task : p.model->uploads().tasks())
        into.append(task->spec().destination.path);
    into.sort();
    EXPECT_EQ(into, (QStringList{u"Projects"_s, u"Projects/Renders"_s}));

    // The local list gives what a drag of its first row would carry; the remote one nothing.
    const RemoteEntry* first = p.localList().listModel().entry(p.localList().model()->index(0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(p.localList().dragData(*first), nullptr);
    EXPECT_EQ(list.dragData(p.remote().visible().constFirst()), nullptr);
}

TEST(FinderListProbe, TheConditionsReadWhatTheyName)
{
    ProbeWindow p;
    BrowserModel& remote = p.remote();
    const QStringList ids = [&] {
        QStringList out;
        for (const RemoteEntry& entry : remote.visible())
            out.append(entry.id);
        return out;
    }();
    ASSERT_EQ(ids.size(), 4);
    remote.setSelection(ListSelection{{ids.at(1), ids.at(2), ids.at(3)}, ids.at(3), ids.at(1)});
    EXPECT_TRUE(Conditions::rangeChosen(remote, 3, 1)) << "a range counts either way";
    EXPECT_TRUE(Conditions::rangeChosen(remote, 1, 3));
    EXPECT_FALSE(Conditions::rangeChosen(remote, 0, 3));
    EXPECT_FALSE(Conditions::chosenExactly(remote, 1));
    EXPECT_FALSE(Conditions::chosenExactly(remote, 9)) << "a row that is not shown";
    EXPECT_FALSE(Conditions::letGo(remote, 9));
    remote.setSelection(ListSelection{{ids.at(1)}, ids.at(1), ids.at(1)});
    EXPECT_TRUE(Conditions::chosenExactly(remote, 1));

    EXPECT_FALSE(Conditions::renaming(remote));
    remote.setSheet(BrowserSheet::message(u"Hello"_s));
    EXPECT_FALSE(Conditions::renaming(remote));
    remote.setSheet(BrowserSheet::Rename{remote.visible().at(2)});
    EXPECT_TRUE(Conditions::renaming(remote)) << "a rename of any entry";
    remote.setSheet(std::nullopt);

    EXPECT_TRUE(Conditions::shows(remote, u"Projects"_s));
    EXPECT_FALSE(Conditions::shows(remote, u"Projects/"_s));
    EXPECT_FALSE(Conditions::shows(remote, u"projects"_s));

    const QLineEdit* noField = nullptr;
    EXPECT_FALSE(Conditions::focusWithin(noField, p.remoteList()));
    EXPECT_TRUE(Conditions::focusWithin(p.remoteList().viewport(), p.remoteList()));
    EXPECT_FALSE(Conditions::focusWithin(p.remoteList().viewport(), p.localList()));
}

TEST(FinderListProbe, ADropCountsAsSentOnceNothingIsQueuedOrRunning)
{
    struct Case {
        const char* what;
        QList<std::shared_ptr<TransferJob>> jobs;
        int active;
        QStringList endings;
        bool sent;
    };
    const QStringList sub{u":sub"_s, u":sub/"_s};
    const QStringList top{u"fx:"_s};
    const QList<Case> cases{
        {"still running", {job(u"fx:sub"_s, TransferJob::State::running())}, 1, sub, false},
        {"failed, nothing else running",
         {job(u"fx:sub"_s, TransferJob::State::failed(u"no"_s))},
         0,
         sub,
         true},
        {"done with a slash", {job(u"fx:sub/"_s, TransferJob::State::done())}, 0, sub, true},
        {"into the top only", {job(u"fx:"_s, TransferJob::State::done())}, 0, sub, false},
        {"into sub, not the top", {job(u"fx:sub"_s, TransferJob::State::done())}, 0, top, false},
        {"into the top",
         {job(u"fx:sub"_s, TransferJob::State::done()), job(u"fx:"_s, TransferJob::State::done())},
         0,
         top,
         true},
        {"no job", {}, 0, top, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Conditions::sentInto(c.jobs, c.active, c.endings), c.sent) << c.what;
}

TEST(FinderListProbe, TheListLinesJudgeTheColumnsAndTheHeadingsMenu)
{
    using Steps = SelfTest::FinderListSteps;
    const QStringList shown{u"Name"_s, u"Date Modified"_s, u"Size"_s};
    EXPECT_EQ(
        Steps::columnsLine(shown, {u"Kind"_s}, 21, 4, 3, true),
        u"finder list: tables=2 columns=Name,Date Modified,Size hidden=Kind row height=21 rows remote=4 "
        "local=3 stripes=true ok"_s);
    EXPECT_TRUE(Steps::columnsLine(shown, {}, 21, 4, 3, true)
                    .endsWith(u"hidden= row height=21 rows remote=4 "
                              "local=3 stripes=true PROBLEM"_s))
        << "no Kind column";
    EXPECT_TRUE(Steps::columnsLine({u"Name"_s, u"Size"_s}, {u"Date Modified"_s, u"Kind"_s}, 21, 4, 3, true)
                    .endsWith(u" PROBLEM"_s))
        << "the narrow layout";
    EXPECT_EQ(Steps::menuLine({u"Date Modified"_s, u"Size"_s, u"Kind"_s}),
              u"finder list: the headings' right click offers Date Modified,Size,Kind ok"_s);
    EXPECT_EQ(Steps::menuLine({}), u"finder list: the headings' right click offers  PROBLEM"_s);

    // The real list's headings menu offers every column that may be hidden, and pops up nothing.
    ProbeWindow p;
    QMenu* menu = p.remoteList().headerMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->text());
    EXPECT_FALSE(menu->isVisible());
    delete menu;
    EXPECT_TRUE(Steps::menuLine(titles).endsWith(u" ok"_s)) << titles.join(u',').toStdString();
}

TEST(WindowChecks, TheMenusLineNamesWhatIsMissing)
{
    using SelfTest::MenuTitles;
    const QStringList file{u"Upload Files…"_s, u"Upload Folder…"_s, u"Download…"_s, QString(),
                           u"Add Remote…"_s,   u"New Folder"_s,     u"Rename…"_s,   u"Delete…"_s};
    const QStringList view{u"Hide Status"_s,         QString(),   u"Sort By"_s,
                           u"Calculate All Sizes"_s, u"Filter"_s, u"Refresh"_s};
    const QString ok = u"menus: File keeps its commands=true no New Window=true View holds Status, Sort By, "
                       "sizes, Filter, Refresh=true ok"_s;
    EXPECT_EQ(SelfTest::menusLine({{u"File"_s, file}, {u"View"_s, view}}), ok);

    QStringList noDelete = file;
    noDelete.removeAll(u"Delete…"_s);
    EXPECT_EQ(
        SelfTest::menusLine({{u"File"_s, noDelete}, {u"View"_s, view}}),
        u"menus: File keeps its commands=false no New Window=true View holds Status, Sort By, sizes, Filter, "
        "Refresh=true PROBLEM menus=File:Upload Files…|Upload Folder…|Download…|Add Remote…|New Folder|"
        "Rename… / View:Hide Status|Sort By|Calculate All Sizes|Filter|Refresh"_s);
    EXPECT_TRUE(SelfTest::menusLine({{u"File"_s, file + QStringList{u"New Window"_s}}, {u"View"_s, view}})
                    .contains(u"no New Window=false"_s));
    QStringList noStatus = view;
    noStatus.removeAll(u"Hide Status"_s);
    EXPECT_TRUE(
        SelfTest::menusLine({{u"File"_s, file}, {u"View"_s, noStatus}}).contains(u"Refresh=false PROBLEM"_s));
    EXPECT_TRUE(SelfTest::menusLine({{u"File"_s, {}}, {u"File"_s, file}, {u"View"_s, view}})
                    .contains(u"commands=false"_s))
        << "only the first File menu counts";
    EXPECT_EQ(SelfTest::menusLine({}),
              u"menus: File keeps its commands=false no New Window=true View holds Status, "
              "Sort By, sizes, Filter, Refresh=false PROBLEM menus="_s);

    // The window's own menu bar passes.
    ProbeWindow p;
    EXPECT_EQ(SelfTest::menusLine(SelfTest::menuTitles(p.window.menuBar())), ok);
}

TEST(WindowChecks, PicturesAreNamedAfterTheReport)
{
    const QList<std::pair<QString, QString>> cases{
        {u"/tmp/report.txt"_s, u"/tmp/report-frame.png"_s},
        {u"/tmp/report"_s, u"/tmp/report-frame.png"_s},
        {u"/tmp/a.b/report"_s, u"/tmp/a.b/report-frame.png"_s},
        {u"/tmp/report.tar.gz"_s, u"/tmp/report.tar-frame.png"_s},
    };
    for (const auto& [report, picture] : cases)
        EXPECT_EQ(SelfTest::picturePath(report, u"-frame.png"_s), picture) << report.toStdString();
}

TEST(WindowChecks, AFixtureRunSavesTwoPicturesOfTheWindowAndARealOneNone)
{
    ProbeWindow p;
    QTemporaryDir folder;
    const QString report = folder.filePath(u"report.txt"_s);
    QStringList lines;
    const std::function<void(const QString&)> write = [&lines](const QString& line) { lines.append(line); };
    SelfTest::windowLines(false, report, write);
    ASSERT_GE(lines.size(), 6) << lines.join(u'\n').toStdString();
    // The window's title names the place the remote panel shows.
    EXPECT_TRUE(lines.at(0).startsWith(u"window 'gdrive:Projects' frame=("_s)) << lines.at(0).toStdString();
    // The title bar's figure is the frame's height less the content's, as both rectangles read.
    const auto rectangle = [&](const QString& name) {
        return lines.at(0).section(name + u"=("_s, 1, 1).section(u')', 0, 0).split(u", "_s);
    };
    ASSERT_EQ(rectangle(u"frame"_s).size(), 4) << lines.at(0).toStdString();
    ASSERT_EQ(rectangle(u"content"_s).size(), 4) << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(0).section(u"titlebar="_s, 1, 1).section(u' ', 0, 0).toDouble(),
              rectangle(u"frame"_s).at(3).toDouble() - rectangle(u"content"_s).at(3).toDouble())
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(u"window chrome: flags=0x"_s));
    EXPECT_TRUE(lines.at(2).startsWith(u"window background r="_s));
    EXPECT_TRUE(lines.at(3).startsWith(u"frame view RootWindow, subviews: ["_s)) << lines.at(3).toStdString();
    EXPECT_TRUE(lines.at(3).contains(u"\"RootView\""_s));
    const QImage frame(folder.filePath(u"report-frame.png"_s));
    const QImage content(folder.filePath(u"report-window.png"_s));
    ASSERT_FALSE(frame.isNull());
    ASSERT_FALSE(content.isNull());
    EXPECT_EQ(frame.size() / frame.devicePixelRatio(), p.window.size());
    EXPECT_EQ(content.size() / content.devicePixelRatio(), p.window.centralWidget()->size());
    EXPECT_TRUE(lines.contains(
        u"picture of the window written: %1 (%2 x %3)"_s.arg(folder.filePath(u"report-window.png"_s))
            .arg(content.width())
            .arg(content.height())));

    // A real configuration: no picture, and a window that may name a place is not named.
    QWidget place;
    place.setWindowTitle(u"secret place"_s);
    place.show();
    QTemporaryDir realFolder;
    lines.clear();
    SelfTest::windowLines(true, realFolder.filePath(u"report.txt"_s), write);
    EXPECT_TRUE(lines.contains(u"pictures of the window are not saved on a real configuration"_s));
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.startsWith(u"window '(a place, not written here)' "_s);
    }));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u"secret"_s)) << line.toStdString();
    EXPECT_TRUE(QDir(realFolder.path()).isEmpty());
}

} // namespace
