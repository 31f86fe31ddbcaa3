#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QHash>
#include <QList>
#include <QString>

namespace Ferrow {

// The words of the Kind column: "Folder" for a folder, else the system's description of the file's
// type as its extension gives it, else "Document". Each kind key is asked of the system at most once
// per run; the words are shared by every thread.
namespace KindWords {

// The word for a kind key ("/" for a folder, a lower-case extension, empty for none).
QString describe(const QString& key);
// Every kind key of the entries with its word.
QHash<QString, QString> kinds(const QList<RcloneKit::RemoteEntry>& entries);

} // namespace KindWords

} // namespace Ferrow
