#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Reads flag values and sizes out of the user's own rclone option words, the way rclone reads them,
// so a plan can say what rclone will really use. Numbers are read in the C locale whatever the
// user's region.
namespace RcloneKit::FlagText {

// The flag's value: the word after the flag (empty when there is none or it begins with "--"), or the
// rest of "flag=value"; the last occurrence wins. None when the flag does not occur.
std::optional<QString> value(const QString& flag, const QStringList& words);
// A size in rclone's form ("64M", "64MiB", "512k", "1.5G", "8192" in KiB) in whole MiB, at least 1;
// none for anything rclone would not read as a size above 0.
std::optional<qint64> mebibytes(const QString& text);
// A decimal integer, as rclone reads a count; none for anything else.
std::optional<int> integer(const QString& text);

} // namespace RcloneKit::FlagText
