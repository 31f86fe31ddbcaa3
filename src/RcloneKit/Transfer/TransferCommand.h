#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Process/RunningProcess.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The rclone command lines of a planned transfer and the commands that look at one before or after
// it runs. The service is taken by value by the commands that run, so they outlive the caller's copy.
namespace RcloneKit::TransferCommand {

// Names a folder upload never sends (lower case).
const QSet<QString>& refusedFileNames();
// Whether a file's name, as the file system gives its bytes, is one of them in any letter case.
bool isRefusedFileName(const char* name, std::size_t length);
// The rclone filter rule that leaves them out in every folder, in any letter case.
const QString& refusedNames();
// The status of a leg that ended at its soft time limit on rclone 1.64.0 and newer (older rclone
// exits 7 with a limit line: TimeLimit::reached tells both apart from a failure).
inline constexpr int softLimitStatus = 10;
// "--max-duration <s>s --cutoff-mode soft".
QStringList softLimitFlags(int seconds);

// The user's flags a plan's runs get: downloads and uploads their own, deletions the common ones.
FlagSet flagSet(JobPlan::Kind kind);

// The full command line of a transfer. Pure.
QStringList arguments(const RcloneService& service, const JobPlan& plan,
                      const std::optional<QString>& filesFrom, std::optional<int> softLimit);
// What a transfer's job reads of one line of rclone's log: nothing for the lines it passes over (at
// DEBUG rclone writes several lines per file, and of those the job reads only the retry notes). Safe
// on any thread: the run's error lines are read where its pipe is read.
std::optional<LogLine> readLine(const QString& text);
// `readLine` as a run's reader of its error lines: a `LogLine`, or null.
std::shared_ptr<const void> readOnPipe(const QString& text);
// Starts the transfer as a long-lived run, its log lines read by `readOnPipe`; throws RcloneError
// (couldNotStart, or failed for an operand that would be read as a flag). Records no event: the job records
// its own.
QCoro::Task<std::unique_ptr<RunningProcess>> launch(RcloneService service, JobPlan plan,
                                                    std::optional<QString> filesFrom,
                                                    std::optional<int> softLimit,
                                                    RunningTimings timings = RunningTimings());
// The listed files rclone finds at the plan's source, the ones it will not send included, as rclone
// names them.
QCoro::Task<QSet<QString>> found(RcloneService service, JobPlan plan, QString filesFrom,
                                 CancelToken token = {});
// The names a finished copy that kept existing files left alone because a different file is there.
QCoro::Task<QStringList> clashes(RcloneService service, JobPlan plan, std::optional<QString> filesFrom,
                                 CancelToken token = {});
// The objects of the "Skipped copy as --dry-run" lines of rclone's error output, once each.
QStringList clashNames(const QString& log);

} // namespace RcloneKit::TransferCommand
