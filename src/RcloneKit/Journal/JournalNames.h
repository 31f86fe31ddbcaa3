#pragma once

// Free text built around the names of files or folders (rclone's line about one file, a sentence meant
// for the screen), made fit for the journal, which keeps counts and kinds and names no file.

#include "RcloneKit/Journal/JournalTypes.h"

#include <QString>
#include <QStringList>

namespace RcloneKit {

// A message in which each name, and the last part of each path, in either normal form, stands as
// "<name>" wherever it stands as a whole word; it is scrubbed when written, as any message is.
JournalValue unnamedMessage(const QString& text, const QStringList& names);

} // namespace RcloneKit
