#pragma once

#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// What rclone's check said of one file, from the mark of its line in the combined report.
enum class FileCheck { match, differs, missing, unreadable };

inline std::span<const EnumWord<FileCheck>> enumWords(FileCheck)
{
    using enum FileCheck;
    static constexpr EnumWord<FileCheck> words[] = {
        {match, "match"},
        {differs, "differs"},
        {missing, "missing"},
        {unreadable, "unreadable"},
    };
    return words;
}

// The word a report and the compare sheet print for a result: "ok", "DIFFERS", "MISSING", "NOT READ".
QString checkWord(FileCheck check);
// Differs, missing or unreadable.
bool isFailed(FileCheck check);

// One line of the combined report.
struct CheckedPath {
    QString path;
    FileCheck check = FileCheck::match;
    bool operator==(const CheckedPath&) const = default;
};

// Readers of rclone's check output: the combined report and the log lines. Pure; nothing fails.
namespace ChecksumCheck {

// The "=", "*", "+" and "!" lines in order, each path exactly as written ("-" lines and anything
// else skipped); with a prefix, "<prefix>/<path>".
QList<CheckedPath> parse(const QString& combined, const std::optional<QString>& prefix = std::nullopt);
// The hash rclone named in "Using <hash> for hash comparisons".
std::optional<QString> hash(const QList<LogLine>& lines);
// The N of the first "N hashes could not be checked" line; 0 without one.
int sizeOnly(const QList<LogLine>& lines);
// The most sentences `problems` gives: a check over a folder nobody can read writes one line per
// file, and a task row, its report and uploads.json need only the first of them.
inline constexpr qsizetype problemsKept = 200;
// The "error reading …" lines of an upload check, as sentences, once each, the first problemsKept.
QStringList problems(const QList<LogLine>& lines);
// At most five error sentences of a comparison that no file's own line explains.
QStringList otherErrors(const QList<LogLine>& lines, const QSet<QString>& explained);

} // namespace ChecksumCheck

// The rclone error lines of an upload that leave a checksum proof standing: rate limits and quota
// waits, and a file still being written when the upload began (it went again and matched).
namespace ProvedNotes {

inline constexpr const char* stillBeingWritten = "source file is being updated";

bool outweighed(const QString& line);
// The sentence a task row shows for such a line.
QString noteWords(const QString& line);
// True when nothing among the error lines undoes a proof; with no lines, when the count is 0.
bool onlyNotes(const QStringList& lines, int errors);

} // namespace ProvedNotes

} // namespace RcloneKit
