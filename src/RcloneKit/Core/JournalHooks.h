#pragma once

// Picks the one line of rclone's error output worth keeping in a failed run's journal event.

#include <QString>

namespace RcloneKit::JournalHooks {

// The last error line that is not one of rclone's summaries ("Attempt 2/3 failed with 1 errors",
// "Fatal error received …", "Can't retry any of the errors …"); else the last notice; else the last
// line with a message; else the empty text.
QString lastWords(const QString& output);

} // namespace RcloneKit::JournalHooks
