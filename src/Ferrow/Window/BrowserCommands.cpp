/*
 * Builds the window's actions, puts them into menus and keeps their states in step with the
 * panels. Handlers ask for the focused panel at the moment they run, so none of them holds a panel
 * that may have closed. refresh() works out the states again from the panels, the root model and
 * the settings; it runs at the end of construction, on their change signals and whenever a filled
 * menu opens. A panel's own signals count only after follow() has been called for it.
 */
#include "Ferrow/Window/BrowserCommands.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

using namespace RcloneKit;

namespace Ferrow {

namespace {

// Ties an action's name to its sort key and label, so the constructor and refresh() walk the same
// table and cannot disagree on which action stands for which key.
struct SortItem {
    const char* name;
    SortKey key;
    const char* label;
};

constexpr SortItem kSortItems[] = {{"sortName", SortKey::name, "Name"},
                                   {"sortKind", SortKey::kind, "Kind"},
                                   {"sortModified", SortKey::modified, "Date Modified"},
                                   {"sortSize", SortKey::size, "Size"}};

} // namespace

BrowserCommands::BrowserCommands(AppModel& app, Focused focus, QWidget* owner)
    : m_app(app), m_focused(std::move(focus)), m_owner(owner), m_diagnostics(app.desktop())
{
    // File
    add(QStringLiteral("upload"), QStringLiteral("Upload Files…"), {QKeySequence(Qt::CTRL | Qt::Key_U)},
        [this] {
            // Checked again at the moment of use, since the panels can change between the last
            // refresh and the key press.
            if (BrowserModel* remote = remotePanel())
                remote->beginUpload(Pickers::Items::files);
        });
    add(QStringLiteral("uploadFolder"), QStringLiteral("Upload Folder…"), {}, [this] {
        if (BrowserModel* remote = remotePanel())
            remote->beginUpload(Pickers::Items::folder);
    });
    add(QStringLiteral("download"), QStringLiteral("Download…"), {QKeySequence(Qt::CTRL | Qt::Key_D)},
        [this] {
            // The selection is the remote panel's own: with the local panel focused, what is
            // selected there plays no part.
            if (BrowserModel* remote = remotePanel())
                remote->download(remote->selectedEntries());
        });
    add(QStringLiteral("addRemote"), QStringLiteral("Add Remote…"), {}, [this] {
        if (BrowserModel* remote = remotePanel())
            remote->setSheet(BrowserSheet::AddRemote{});
    });
    add(QStringLiteral("newFolder"), QStringLiteral("New Folder"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}, [this] {
            if (BrowserModel* panel = focused())
                panel->requestNewFolder();
        });
    add(QStringLiteral("rename"), QStringLiteral("Rename…"), {}, [this] {
        if (BrowserModel* panel = focused())
            panel->requestRename();
    });
    add(QStringLiteral("delete"), QStringLiteral("Delete…"), {QKeySequence(Qt::Key_Delete)}, [this] {
        if (BrowserModel* panel = focused())
            panel->requestDelete();
    });
    add(QStringLiteral("settings"), QStringLiteral("Settings…"), {QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        [this] { emit settingsAsked(); });
    // Go
    add(QStringLiteral("back"), QStringLiteral("Back"), {QKeySequence(Qt::ALT | Qt::Key_Left)}, [this] {
        if (BrowserModel* panel = focused())
            panel->goBack();
    });
    add(QStringLiteral("forward"), QStringLiteral("Forward"), {QKeySequence(Qt::ALT | Qt::Key_Right)},
        [this] {
            if (BrowserModel* panel = focused())
                panel->goForward();
        });
    add(QStringLiteral("up"), QStringLiteral("Enclosing Folder"), {QKeySequence(Qt::ALT | Qt::Key_Up)},
        [this] {
            // At a place with no parent nothing happens, as with no panel or no location.
            if (BrowserModel* panel = focused(); panel && panel->location())
                if (const std::optional<RemoteLocation> parent = panel->location()->parent())
                    panel->go(*parent, true);
        });
    add(QStringLiteral("typePath"), QStringLiteral("Go to Folder…"), {QKeySequence(Qt::CTRL | Qt::Key_L)},
        [this] {
            if (BrowserModel* panel = focused())
                panel->setEditingPath(true);
        });
    // View. Ctrl+Alt+T opens a terminal on many desktops, so the status panel takes Ctrl+Shift+T.
    add(QStringLiteral("status"), QStringLiteral("Hide Status"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}, [this] {
            // The flag belongs to the root model, not to a panel; the focused panel is only a
            // condition for switching it.
            if (focused())
                m_app.setShowTransfers(!m_app.showTransfers());
        });
    m_sortMenu = new QMenu(QStringLiteral("Sort By"), owner);
    // The submenu's own action is registered by hand, since add() did not make it; refresh() can
    // then enable the whole submenu by name like any other command.
    m_actions.insert(QStringLiteral("sortBy"), m_sortMenu->menuAction());
    m_order.append(QStringLiteral("sortBy"));
    for (const SortItem& item : kSortItems) {
        const SortKey key = item.key;
        QAction* sort = add(QString::fromLatin1(item.name), QString::fromUtf8(item.label), {}, [this, key] {
            // The current key is left as it is: the menu never turns the order round.
            if (BrowserModel* panel = focused(); panel && panel->sort().key != key)
                panel->setSort(panel->sort().choosing(key));
            // Qt flips a checkable action's mark on each click. With Name already in use, clicking
            // Name unchecks it and setSort() is skipped, so this call is what puts the mark back.
            refresh();
        });
        sort->setCheckable(true);
        m_sortMenu->addAction(sort);
    }
    QAction* sizes = add(QStringLiteral("sizes"), QStringLiteral("Calculate All Sizes"), {}, [this] {
        BrowserModel* panel = focused();
        if (!panel)
            return;
        // Flips the stored setting and not the action's mark, which follows from the setting in
        // refresh().
        FileMenu::setCalculateAllSizes(*panel, !m_app.settings().calculateAllSizes());
        refresh();
    });
    sizes->setCheckable(true);
    add(QStringLiteral("filter"), QStringLiteral("Filter"), {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] {
        if (BrowserModel* panel = focused())
            panel->requestFilterFocus();
    });
    add(QStringLiteral("refresh"), QStringLiteral("Refresh"),
        {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)}, [this] {
            if (BrowserModel* panel = focused(); panel && panel->location())
                panel->load(*panel->location(), false);
        });
    // Help
    add(QStringLiteral("showLog"), QStringLiteral("Show Log in File Manager"), {},
        [this] { m_diagnostics.showLog(); });
    add(QStringLiteral("makeReport"), QStringLiteral("Make Diagnostic Report"), {}, [this] {
        QCoro::Task<std::optional<QString>> report = m_diagnostics.makeReport();
        // The task is handed to m_tasks because the handler returns at once and the destructor has
        // to be able to drain the work.
        m_tasks.start(std::move(report));
    });

    connect(&app, &AppModel::changed, this, &BrowserCommands::refresh);
    // Other settings do not bear on any action's state, so their changes are ignored.
    connect(&app.settings(), &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("calculateAllSizes"))
            refresh();
    });
    // Has to come after the last add(): refresh() looks actions up by name and uses them without a
    // null check.
    refresh();
}

