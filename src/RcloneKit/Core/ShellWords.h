#pragma once

#include <QString>
#include <QStringList>

namespace RcloneKit {

// Turns a line of extra rclone flags into the words rclone is given, and back. Shell-like quoting
// (blanks separate, quotes group, a backslash escapes) but nothing is ever run by a shell: the words
// go straight into a child's argument list.
namespace ShellWords {

// Never fails: an unclosed quote is closed silently and a final lone backslash is dropped.
QStringList split(const QString& text);

// For every list of words, split(join(words)) == words.
QString join(const QStringList& words);

} // namespace ShellWords

} // namespace RcloneKit
