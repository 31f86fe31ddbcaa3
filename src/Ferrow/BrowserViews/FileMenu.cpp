/*
 * Builds a panel's context menus, one for chosen rows and one without targets, and applies the
 * setting for calculating all sizes. Whether an entry is enabled is decided once, while the menu
 * is built. The closures hold the panel model weakly and test it when they run, but hold the
 * actions by plain reference, so the PanelActions must outlive the menu.
 */
#include "Ferrow/BrowserViews/FileMenu.h"

#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/PanelActions.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <functional>

namespace Ferrow {

using namespace RcloneKit;

QIcon FileMenu::symbol(const QString& name)
{
    // At a ratio of 2, 32 pixels make 16 logical units, which is why the glyph is centred on 8, 8.
    // A new pixmap holds undefined pixels until it is filled.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Glyph::paint(painter, QPointF(8, 8), name, 16 / Glyph::kFrame, Palette::text());
    return QIcon(pixmap);
}

namespace {

QAction* item(QMenu& menu, const QString& title, const QString& icon, bool enabled, std::function<void()> run)
{
    QAction* action = menu.addAction(FileMenu::symbol(icon), title);
    action->setEnabled(enabled);
    // The menu is the connection's context, so the closure goes when the menu does.
    QObject::connect(action, &QAction::triggered, &menu, std::move(run));
    return action;
}

} // namespace

// No targets give an empty menu, not null. The menu deletes itself on closing, so callers must not
// keep the pointer.
QMenu* FileMenu::forRows(BrowserModel& browser, PanelActions& actions, const QList<RemoteEntry>& targets,
                         QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (targets.isEmpty())
        return menu;
    QPointer<BrowserModel> model(&browser);
    const RemoteEntry first = targets.constFirst();
    const bool oneFolder = targets.size() == 1 && first.isDir;
    if (oneFolder) {
        item(*menu, QStringLiteral("Open"), QStringLiteral("folder.fill"), true, [model, first] {
            if (model)
                model->go(first.location, true);
        });
        // Window managers take Alt with a click, so the every-level unfold is offered here.
        item(*menu, QStringLiteral("Unfold Every Level"), QStringLiteral("chevron.right"), true,
             [model, first] {
                 if (model)
                     model->unfold(first, true);
             });
        menu->addSeparator();
    }
    // Each closure copies the targets, so an entry acts on the rows the menu was opened for even
    // if the selection changes meanwhile.
    const auto act = [&](void (PanelActions::*call)(BrowserModel&, const QList<RemoteEntry>&)) {
        return [model, &actions, call, targets] {
            if (model)
                (actions.*call)(*model, targets);
        };
    };
    if (browser.side() == BrowserModel::Side::local) {
        const BrowserModel* partner = browser.partner.data();
        // Uploads go to the partner panel, so the entry is greyed when there is none, or when it
        // cannot be reached or is at the shared top.
        const bool canUpload = partner && partner->canReach() && !partner->atSharedWithMeTop();
        item(*menu, QStringLiteral("Upload"), QStringLiteral("arrow.up.circle"), canUpload,
             act(&PanelActions::uploadChosen));
        item(*menu, QStringLiteral("Show in File Manager"), QStringLiteral("folder"), true,
             act(&PanelActions::reveal));
        menu->addSeparator();
        item(*menu, QStringLiteral("Rename…"), QStringLiteral("pencil"), targets.size() == 1,
             act(&PanelActions::requestRename));
        item(*menu, QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"), true,
             [model, &actions] {
                 if (model)
                     actions.requestNewFolder(*model);
             });
        menu->addSeparator();
        item(*menu, QStringLiteral("Move to Trash…"), QStringLiteral("trash"), true,
             act(&PanelActions::requestDelete));
        return menu;
    }
    // At the shared top, downloads stay enabled while renaming and deleting are off.
    const bool top = browser.atSharedWithMeTop();
    item(*menu, QStringLiteral("Download"), QStringLiteral("arrow.down.circle"), true,
         act(&PanelActions::download));
    item(*menu, QStringLiteral("Download to…"), QStringLiteral("arrow.down.circle"), true,
         act(&PanelActions::downloadChoosingFolder));
    item(*menu, QStringLiteral("Rename…"), QStringLiteral("pencil"), targets.size() == 1 && !top,
         act(&PanelActions::requestRename));
    menu->addSeparator();
    item(*menu, QStringLiteral("Delete…"), QStringLiteral("trash"), !top, act(&PanelActions::requestDelete));
    return menu;
}

QMenu* FileMenu::background(BrowserModel& browser, PanelActions& actions, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<BrowserModel> model(&browser);
    item(*menu, QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"),
         !browser.busy() && !browser.atSharedWithMeTop(), [model, &actions] {
             if (model)
                 actions.requestNewFolder(*model);
         });
    menu->addSeparator();
    // The closure is empty because the work hangs on toggled, which carries the new state.
    QAction* sizes = item(*menu, QStringLiteral("Calculate All Sizes"), QStringLiteral("sum"), true, [] {});
    sizes->setCheckable(true);
    // Set before toggled is connected; otherwise building the menu with the setting on would
    // itself start a calculation.
    sizes->setChecked(browser.app().settings().calculateAllSizes());
    QObject::connect(sizes, &QAction::toggled, menu, [model](bool on) {
        if (model)
            setCalculateAllSizes(*model, on);
    });
    return menu;
}

// The setting belongs to the app, not to one panel, so it is stored first and then both panels
// calculate under the new value.
void FileMenu::setCalculateAllSizes(BrowserModel& browser, bool on)
{
    browser.app().settings().setCalculateAllSizes(on);
    browser.calculateSizes();
    if (browser.partner)
        browser.partner->calculateSizes();
}

} // namespace Ferrow