BrowserCommands::~BrowserCommands()
{
    // Drained in the body, while the diagnostics object and the actions still exist.
    m_tasks.drain();
}

// Makes an action owned by this object and files it under its name. Names must be unique: a
// repeated one would replace the earlier action in m_actions yet stand twice in m_order.
QAction* BrowserCommands::add(const QString& name, const QString& label, QList<QKeySequence> keys,
                              std::function<void()> act)
{
    auto* action = new QAction(label, this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(act));
    // A shortcut works only once its action belongs to a widget, so this makes the keys live even
    // if fill() is never called.
    m_owner->addAction(action);
    m_actions.insert(name, action);
    m_order.append(name);
    return action;
}

QAction* BrowserCommands::action(const QString& name) const
{
    // An unknown name gives null, so the names used in fill() and refresh() must match the
    // registered ones exactly.
    return m_actions.value(name);
}

void BrowserCommands::fill(QMenuBar& bar)
{
    // In the lists below an empty name stands for a separator, and "sortBy" brings in the submenu.
    auto put = [this](QMenu* menu, const QStringList& names) {
        for (const QString& name : names) {
            if (name.isEmpty())
                menu->addSeparator();
            else if (name == QLatin1String("sortBy"))
                menu->addMenu(m_sortMenu);
            else
                menu->addAction(action(name));
        }
        // The labels are read when a menu opens, as well as on every change.
        connect(menu, &QMenu::aboutToShow, this, &BrowserCommands::refresh);
    };
    put(bar.addMenu(QStringLiteral("&File")),
        {QStringLiteral("upload"), QStringLiteral("uploadFolder"), QStringLiteral("download"), QString(),
         QStringLiteral("addRemote"), QString(), QStringLiteral("newFolder"), QStringLiteral("rename"),
         QStringLiteral("delete"), QString(), QStringLiteral("settings")});
    put(bar.addMenu(QStringLiteral("&View")),
        {QStringLiteral("status"), QString(), QStringLiteral("sortBy"), QStringLiteral("sizes"), QString(),
         QStringLiteral("filter"), QStringLiteral("refresh"), QString()});
    put(bar.addMenu(QStringLiteral("&Go")), {QStringLiteral("back"), QStringLiteral("forward"),
                                             QStringLiteral("up"), QStringLiteral("typePath")});
    put(bar.addMenu(QStringLiteral("&Help")),
        {QString(), QStringLiteral("showLog"), QStringLiteral("makeReport")});
}

