// The sidebar of a 1280 x 800 window over a real rclone configuration and this computer's own places,
// walked with the keys: Up and Down stand on every row that can be chosen, across the Devices and
// Remotes sections and the groups of remotes, never on a head; Home and End go to the first and the
// last; walking opens nothing; Return or Space opens the marked place; a click moves the mark.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/QStringPrinter.h"
#include "support/TempRcloneConfig.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

QString words(const SidebarItem& item)
{
    switch (item.kind) {
    case SidebarItem::Kind::device:
        return u"device "_s + item.key;
    case SidebarItem::Kind::remote:
        return u"remote "_s + item.key;
    case SidebarItem::Kind::account:
        return u"account "_s + item.key;
    }
    return {};
}

// The window of a launch: an alias and an SFTP server beside rclone's own local and memory remotes, so
// the list holds more than one group, and this computer's places as the launch finds them.
struct Window {
    Window()
    {
        config.addRemote(u"photos"_s, u"alias"_s, {{u"remote"_s, config.dataFolder()}});
        config.addRemote(u"rack"_s, u"sftp"_s, {{u"host"_s, u"127.0.0.1"_s}, {u"user"_s, u"admin"_s}});
        store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}});
        AppModel::Options options;
        options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
        app = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
        RootView::Parts parts = RootView::standardParts();
        parts.bus.reset();
        view = new RootView(w.env, *app, parts, &window);
        window.setCentralWidget(view);
        window.resize(1280, 800);
        window.show();
        window.activateWindow();
    }
    SidebarList& list() const { return *view->sidebar()->list(); }
    // The rows a key may stand on, in the order they are drawn.
    QList<SidebarItem> choosable() const
    {
        QList<SidebarItem> out;
        const SidebarContent& content = view->sidebar()->model().content();
        for (const QList<SidebarRow>* rows : {&content.devices, &content.remotes})
            for (const SidebarRow& row : *rows)
                if (row.tag)
                    out.append(*row.tag);
        return out;
    }
    std::optional<SidebarItem> marked() const
    {
        const SidebarRow* row = view->sidebar()->model().row(list().currentIndex());
        return row ? row->tag : std::nullopt;
    }
    QString markedWords() const
    {
        const std::optional<SidebarItem> item = marked();
        return item ? words(*item) : u"no row"_s;
    }
    void key(int key)
    {
        QTest::keyClick(&list(), Qt::Key(key));
        QCoreApplication::processEvents();
    }

    FerrowTest::WindowEnv w{false};
    FerrowTest::TempRcloneConfig config;
    std::shared_ptr<MemoryStore> store;
    std::unique_ptr<AppModel> app;
    QMainWindow window;
    RootView* view = nullptr;
};

} // namespace

TEST(SidebarKeys, TheKeysWalkEveryChoosableRowAndReturnOrSpaceOpensTheMarkedOne)
{
    Window s;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return s.app->phase() == AppModel::Phase::ready && FerrowTest::remoteRows(*s.view) == 4 &&
                   s.view->local().location().has_value() && s.view->sidebar()->places().size() >= 2;
        },
        20000))
        << "places " << s.view->sidebar()->places().size();
    const QList<SidebarItem> rows = s.choosable();
    QStringList expected;
    for (const SidebarItem& item : rows)
        expected.append(words(item));
    int groups = 0;
    for (const SidebarRow& row : s.view->sidebar()->model().content().remotes)
        groups += row.kind == SidebarRow::Kind::group || row.kind == SidebarRow::Kind::account ? 1 : 0;
    ASSERT_GE(groups, 2) << "the remotes stand in more than one group";

    const std::optional<RemoteLocation> localBefore = s.view->local().location();
    const std::optional<RemoteLocation> remoteBefore = s.view->remote().location();
    s.list().setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), &s.list());

    // Down from the first row to the last, and no further; Up all the way back, and no further.
    s.key(Qt::Key_Home);
    QStringList down{s.markedWords()};
    for (qsizetype i = 1; i < rows.size(); ++i) {
        s.key(Qt::Key_Down);
        down.append(s.markedWords());
    }
    EXPECT_EQ(down, expected);
    s.key(Qt::Key_Down);
    EXPECT_EQ(s.markedWords(), expected.last());
    const FerrowTest::Picture atEnd = FerrowTest::picture(s.window, u"sidebar-mark-at-the-end-1280x800"_s);
    Q_UNUSED(atEnd);
    QStringList up{s.markedWords()};
    for (qsizetype i = 1; i < rows.size(); ++i) {
        s.key(Qt::Key_Up);
        up.prepend(s.markedWords());
    }
    EXPECT_EQ(up, expected);
    s.key(Qt::Key_Up);
    EXPECT_EQ(s.markedWords(), expected.first());
    s.key(Qt::Key_End);
    EXPECT_EQ(s.markedWords(), expected.last());
    s.key(Qt::Key_Home);
    EXPECT_EQ(s.markedWords(), expected.first());
    QCoreApplication::processEvents();
    EXPECT_EQ(s.view->local().location(), localBefore) << "walking opens nothing";
    EXPECT_EQ(s.view->remote().location(), remoteBefore);

    // Return on the alias, in a group of its own: the remote panel opens it, the mark stays there.
    const qsizetype alias = rows.indexOf(SidebarItem::remote(u"photos"_s));
    ASSERT_GE(alias, 0);
    for (qsizetype i = 0; i < alias; ++i)
        s.key(Qt::Key_Down);
    ASSERT_EQ(s.markedWords(), u"remote photos"_s);
    s.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->remote().selectedRemote() == u"photos"_s; }, 5000));
    EXPECT_EQ(s.markedWords(), u"remote photos"_s);

    // Space on the second place: the panel of this computer opens it.
    s.key(Qt::Key_Home);
    s.key(Qt::Key_Down);
    const std::optional<SidebarItem> second = s.marked();
    ASSERT_TRUE(second && second->kind == SidebarItem::Kind::device);
    s.key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<RemoteLocation>& at = s.view->local().location();
            return at && (at->path.isEmpty() ? u"/"_s : at->path) == second->key;
        },
        5000))
        << (s.view->local().location() ? s.view->local().location()->path : u"nowhere"_s).toStdString();
    EXPECT_EQ(s.view->remote().selectedRemote(), u"photos"_s);

    // A click on the first place moves the mark there, not to the open remote.
    const QModelIndex first = s.view->sidebar()->model().indexOf(rows.first());
    QTest::mouseClick(s.list().viewport(), Qt::LeftButton, {}, s.list().visualRect(first).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->sidebar()->chosen().contains(rows.first()); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.markedWords(), expected.first());
    s.key(Qt::Key_Down);
    EXPECT_EQ(s.markedWords(), expected.at(1)) << "the keys go on from the clicked row";
    const FerrowTest::Picture clicked =
        FerrowTest::picture(s.window, u"sidebar-mark-after-a-click-1280x800"_s);
    Q_UNUSED(clicked);
}
