/*
 * Recognises the keys that ask for a row's menu and builds the matching context menu event from
 * where the focus is.
 */
#include "Ferrow/StatusViews/RowMenuKeys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

namespace Ferrow::RowMenuKeys {

bool asksForMenu(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (event.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

QContextMenuEvent menuEvent(const QWidget& row)
{
    const QWidget* focused = QApplication::focusWidget();
    QPoint at;
    // isAncestorOf is false for the row itself, so a row that holds the focus keeps the default
    // point (0, 0).
    if (focused && row.isAncestorOf(focused))
        at = focused->mapTo(&row, QPoint(0, focused->height()));
    return QContextMenuEvent(QContextMenuEvent::Keyboard, at, row.mapToGlobal(at));
}

} // namespace Ferrow::RowMenuKeys
