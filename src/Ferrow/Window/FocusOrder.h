#pragma once

#include <QList>

class QWidget;

namespace Ferrow::FocusOrder {

// The controls inside `root` that Tab reaches, in reading order: each container's children in the
// order its layout stands them (a row from its leading edge, a column from its top), those outside a
// layout by their place, top to bottom and then left to right. Hidden and disabled widgets, other
// windows and the insides of a control that takes the focus itself are left out. Worked out afresh
// each time, so that controls made again later keep their place.
QList<QWidget*> reading(QWidget& root);

// Gives the focus, as Tab (or Shift+Tab for `next` false) does, to the control after (before) the one
// holding it, round from the last to the first; false when `root` holds no such control.
bool step(QWidget& root, bool next);

} // namespace Ferrow::FocusOrder
