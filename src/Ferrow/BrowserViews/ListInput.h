#pragma once

#include <QKeyEvent>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>
#include <optional>

namespace Ferrow {
class BrowserModel;
class PanelActions;
} // namespace Ferrow

// What both forms of the file list read of keys and drops alike, so the table and the drawn rows
// answer the same keys the same way and take the same files from a drop.
namespace Ferrow::ListInput {

// Text a key press types into a name search: not empty, with no control character and none of the
// private-use characters some keyboards send for arrows and function keys.
bool typeable(const QString& text);
// The files of this computer among the dropped addresses, in their order.
QList<QUrl> fileUrls(const QMimeData* mime);

// The keys both lists answer alike: Return or Enter opens the chosen rows, F2 renames the chosen
// row, Escape clears the filter and then the choice. Whether the key was taken; none for every other
// key (Tab and Backtab among them: they walk the window's controls).
std::optional<bool> sharedKey(BrowserModel& browser, PanelActions& actions, const QKeyEvent& event);
// A character typed without Ctrl, Alt or Meta searches the rows by name; false for any other key.
bool typeAhead(BrowserModel& browser, const QKeyEvent& event);

} // namespace Ferrow::ListInput
