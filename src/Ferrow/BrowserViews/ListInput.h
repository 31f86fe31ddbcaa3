#pragma once

#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>

// What both forms of the file list read of keys and drops alike, so the table and the drawn rows
// take the same keys for typing a name and the same files from a drop.
namespace Ferrow::ListInput {

// Text a key press types into a name search: not empty, with no control character and none of the
// private-use characters some keyboards send for arrows and function keys.
bool typeable(const QString& text);
// The files of this computer among the dropped addresses, in their order.
QList<QUrl> fileUrls(const QMimeData* mime);

} // namespace Ferrow::ListInput
