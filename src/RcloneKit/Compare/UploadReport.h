#pragma once

#include "RcloneKit/Compare/ChecksumTally.h"
#include "RcloneKit/Compare/FileTree.h"
#include "RcloneKit/Listing/FileKind.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Transfer/QuietOutcome.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/Transfer/UploadSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace RcloneKit {

// The plain-text report an upload leaves next to itself on the remote, with a copy on this computer:
// its name, a local name no earlier report has, the remote folders that receive it, and the whole
// text. Pure, apart from the existence tests of `freeName`.
struct UploadReport {
    // The start of every report file's name; the listing rules own it, since they sort reports apart.
    static const QString& filePrefix() { return uploadReportPrefix(); }
    // The most files the checksum problems name one by one.
    static constexpr int checksumListLimit = 50;

    // "!UPLOAD FINISHED REPORT 2025-03-01 1405.txt" for 1 March 2025 at 14:05 in `zone`.
    static QString fileName(const QDateTime& date, const QTimeZone& zone);
    // `fileName`, or with " 2", " 3" … " 999" before ".txt" while a file of that name is in `folder`.
    static QString freeName(const QDateTime& date, const QString& folder, const QTimeZone& zone);
    // The remote folder of every top folder under the name it has now, when a pass got through and
    // the upload has folders; else the destination alone.
    static QList<RemoteLocation> homes(const UploadSpec& spec, const UploadSummary& summary,
                                       const QList<Landing>& landings);

    struct Facts {
        UploadSpec spec;
        UploadSummary summary;
        std::optional<QDateTime> scheduledFor;
        QDateTime started;
        QDateTime finished;
        QuietOutcome quiet = QuietOutcome::notChecked();
        std::optional<ChecksumTally> checksum;
        // The planned files with their check results; none when there is no such list.
        std::optional<QList<FileTree::Leaf>> files;
        // How the task was picked up again, in the caller's words.
        std::optional<QString> pickedUp;
        QList<Landing> landings;
    };
    // The whole report, every line ended.
    static QString text(const Facts& facts, const QTimeZone& zone);
};

} // namespace RcloneKit
