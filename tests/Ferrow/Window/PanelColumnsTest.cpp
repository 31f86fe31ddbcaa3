// The file tables of a 1280 x 800 window, where every panel is narrower than 600 px: Kind and Date
// Modified turned on from the headings' menu show, are stored and show again at the next start, with
// the status panel shown or hidden; with both on, a name keeps about twelve characters beside its icon
// before the table scrolls sideways, and the user can drag the Name column wider.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderColumns.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/QStringPrinter.h"
#include "support/TempRcloneConfig.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Builds the window over an in-memory store and checks its file tables by the headings shown, by
// the stored setting and by the text drawn in a picture. Folder makes the files and the store,
// Launch starts a window on them, and turnOn works the headings' menu. A Folder has to outlive
// each Launch made from it, because the store holds only paths into the Folder's config. The
// number of names here is also the row count Launch waits for.
const QStringList kNames{u"A001_C002_0315B.mov"_s, u"Interview_take_03.mp4"_s, u"notes.txt"_s};

// A launch of the window over `store`: both panels at a folder of a few files, this computer's through
// rclone's local remote as well.
struct Launch {
    Launch(const std::shared_ptr<MemoryStore>& store, bool status)
    {
        AppModel::Options options;
        options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
        app = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
        // Set before the view is built, so the first layout already has the status panel in or
        // out.
        app->setShowTransfers(status);
        RootView::Parts parts = RootView::standardParts();
        parts.bus.reset();
        view = new RootView(w.env, *app, parts, &window);
        window.setCentralWidget(view);
        window.resize(1280, 800);
        window.show();
        // The second wait starts only if the window was exposed. It needs three rows in both
        // panels, one for each of kNames, so no test reads a table that is still loading.
        ready =
            QTest::qWaitForWindowExposed(&window) &&
            QTest::qWaitFor(
                [&] { return view->remote().rows().size() == 3 && view->local().rows().size() == 3; }, 20000);
    }
    // Tells the panels apart by address: a model that is not the view's local one counts as the
    // remote one. The table is then looked up by type at any depth below the list, which gives
    // null if there is none.
    FinderTable* table(BrowserModel& panel) const
    {
        QWidget* list = &panel == &view->local() ? view->localPanel()->folder()->fileList()
                                                 : view->remotePanel()->folder()->fileList();
        return list->findChild<FinderTable*>();
    }
    // Walks the columns by their index in the model, not by their place on screen, so the expected
    // lists keep the model's order (Name, Date Modified, Size, Kind) in whatever order the columns
    // were turned on.
    QStringList shownColumns(BrowserModel& panel) const
    {
        QStringList out;
        const FinderTable* at = table(panel);
        for (int column = 0; column < FileListModel::columns; ++column)
            if (!at->header()->isSectionHidden(column))
                out.append(at->model()->headerData(column, Qt::Horizontal).toString());
        return out;
    }

    // Members are destroyed in reverse order: the window goes first and deletes the view, its
    // central widget, while the model and the environment the view refers to still exist.
    FerrowTest::WindowEnv w{false};
    std::unique_ptr<AppModel> app;
    QMainWindow window;
    RootView* view = nullptr;
    // gtest's ASSERT macros cannot be used in a constructor, so the result of the waits is kept
    // here and each test asserts it before touching a table.
    bool ready = false;
};

// setChecked emits toggled but not triggered, and nothing at all for an action that is already
// checked. A title the menu lacks changes nothing here; the callers' checks of the columns show
// it.
void turnOn(FinderTable& table, const QString& title)
{
    QMenu* menu = table.headerMenu();
    for (QAction* action : menu->actions())
        if (action->text() == title)
            action->setChecked(true);
    // The menu is deleted here by the caller, so each call works on a menu it asked for itself.
    delete menu;
}

struct Folder {
    Folder()
    {
        const QString data = config.dataFolder();
        QDir().mkpath(data);
        for (const QString& name : kNames) {
            // The file closes at the end of each pass, so its content is on disk before a window
            // lists the folder.
            QFile file(QDir(data).filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("sample");
        }
    }
    // Each call makes a separate store, so a test of what is kept must call it once and pass the
    // same pointer to both launches. Both panels get the same folder, so each name appears twice
    // in the window.
    std::shared_ptr<MemoryStore> store() const
    {
        return std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                          {u"lastRemote"_s, u"local"_s},
                                                          {u"lastPath"_s, config.dataFolder()},
                                                          {u"lastMacPath"_s, config.dataFolder()}});
    }
    FerrowTest::TempRcloneConfig config;
};

} // namespace

