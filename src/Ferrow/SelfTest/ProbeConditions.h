#pragma once

#include "RcloneKit/Listing/EntrySort.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace RcloneKit {
class TransferJob;
}

namespace Ferrow {

class BrowserModel;

// What the file-list probe waits for after each thing it does to the window: plain reads of the
// panels, the widgets and the queue, false whenever what they name is not there.
namespace ProbeConditions {

// The first row of the panel's shown entries with this name; none when no entry has it.
std::optional<int> row(const BrowserModel& panel, const QString& name);
// The panel's chosen ids are exactly the id of its shown entry at `row`.
bool chosenExactly(const BrowserModel& panel, int row);
// As many ids are chosen as rows lie from `from` to `to`, both counted, whichever comes first.
bool rangeChosen(const BrowserModel& panel, int from, int to);
// The shown entry at `row` is not among the chosen ids.
bool letGo(const BrowserModel& panel, int row);
// The panel asks for a new name, of whichever entry.
bool renaming(const BrowserModel& panel);
// The panel shows the place with exactly this path (the remote's root for an empty one), listed.
bool shows(const BrowserModel& panel, const QString& path);
// `focus` is `list` or lies inside it.
bool focusWithin(const QWidget* focus, const QWidget& list);
// `focus` is a text field being edited whose horizontal middle, in `window`'s coordinates, lies
// between the left and right edges of `area` (in the same coordinates), both counted.
bool fieldOver(const QWidget* focus, const QWidget& window, const QRect& area);
// The first job sent into a place ending in one of `endings` settles it: true once nothing is
// queued or running, however that job ended; false while no job went there.
bool sentInto(const QList<std::shared_ptr<RcloneKit::TransferJob>>& jobs, int activeCount,
              const QStringList& endings);
// "size-": the order's key, then "+" when it goes up and "-" when it goes down.
QString sortWord(const RcloneKit::EntrySort& sort);

} // namespace ProbeConditions

} // namespace Ferrow
