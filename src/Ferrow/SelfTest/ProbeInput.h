#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <Qt>

class QAbstractItemView;
class QHeaderView;
class QWidget;

namespace Ferrow {

class FinderTable;

// How the self-test's file-list probe reaches the live window as a user would: the file lists found
// among the window's widgets, and presses, keys and drops made as event values and handed over
// synchronously, so every handler the user's own input meets runs, and nothing of a test library.
namespace ProbeInput {

// Every file list shown in `window` (a table with a column headed exactly "Name"), ordered by its
// left edge in the window, the order of the widget tree kept for equal edges.
QList<FinderTable*> tables(QWidget& window);

// `count` presses of the left button on `row` (a top-level row), 40 pixels in from the row's left
// edge at its vertical middle; the second press of a pair is a double-click.
void click(QAbstractItemView& table, int row, int count, Qt::KeyboardModifiers modifiers);
// One plain press on the heading of the `logical` column, at its middle.
void clickHeader(QHeaderView& header, int logical);
// A key press and release handed to the window's focus widget (the window itself without one);
// the press meets the window's shortcuts first, as a typed one does.
void key(QWidget& window, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A drag of one file of this computer onto `list` at `point` (viewport coordinates) and its drop:
// entered when the list took the drag's arrival, taken when it took the drop. The drop is made
// only over a list that took the drag's last move, as a real drag ends.
struct Drop {
    bool entered = false;
    bool taken = false;
};
Drop drop(QAbstractItemView& list, const QPoint& point, const QUrl& file);

} // namespace ProbeInput

} // namespace Ferrow
