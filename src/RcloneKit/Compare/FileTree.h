#pragma once

#include "RcloneKit/Compare/ChecksumCheck.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

struct PlannedFile;
struct UploadCheck;

// The indented list of every file, with its size and checksum mark, that ends both report files.
namespace FileTree {

struct Leaf {
    // Components joined by "/".
    QString path;
    std::optional<qint64> size;
    std::optional<FileCheck> check;
    // rclone left the file out of the check altogether.
    bool leftOut = false;

    // The result's word; without one "left out" or nothing.
    QString word() const;
    bool failed() const { return check && isFailed(*check); }

    bool operator==(const Leaf&) const = default;
};

// The planned files of one upload plan joined with its check's results; results for paths the plan
// did not list come last.
QList<Leaf> leaves(const QList<PlannedFile>& planned, const std::optional<QString>& prefix,
                   const UploadCheck* check);
// The root line, then one line per folder and file in natural order, file lines in one column
// (at most 64 characters wide) followed by the size and the word. No line ends.
QStringList lines(const QString& root, const QList<Leaf>& leaves);

} // namespace FileTree

} // namespace RcloneKit
