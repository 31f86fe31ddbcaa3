#pragma once

#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Tuning/SpeedPlan.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace RcloneKit {

// One planned rclone run: a download to this computer, an upload to a remote or a deletion on one.
// A plan never changes; a changed run is a derived copy with a fresh id. Its JSON form is what the
// running-jobs and open-questions stores keep, so its keys and types are fixed.
struct JobPlan {
    enum class Kind { download, upload, delete_ };

    QUuid id;
    Kind kind = Kind::download;
    // The name of the job in the status list: an item's name, "12 files", "Replace …".
    QString title;
    // Where the run reads: a remote location argument (downloads, deletions) or a local path.
    QString source;
    // Where the run writes: a local folder, a remote location argument, or empty for deletions.
    QString destination;
    // The rclone verb and its operands ("copy", source, destination); every transfer line starts with them.
    QStringList arguments;
    // The names, relative to the source, the run is limited to; absent when it takes the whole source.
    std::optional<QStringList> filesFrom;
    // Places whose listings are stale once the run ends.
    QList<RemoteLocation> refresh;
    // A local path the finished job offers to show.
    std::optional<QString> revealPath;
    // The run records the files it copies.
    bool recordsFiles = false;
    // Put before every path of this job in an upload report's file tree.
    std::optional<QString> reportPrefix;
    // The places this upload is landing; other uploads and deletions there are refused meanwhile.
    QList<RemoteLocation> lands;
    // Files already at the destination are kept.
    bool keepsExisting = false;
    // For a download, the bytes it will write as the listing counted them; none when not known.
    std::optional<qint64> bytes;

    // The journal's fields: id, kind, files (-1 without a files-from list), src, dst, records, keeps, cmd.
    JournalFields fields() const;

    // A copy with `recordsFiles` set as given and a fresh id.
    JobPlan recording(bool files) const;
    // A deletion is returned as it is; any other plan as a copy that keeps existing files, fresh id.
    JobPlan keepingExisting() const;
    // The runs that send again, overwriting, the named files an earlier run kept: a single-file copy
    // keeps its title; any other becomes "Replace <name>" or "Replace 1,204 files" limited to the names,
    // followed by a single-file copy "Replace <name>" of each name a list cannot carry (`needsOwnRun`).
    QList<JobPlan> replacing(const QStringList& names) const;

    // Every key always, except "filesFrom", "revealPath", "reportPrefix" and "bytes" when absent; the id in
    // upper case.
    QJsonObject toJson() const;
    // Nothing when a required key is missing or of the wrong type, or the kind is unknown: no field
    // is ever guessed. The id is read in either case.
    static std::optional<JobPlan> fromJson(const QJsonObject& object);

    bool operator==(const JobPlan&) const = default;
};

// A name a files-from list cannot carry to rclone, which a run of its own copies instead: a line break
// splits the list's line, and rclone's local file system lists a name holding a control character
// (tab, BEL, ESC, DEL…) under other characters, so an upload's list never finds it; a name that was
// not UTF-8 on disk (read with U+FFFD in it) is never found by the name it was read as either.
bool needsOwnRun(JobPlan::Kind kind, const QString& name);

// A name under a folder operand: a local path or a remote location. At a remote's top ("remote:") the
// name follows the colon: on SFTP, FTP, SMB and local remotes "remote:name" lies in the folder the
// remote starts in (the login folder, the working folder) and "remote:/name" at the file system's
// root, another file.
QString nameUnder(const QString& folder, const QString& name);

inline std::span<const EnumWord<JobPlan::Kind>> enumWords(JobPlan::Kind)
{
    using enum JobPlan::Kind;
    static constexpr EnumWord<JobPlan::Kind> words[] = {
        {download, "download"},
        {upload, "upload"},
        {delete_, "delete"},
    };
    return words;
}

// A plan's kind as speed tuning knows it.
inline SpeedJob speedJob(JobPlan::Kind kind)
{
    switch (kind) {
    case JobPlan::Kind::download:
        return SpeedJob::download;
    case JobPlan::Kind::upload:
        return SpeedJob::upload;
    case JobPlan::Kind::delete_:
        break;
    }
    return SpeedJob::deletion;
}

// A file or folder chosen on this computer.
struct LocalItem {
    QString path;
    bool isDirectory = false;

    LocalItem() = default;
    // Drops one trailing "/" from a path of two characters or more; "/" stays.
    LocalItem(QString path, bool isDirectory);

    // The last component of the path, a trailing "/" ignored.
    QString name() const;

    // "path" and "isDirectory", both required; the path is read as written.
    QJsonObject toJson() const;
    static std::optional<LocalItem> fromJson(const QJsonObject& object);

    bool operator==(const LocalItem&) const = default;
};

// A file or folder chosen on a remote.
struct RemoteItem {
    RemoteLocation location;
    bool isDir = false;

    bool operator==(const RemoteItem&) const = default;
};

} // namespace RcloneKit
