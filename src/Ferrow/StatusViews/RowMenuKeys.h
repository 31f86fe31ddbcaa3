#pragma once

class QContextMenuEvent;
class QKeyEvent;
class QWidget;

namespace Ferrow::RowMenuKeys {

// The keys that ask for the menu of what holds the focus: the Menu key and Shift+F10.
bool asksForMenu(const QKeyEvent& event);
// The keyboard's menu event for a status row, placed under the row's control that holds the focus
// (or the row's top left when none does), in the row's own coordinates.
QContextMenuEvent menuEvent(const QWidget& row);

} // namespace Ferrow::RowMenuKeys
