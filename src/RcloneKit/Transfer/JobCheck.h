#pragma once

#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QStringList>
#include <optional>

// After a run limited by a files-from list: names rclone never found, and deletions beyond the list.
namespace RcloneKit::JobCheck {

// The listed names rclone did not find (copies: by the found count; deletions: by rclone's count of
// deletions); 0 for a run without a list or without the figure to judge by.
qint64 missingFiles(const JobPlan& plan, const std::optional<TransferStats>& stats,
                    std::optional<qint64> found);
// The sentence of a copy whose chosen files were not all found, so not all sent: how many of how many,
// and the names rclone did not find (the first few, each control character shown by its picture).
QString missedSentence(const QStringList& listed, qint64 missing, const QStringList& names);
// For a limited deletion, how many more files rclone deleted than were listed.
qint64 extraDeletes(const JobPlan& plan, const std::optional<TransferStats>& stats);

} // namespace RcloneKit::JobCheck
