#pragma once

#include "RcloneKit/Listing/EntrySort.h"
#include "RcloneKit/Listing/ListFacts.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Util/NaturalOrder.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// A folder's entries as a Finder-like panel shows them: upload reports first (newest first), then
// folders, then files, each group sorted by the chosen column, after the typed name filter.
namespace Arrange {

QList<RemoteEntry> entries(const QList<RemoteEntry>& listed, const EntrySort& sort, const QString& filter,
                           const ListFacts& facts);
// The same with a given name order (the user's locale is the default).
QList<RemoteEntry> entries(const QList<RemoteEntry>& listed, const EntrySort& sort, const QString& filter,
                           const ListFacts& facts, const NaturalOrder& order);
// The same arrangement on a worker thread, for big listings.
QCoro::Task<QList<RemoteEntry>> entriesOffMain(QList<RemoteEntry> listed, EntrySort sort, QString filter,
                                               ListFacts facts);

// The first of `names` that begins with `typed`, ignoring case and accents; nothing for an empty text.
std::optional<qsizetype> typeAheadMatch(const QString& typed, const QStringList& names);

} // namespace Arrange

} // namespace RcloneKit