TEST(PanelColumns, WhatTheUserTurnsOnInANarrowPanelIsKeptForTheNextStart)
{
    for (const bool status : {true, false}) {
        SCOPED_TRACE(status ? "with the status panel" : "without the status panel");
        // A new folder and store for each pass, so columns turned on in the first pass cannot show
        // up in the second.
        Folder folder;
        const std::shared_ptr<MemoryStore> store = folder.store();
        {
            // This launch ends with the block, before the next one begins, so the second window
            // can know the columns only from the store.
            Launch first(store, status);
            ASSERT_TRUE(first.ready);
            FinderTable& local = *first.table(first.view->local());
            ASSERT_TRUE(local.narrow()) << "a panel of a 1280-wide window is narrow: " << local.width();
            // The starting point: Kind and Date Modified are hidden, so their later showing is due
            // to turnOn.
            EXPECT_EQ(first.shownColumns(first.view->local()), (QStringList{u"Name"_s, u"Size"_s}));
            turnOn(local, u"Kind"_s);
            turnOn(local, u"Date Modified"_s);
            EXPECT_EQ(first.shownColumns(first.view->local()),
                      (QStringList{u"Name"_s, u"Date Modified"_s, u"Size"_s, u"Kind"_s}));
            // The other panel follows the stored arrangement at once.
            EXPECT_EQ(first.shownColumns(first.view->remote()),
                      (QStringList{u"Name"_s, u"Date Modified"_s, u"Size"_s, u"Kind"_s}));
            // Reads the setting itself and not the table, which could show the columns without
            // having stored them.
            const FinderColumns stored = FinderColumns::decode(first.app->settings().finderColumns());
            EXPECT_TRUE(stored.columns[FileListModel::kindColumn].visible);
            EXPECT_TRUE(stored.columns[FileListModel::modifiedColumn].visible);
            EXPECT_TRUE(stored.columns[FileListModel::modifiedColumn].whenNarrow);
        }
        Launch next(store, status);
        ASSERT_TRUE(next.ready);
        for (BrowserModel* panel : {&next.view->local(), &next.view->remote()})
            EXPECT_EQ(next.shownColumns(*panel),
                      (QStringList{u"Name"_s, u"Date Modified"_s, u"Size"_s, u"Kind"_s}));
    }
}

TEST(PanelColumns, TheNameKeepsTwelveCharactersBeforeTheTableScrollsAndCanBeDraggedWider)
{
    Folder folder;
    Launch launch(folder.store(), true);
    ASSERT_TRUE(launch.ready);
    // Only this table's menu is used, but the picture below measures the names of both panels.
    FinderTable& table = *launch.table(launch.view->remote());
    turnOn(table, u"Kind"_s);
    turnOn(table, u"Date Modified"_s);
    QHeaderView* header = table.header();
    ASSERT_FALSE(header->isSectionHidden(FileListModel::kindColumn));
    ASSERT_FALSE(header->isSectionHidden(FileListModel::modifiedColumn));
    // The scroll bar has a range only when the columns together are wider than the viewport.
    // Waiting for it makes sure the Name column is measured when space has really run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table.horizontalScrollBar()->maximum() > 0; }, 5000))
        << "the table is too narrow for every column: " << table.viewport()->width();

    // Finds names that may be shortened in the middle: a run counts if it has the first three and
    // last three characters of a whole name, such as "A00" and "mov". notes.txt is left out, since
    // its 9 characters could never reach 12.
    const auto drawnNames = [&](const QString& name) {
        const FerrowTest::Picture shot = FerrowTest::picture(launch.window, name);
        QStringList out;
        for (const BrandText::Run& run : shot.texts)
            for (const QString& whole : kNames.mid(0, 2))
                if (run.text.startsWith(whole.left(3)) && run.text.endsWith(whole.right(3)))
                    out.append(run.text);
        return out;
    };
    const QStringList names = drawnNames(u"names-with-kind-and-date-1280x800"_s);
    // Two long names in two panels make 4 runs. This must be fatal, as the loop below would pass
    // on an empty list.
    ASSERT_EQ(names.size(), 4) << names.join(u" | "_s).toStdString() << ": each name in both panels";
    for (const QString& shown : names)
        EXPECT_GE(shown.size(), 12) << shown.toStdString() << " in a Name column of "
                                    << header->sectionSize(0);

    // The user drags the Name column's edge 80 px to the right: it stays that wide, and the table
    // scrolls further sideways.
    const int before = header->sectionSize(FileListModel::nameColumn);
    const int scrolled = table.horizontalScrollBar()->maximum();
    // The last pixel inside the column, where the header takes a press as the start of a resize. A
    // column at 0 that is 150 wide gives 149.
    const int edge = header->sectionViewportPosition(FileListModel::nameColumn) + before - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    for (int step = 10; step <= 80; step += 10) {
        // A move has no button of its own, but the left one must be among those held down, or the
        // header ends the drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(edge + step, y),
                         header->viewport()->mapToGlobal(QPointF(edge + step, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &move);
    }
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 80, y));
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(FileListModel::nameColumn), before + 80);
    // A resize to the size the window already has would do nothing, so it goes one pixel narrower
    // and back. That forces a new fit and ends at the width the numbers were taken at.
    launch.window.resize(1279, 800);
    launch.window.resize(1280, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(FileListModel::nameColumn), before + 80)
        << "a new fit keeps the user's width";
    // The other columns keep their widths, so the range grows by exactly the 80 px of the drag. It
    // may be updated late, hence the wait.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return table.horizontalScrollBar()->maximum() == scrolled + 80; }, 5000))
        << table.horizontalScrollBar()->maximum() << " after " << scrolled;
    // The 80 px are enough for all 19 characters of the first name; one panel drawing it whole
    // satisfies the check.
    const QStringList wider = drawnNames(u"name-dragged-wider-1280x800"_s);
    EXPECT_TRUE(wider.contains(kNames.first())) << wider.join(u" | "_s).toStdString();
}
