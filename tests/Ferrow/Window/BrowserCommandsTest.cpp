// The window's menu bar over the focused panel, in a real window with both panels: which items are on
// for which state of the panels and which panel each acts on, the status label, the sort toggles that
// never turn the order round, the keys (none twice, none a desktop takes), the open File menu as a
// picture, and files dropped on the remote panel's rows going to the root model's uploads.

#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/QStringPrinter.h"
#include "support/RoomyDisk.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

struct MenuWindow {
    FerrowTest::WindowEnv w{false};
    std::unique_ptr<AppModel> model = AppModel::sample(std::make_shared<MemoryStore>());
    AppDelegate delegate;
    RootWindow window{*model, delegate, w.env, FerrowTest::quietParts()};
    QTemporaryDir disk;

    MenuWindow()
    {
        FerrowTest::fillPanels(window.view());
        // A folder that exists, so a download lands without a picker.
        window.view().local().loadSample(LocalFolder::place(disk.path()), {});
        window.show();
    }
    RootView& view() { return window.view(); }
    BrowserCommands& commands() { return view().commands(); }
    QAction& item(const QString& name)
    {
        QAction* action = commands().action(name);
        EXPECT_NE(action, nullptr) << name.toStdString();
        return *action;
    }
    // The names of the items that are on.
    QStringList on()
    {
        commands().refresh();
        QStringList out;
        for (const QString& name : commands().names())
            if (commands().action(name)->isEnabled())
                out.append(name);
        return out;
    }
    RemoteEntry remoteRow(const QString& name) const
    {
        for (const RemoteEntry& row : window.view().remote().rows())
            if (row.location.name() == name)
                return row;
        ADD_FAILURE() << name.toStdString();
        return {};
    }
};

// The commands over two panels of their own, with no window whose sheet hosts close what they cannot
// show yet: what each command leaves on which panel stays there to be read.
struct BarePanels {
    FerrowTest::WindowEnv w{false};
    std::unique_ptr<AppModel> model = AppModel::sample(std::make_shared<MemoryStore>());
    BrowserModel remote{*model, BrowserModel::Side::remote};
    BrowserModel local{*model, BrowserModel::Side::local};
    BrowserModel* focused = &local;
    QWidget owner;
    BrowserCommands commands{*model, [this] { return focused; }, &owner};
    QTemporaryDir disk;

