#pragma once

#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Util/EnumWords.h"
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace RcloneKit {

// One planned rclone run. The engine core and the journal only read it.
struct JobPlan {
    enum class Kind { download, upload, delete_ };

    QUuid id;
    Kind kind = Kind::download;
    // Where the run reads: a remote location argument or a local path.
    QString source;
    // Where the run writes.
    QString destination;
    // The rclone verb and its operands ("copy", source, destination); every transfer line starts with them.
    QStringList arguments;
    // The names the run may send; absent when it copies whole folders.
    std::optional<QStringList> filesFrom;
    // The run records the files it copies.
    bool recordsFiles = false;
    // Files already at the destination are kept.
    bool keepsExisting = false;

    // The journal's fields: id, kind, files (-1 without a files-from list), src, dst, records, keeps, cmd.
    JournalFields fields() const;

    bool operator==(const JobPlan&) const = default;
};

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

} // namespace RcloneKit
