#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QIcon>
#include <QList>

class QMenu;
class QWidget;

namespace Ferrow {

class AppSettings;
class BrowserModel;
class PanelActions;

// The context menus of the file lists, made afresh each time they open from the panel's state at that
// moment: one for the rows acted on (this computer's form or the remote one) and one for empty space.
namespace FileMenu {

// `targets`: the rows acted on, in row order, at least one.
QMenu* forRows(BrowserModel& browser, PanelActions& actions, const QList<RcloneKit::RemoteEntry>& targets,
               QWidget* parent);
QMenu* background(BrowserModel& browser, PanelActions& actions, QWidget* parent);

// A menu item's symbol, as the context menus and the More menu draw it.
QIcon symbol(const QString& name);

// The "Calculate All Sizes" switch: stored, then both panels start or stop sizing.
void setCalculateAllSizes(BrowserModel& browser, bool on);

} // namespace FileMenu

} // namespace Ferrow