    BarePanels()
    {
        // The remote file is 4.2 GB: its download must not depend on this machine's free space.
        model->queue().readDisk = &FerrowTest::roomyDisk;
        BrowserModel::link(remote, local);
        commands.follow(remote);
        commands.follow(local);
        remote.loadSample(RemoteLocation(u"gdrive"_s, u"Projects"_s),
                          {FerrowTest::entry(u"gdrive"_s, u"Projects/cut_v3.mov"_s, false, 4'200'000'000)});
    }
    void trigger(const QString& name)
    {
        commands.refresh();
        commands.action(name)->trigger();
    }
};

const QStringList kAlways{u"addRemote"_s, u"status"_s, u"showLog"_s, u"makeReport"_s, u"settings"_s};

QStringList with(QStringList names)
{
    names += kAlways;
    return names;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

} // namespace

TEST(BrowserCommands, TheMenusHoldTheirItemsInOrder)
{
    MenuWindow m;
    QStringList menus;
    QStringList file;
    for (QAction* top : m.window.menuBar()->actions()) {
        menus.append(top->text());
        if (top->text() == u"&File"_s)
            for (QAction* inside : top->menu()->actions())
                file.append(inside->isSeparator() ? u"-"_s : inside->text());
    }
    EXPECT_EQ(menus, (QStringList{u"&File"_s, u"&View"_s, u"&Go"_s, u"&Help"_s}));
    EXPECT_EQ(file, (QStringList{u"Upload Files…"_s, u"Upload Folder…"_s, u"Download…"_s, u"-"_s,
                                 u"Add Remote…"_s, u"-"_s, u"New Folder"_s, u"Rename…"_s, u"Delete…"_s,
                                 u"-"_s, u"Settings…"_s, u"-"_s, u"Quit"_s}));
    EXPECT_EQ(m.item(u"showLog"_s).text(), u"Show Log in File Manager"_s);
    QStringList sorts;
    for (QAction* sort : m.commands().sortMenu()->actions())
        sorts.append(sort->text());
    EXPECT_EQ(sorts, (QStringList{u"Name"_s, u"Kind"_s, u"Date Modified"_s, u"Size"_s}));
}

TEST(BrowserCommands, ItemsFollowTheFocusedPanelAndActOnTheirPanel)
{
    MenuWindow m;
    BrowserModel& remote = m.view().remote();
    BrowserModel& local = m.view().local();
    const QStringList located{u"newFolder"_s,    u"typePath"_s, u"sortBy"_s, u"sortName"_s, u"sortKind"_s,
                              u"sortModified"_s, u"sortSize"_s, u"sizes"_s,  u"filter"_s,   u"refresh"_s};

    struct Row {
        const char* what;
        std::function<void()> make;
        QStringList on;
    };
    const QList<Row> rows{
        {"focus on the remote panel, nothing chosen", [&] { m.view().activate(Panel::remote); },
         with(located + QStringList{u"upload"_s, u"uploadFolder"_s, u"up"_s})},
        {"focus on the local panel, a file chosen on the remote one and a folder here",
         [&] {
             remote.choose({m.remoteRow(u"cut_v3.mov"_s).id});
             local.loadSample(
                 LocalFolder::place(m.disk.path()),
                 {RemoteEntry(std::nullopt, LocalFolder::place(m.disk.filePath(u"Cuts"_s)), true)});
             local.choose({m.disk.filePath(u"Cuts"_s)});
             m.view().activate(Panel::local);
         },
         with(located +
              QStringList{u"upload"_s, u"uploadFolder"_s, u"download"_s, u"rename"_s, u"delete"_s, u"up"_s})},
        {"two rows chosen on the focused panel",
         [&] {
             m.view().activate(Panel::remote);
             remote.choose({m.remoteRow(u"cut_v3.mov"_s).id, m.remoteRow(u"notes.txt"_s).id});
         },
         with(located + QStringList{u"upload"_s, u"uploadFolder"_s, u"download"_s, u"delete"_s, u"up"_s})},
        {"a remote's top",
         [&] {
             remote.choose({});
             remote.loadSample(RemoteLocation(u"gdrive"_s, QString()), {});
         },
         with(located + QStringList{u"upload"_s, u"uploadFolder"_s})},
        {"the top of Shared with me, which has the remote's top above it",
         [&] { remote.loadSample(RemoteLocation(u"gdrive"_s, QString(), true), {}); },
         with(located + QStringList{u"up"_s})},
        {"focus on the local panel once the remote panel is gone",
         [&] {
             remote.loadSample(RemoteLocation(u"gdrive"_s, u"Projects"_s), {});
             m.view().activate(Panel::local);
             local.choose({});
             local.partner = nullptr;
         },
         with(located + QStringList{u"up"_s})},
    };
    for (const Row& row : rows) {
        row.make();
        EXPECT_EQ(sorted(m.on()), sorted(row.on)) << row.what;
    }
}

TEST(BrowserCommands, FromTheLocalPanelFilesGoToAndComeFromTheRemotePanel)
{
    BarePanels p;
    const RemoteEntry cuts(std::nullopt, LocalFolder::place(p.disk.filePath(u"Cuts"_s)), true);
    QDir().mkpath(cuts.location.path);
    p.local.loadSample(LocalFolder::place(p.disk.path()), {cuts});
    p.local.choose({cuts.id});
    p.remote.choose({p.remote.rows().first().id});

    // Upload: the local rows into the remote panel's folder, through its sheet.
    p.trigger(u"upload"_s);
    ASSERT_TRUE(p.remote.sheet().has_value());
    const auto* upload = p.remote.sheet()->as<BrowserSheet::UploadLater>();
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->draft.items, (QList<LocalItem>{LocalItem(cuts.location.path, true)}));
    EXPECT_EQ(upload->draft.destination, p.remote.location()->shown());
    p.remote.setSheet(std::nullopt);

    // Download: the remote panel's chosen file into the local panel's folder.
    p.trigger(u"download"_s);
    // The folder is looked at on the disk threads first.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !p.model->queue().jobs().isEmpty(); }));
    ASSERT_EQ(p.model->queue().jobs().size(), 1);
    EXPECT_EQ(p.model->queue().jobs().first()->plan().kind, JobPlan::Kind::download);
    EXPECT_EQ(p.model->queue().jobs().first()->plan().destination, p.disk.path());
    p.model->queue().stopAll();

    // Rename and Delete take the focused panel's own rows.
    p.trigger(u"rename"_s);
    EXPECT_EQ(p.local.sheet(), BrowserSheet(BrowserSheet::Rename{cuts}));
    p.local.setSheet(std::nullopt);
    p.trigger(u"delete"_s);
    EXPECT_EQ(p.local.sheet(), BrowserSheet(BrowserSheet::Delete{{cuts}}));
    p.local.setSheet(std::nullopt);
    EXPECT_FALSE(p.remote.sheet().has_value());

    // Add Remote goes to the remote panel, and to nothing once that is gone.
    p.trigger(u"addRemote"_s);
    EXPECT_EQ(p.remote.sheet(), BrowserSheet(BrowserSheet::AddRemote{}));
    EXPECT_FALSE(p.local.sheet().has_value());
    p.remote.setSheet(std::nullopt);
    p.local.partner = nullptr;
    p.trigger(u"addRemote"_s);
    p.trigger(u"upload"_s);
    EXPECT_FALSE(p.remote.sheet().has_value());
    EXPECT_FALSE(p.local.sheet().has_value());
}

TEST(BrowserCommands, TheStatusLabelAndTheSortTogglesFollowTheirState)
{
    MenuWindow m;
    BrowserModel& remote = m.view().remote();
    m.model->setShowTransfers(false);
    EXPECT_EQ(m.item(u"status"_s).text(), u"Show Status"_s);
    m.item(u"status"_s).trigger();
    EXPECT_TRUE(m.model->showTransfers());
    EXPECT_EQ(m.item(u"status"_s).text(), u"Hide Status"_s);

    remote.setSort(EntrySort{SortKey::name, false});
    m.item(u"sortName"_s).trigger();
    EXPECT_EQ(remote.sort(), (EntrySort{SortKey::name, false})) << "the current key keeps its direction";
    EXPECT_TRUE(m.item(u"sortName"_s).isChecked());
    m.item(u"sortSize"_s).trigger();
    EXPECT_EQ(remote.sort(), (EntrySort{SortKey::name, false}.choosing(SortKey::size)));
    EXPECT_TRUE(m.item(u"sortSize"_s).isChecked());
    EXPECT_FALSE(m.item(u"sortName"_s).isChecked());
    m.item(u"sortSize"_s).trigger();
    EXPECT_EQ(remote.sort(), (EntrySort{SortKey::name, false}.choosing(SortKey::size)));
    EXPECT_TRUE(m.item(u"sortSize"_s).isChecked()) << "choosing the current key leaves it checked";

    EXPECT_FALSE(m.item(u"sizes"_s).isChecked());
    m.item(u"sizes"_s).trigger();
    EXPECT_TRUE(m.model->settings().calculateAllSizes());
    EXPECT_TRUE(m.item(u"sizes"_s).isChecked());
}

TEST(BrowserCommands, EveryKeyIsItsOwnAndNoneIsTheDesktops)
{
    MenuWindow m;
    const QHash<QString, QList<QKeySequence>> expected{
        {u"upload"_s, {QKeySequence(u"Ctrl+U"_s)}},
        {u"download"_s, {QKeySequence(u"Ctrl+D"_s)}},
        {u"newFolder"_s, {QKeySequence(u"Ctrl+Shift+N"_s)}},
        {u"delete"_s, {QKeySequence(Qt::Key_Delete)}},
        {u"back"_s, {QKeySequence(u"Alt+Left"_s)}},
        {u"forward"_s, {QKeySequence(u"Alt+Right"_s)}},
        {u"up"_s, {QKeySequence(u"Alt+Up"_s)}},
        {u"typePath"_s, {QKeySequence(u"Ctrl+L"_s)}},
        {u"status"_s, {QKeySequence(u"Ctrl+Shift+T"_s)}},
        {u"filter"_s, {QKeySequence(u"Ctrl+F"_s)}},
        {u"refresh"_s, {QKeySequence(u"Ctrl+R"_s), QKeySequence(Qt::Key_F5)}},
        {u"settings"_s, {QKeySequence(u"Ctrl+,"_s)}},
    };
    // Keys that desktops keep for themselves: a terminal, the lock screen, workspaces, the run
    // dialog, closing and switching windows.
    const QList<QKeySequence> desktops{
        QKeySequence(u"Ctrl+Alt+T"_s),    QKeySequence(u"Ctrl+Alt+L"_s),     QKeySequence(u"Ctrl+Alt+Del"_s),
        QKeySequence(u"Ctrl+Alt+Left"_s), QKeySequence(u"Ctrl+Alt+Right"_s), QKeySequence(u"Ctrl+Alt+Up"_s),
        QKeySequence(u"Ctrl+Alt+Down"_s), QKeySequence(u"Alt+F2"_s),         QKeySequence(u"Alt+F4"_s),
        QKeySequence(u"Alt+Tab"_s),       QKeySequence(u"Meta+L"_s),         QKeySequence(u"Ctrl+Alt+D"_s)};
    QHash<QKeySequence, QString> seen;
    for (const QString& name : m.commands().names()) {
        const QList<QKeySequence> keys = m.item(name).shortcuts();
        EXPECT_EQ(keys, expected.value(name)) << name.toStdString();
        for (const QKeySequence& key : keys) {
            EXPECT_FALSE(seen.contains(key)) << key.toString().toStdString() << " twice";
            EXPECT_FALSE(desktops.contains(key)) << key.toString().toStdString();
            seen.insert(key, name);
        }
    }
    EXPECT_EQ(seen.size(), 13);

    // A key reaches its item in the window.
    m.view().remote().setEditingPath(false);
    m.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m.window));
    QTest::keyClick(m.window.windowHandle(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(m.view().remote().editingPath());
}

TEST(BrowserCommands, TheOpenFileMenu)
{
    MenuWindow m;
    m.view().local().loadSample(LocalFolder::place(m.disk.path()), {});
    m.view().activate(Panel::remote);
    m.view().remote().choose({m.remoteRow(u"cut_v3.mov"_s).id, m.remoteRow(u"notes.txt"_s).id});
    QMenu* file = m.window.menuBar()->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    file->popup(m.window.mapToGlobal(QPoint(0, m.window.menuBar()->height())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
    const FerrowTest::Picture shot = FerrowTest::picture(*file, u"file-menu"_s);
    EXPECT_FALSE(shot.image.isNull());
    EXPECT_TRUE(m.item(u"download"_s).isEnabled());
    EXPECT_TRUE(m.item(u"delete"_s).isEnabled());
    EXPECT_FALSE(m.item(u"rename"_s).isEnabled());
    file->hide();
}

namespace {

// A drag of these URLs entering the table and dropped at `point`.
void dropAt(FinderTable& table, const QPoint& point, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &drop);
}

} // namespace

TEST(BrowserCommands, FilesDroppedOnAFolderRowAtTheTopOfSharedWithMeGoIntoThatRow)
{
    MenuWindow m;
    BrowserModel& remote = m.view().remote();
    const RemoteLocation shared(u"gdrive"_s, QString(), true);
    const RemoteEntry folder(std::nullopt, shared.child(u"Team Cuts"_s), true);
    remote.loadSample(shared, {folder});
    ASSERT_TRUE(remote.atSharedWithMeTop());
    auto* table = m.view().remotePanel()->findChild<FinderTable*>();
    ASSERT_NE(table, nullptr);
    QTest::qWait(10);
    const QPoint onRow = table->visualRect(table->listModel().indexOf(folder.id)).center();
    QFile clip(m.disk.filePath(u"clip.mov"_s));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.close();

    // Nothing of this computer's files, or the root itself: nothing happens.
    dropAt(*table, onRow, {QUrl(u"https://example.com/clip.mov"_s)});
    dropAt(*table, onRow, {QUrl::fromLocalFile(u"/"_s)});
    EXPECT_TRUE(m.model->uploads().tasks().isEmpty());
    EXPECT_TRUE(m.model->queue().jobs().isEmpty());
    EXPECT_FALSE(remote.sheet().has_value());

    // Onto the list itself there: nothing either.
    dropAt(*table, QPoint(20, table->viewport()->height() - 5), {QUrl::fromLocalFile(clip.fileName())});
    EXPECT_TRUE(m.model->uploads().tasks().isEmpty());

    // A file onto the row: a task into that folder, with the default options, and no job of its own
    // beside it. The task's first pass may queue its jobs soon after, so the queue is read as the task
    // comes.
    std::optional<qsizetype> queuedAsTheTaskCame;
    QObject::connect(&m.model->uploads(), &UploadTaskCenter::listChanged, table, [&] {
        if (!queuedAsTheTaskCame && !m.model->uploads().tasks().isEmpty())
            queuedAsTheTaskCame = m.model->queue().jobs().size();
    });
    dropAt(*table, onRow, {QUrl::fromLocalFile(clip.fileName())});
    // The dropped items are looked at on the disk threads first.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !m.model->uploads().tasks().isEmpty(); }));
    ASSERT_EQ(m.model->uploads().tasks().size(), 1);
    const UploadSpec& spec = m.model->uploads().tasks().first()->spec();
    EXPECT_EQ(spec.destination, folder.location);
    EXPECT_EQ(spec.items, (QList<LocalItem>{LocalItem(clip.fileName(), false)}));
    EXPECT_EQ(queuedAsTheTaskCame, 0);
}
