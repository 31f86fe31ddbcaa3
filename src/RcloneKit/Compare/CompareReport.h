#pragma once

#include "RcloneKit/Compare/CompareResult.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

// The plain-text report a finished comparison leaves in the Reports folder: what was compared with
// what, when and for how long, the checksum figures, the verdict with its reasons, the files to look
// at, the links that cannot be sent and the whole file tree.
namespace RcloneKit::CompareReport {

inline constexpr const char* filePrefix = "!COMPARISON REPORT";
// The most entries of "Files to look at" and of the links section.
inline constexpr int listLimit = 50;

// "!COMPARISON REPORT 2026-10-07 1402.txt": the moment in `zone`, without a colon.
QString fileName(const QDateTime& finished, const QTimeZone& zone);
// The whole text, ending in a line feed.
QString text(const CompareResult& result, const QDateTime& started, const QDateTime& finished,
             const QTimeZone& zone);
// Writes the report into `folder` (made with its parents, readable by this user alone, when missing)
// under a name no file there has yet, whole or not at all, readable by this user alone. The path
// written, or none when the folder cannot be had or the file cannot be written. Blocks on the disk:
// callers run it off the main thread; two calls at once never take one name.
std::optional<QString> save(const QString& folder, const CompareResult& result, const QDateTime& started,
                            const QDateTime& finished, const QTimeZone& zone);

} // namespace RcloneKit::CompareReport
