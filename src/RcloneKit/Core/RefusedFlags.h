#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// The flags a user's extra options may not carry, because every rclone run Ferrow starts depends on
// what they would change: the JSON log and statistics it reads (--quiet, --log-format, --log-file,
// --use-json-log, --stats-one-line…), the copies it proves (--dry-run), the configuration it names
// (--config), the prompts it keeps shut (--ask-password, --password-command, --interactive), the
// ports it never opens (--rc and every --rc-… flag) and the work itself (--help, with which rclone
// prints its help and ends as though it had done the work). Short forms count, alone or among other
// single letters ("-vq"), and so does a lone "--", behind which every later word would become a path.
namespace RefusedFlags {

// The first word of `words` that sets a refused flag, as it was written; none when there is none.
std::optional<QString> first(const QStringList& words);
// The same for a line of options, split into words as the runs split it.
std::optional<QString> firstIn(const QString& options);
// The words a run is given for a line of options: none at all while one of them is refused, however
// the line came to be stored (typed, imported, or written by an earlier edition).
QStringList usableWords(const QString& options);

} // namespace RefusedFlags

} // namespace RcloneKit