void BrowserCommands::follow(BrowserModel& panel)
{
    // Qt drops these connections when either side is destroyed, so a closing panel needs no
    // unfollowing.
    connect(&panel, &BrowserModel::changed, this, &BrowserCommands::refresh);
    connect(&panel, &BrowserModel::rowsChanged, this, &BrowserCommands::refresh);
}

BrowserModel* BrowserCommands::focused() const
{
    // Calling an empty std::function throws, so a missing callback is treated as no focus.
    return m_focused ? m_focused() : nullptr;
}

BrowserModel* BrowserCommands::remotePanel() const
{
    // The focused panel is tried first, so of two remote panels the focused one is taken; the
    // partner counts only when the focused panel is not remote, and two local panels give null.
    BrowserModel* panel = focused();
    if (!panel)
        return nullptr;
    if (panel->side() == BrowserModel::Side::remote)
        return panel;
    BrowserModel* other = panel->partner.data();
    return other && other->side() == BrowserModel::Side::remote ? other : nullptr;
}

void BrowserCommands::refresh()
{
    const BrowserModel* panel = focused();
    const BrowserModel* remote = remotePanel();
    const bool located = panel && panel->location();
    // Counts the focused panel's selection. With three entries chosen there, delete is on and
    // rename is off, while download looks at the remote panel's selection instead.
    const qsizetype chosen = panel ? panel->selectedEntries().size() : 0;
    auto enable = [this](const char* name, bool on) { action(QString::fromLatin1(name))->setEnabled(on); };

    enable("upload", remote && remote->takesUploads());
    enable("uploadFolder", remote && remote->takesUploads());
    enable("download", remote && !remote->selectedEntries().isEmpty());
    enable("newFolder", located);
    enable("rename", chosen == 1);
    enable("delete", chosen > 0);
    enable("back", panel && !panel->back().isEmpty());
    enable("forward", panel && !panel->forward().isEmpty());
    // The test of located comes first, because the location may be read only when there is one.
    enable("up", located && panel->location()->parent().has_value());
    enable("typePath", located);
    enable("sortBy", located);
    enable("sizes", panel != nullptr);
    enable("filter", located);
    enable("refresh", located);

    // With no panel the label falls back to "Hide Status", whatever the flag says.
    const bool shown = !panel || m_app.showTransfers();
    action(QStringLiteral("status"))
        ->setText(shown ? QStringLiteral("Hide Status") : QStringLiteral("Show Status"));
    // The marks are exclusive only because each is set from the panel's one sort key; with no
    // panel all four are cleared.
    for (const SortItem& item : kSortItems) {
        QAction* sort = action(QString::fromLatin1(item.name));
        sort->setEnabled(located);
        sort->setChecked(panel && panel->sort().key == item.key);
    }
    // setChecked() emits toggled and not triggered, so setting marks here does not run the
    // handlers and cannot loop back into refresh().
    action(QStringLiteral("sizes"))->setChecked(panel && m_app.settings().calculateAllSizes());
}

} // namespace Ferrow
