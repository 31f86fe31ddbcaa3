#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Process/OneShot.h"
#include "RcloneKit/Process/ProcessResult.h"
#include "RcloneKit/Process/RunningProcess.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The outer time limit of a one-shot command, by its kind, so that a hung rclone never hangs its
// caller, and how a command that runs over it is stopped (interrupt, grace, terminate, kill).
struct RcloneLimits {
    // Answers rclone gives from its own configuration: "version", "config …", "listremotes".
    std::chrono::milliseconds quick{std::chrono::minutes(1)};
    // One change on a remote: "mkdir", "moveto", "deletefile", "rmdir".
    std::chrono::milliseconds change{std::chrono::minutes(10)};
    // Walks and copies whose length grows with the folder: "lsjson", "size", "lsf", "copyto", dry runs
    // and every other command.
    std::chrono::milliseconds walk{std::chrono::hours(1)};
    OneShotTimings stop;

    std::chrono::milliseconds of(const QString& verb) const;
};

// The one way Ferrow runs rclone: every command line with its global flags, the environment of every
// rclone child, one journal event per command and one mapping of a failed run to RcloneError. A
// plain value; copies are independent and any number of commands may run at once.
class RcloneService {
public:
    explicit RcloneService(RcloneSettings settings, RcloneLimits limits = RcloneLimits());

    const RcloneSettings& settings() const { return m_settings; }
    const RcloneLimits& limits() const { return m_limits; }

    // The 22 flags that select files.
    static const QSet<QString>& filterFlags();
    // The list without filter flags and their values.
    static QStringList withoutFilters(const QStringList& arguments);
    // The text rclone is given for a path or location, never read as a flag: a local path that starts
    // with "-" is given as "./…"; a remote whose name starts with "-" cannot be named on a command line
    // and is refused with RcloneError::failed.
    static QString operand(const QString& pathOrLocation);

    // The environment every rclone child gets: ours, PATH completed with the usual tool folders, and
    // RCLONE_CONFIG_PASS when a configuration password is set.
    QProcessEnvironment
    environment(const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;
    // The arguments of a one-shot command: the given ones, the global flags, the configuration and the
    // user's flags for the kind (without their filters when `exact`).
    QStringList commandLine(const QStringList& arguments, std::optional<JobPlan::Kind> kind,
                            bool exact) const;

    // Runs one rclone command to its end and returns its result when it exited with status 0; throws
    // RcloneError otherwise (cancelled when `token` was cancelled; the child is then left a minute to
    // finish). Records one "rclone.cmd" event.
    QCoro::Task<ProcessResult> run(QStringList arguments, std::optional<JobPlan::Kind> kind = std::nullopt,
                                   bool exact = false, CancelToken token = {}) const;

    // The one-shot commands of the engine.
    QCoro::Task<QList<Remote>> listRemotes(CancelToken token = {}) const;
    QCoro::Task<QString> version(CancelToken token = {}) const;
    QCoro::Task<QString> configFilePath(CancelToken token = {}) const;
    QCoro::Task<QList<RemoteEntry>> list(RemoteLocation location, CancelToken token = {}) const;
    // The bytes below a remote folder.
    QCoro::Task<qint64> folderSize(RemoteLocation location, CancelToken token = {}) const;
    QCoro::Task<void> makeFolder(RemoteLocation location, CancelToken token = {}) const;
    // A location without parent (a remote's root) is left alone.
    QCoro::Task<void> rename(RemoteLocation location, QString newName, CancelToken token = {}) const;
    QCoro::Task<void> deleteFile(RemoteLocation location, CancelToken token = {}) const;
    QCoro::Task<void> copyFile(QString localPath, RemoteLocation target, CancelToken token = {}) const;

    // The facts of every remote of the configuration, from "config dump" (the dump itself is never kept
    // or journaled: it holds tokens).
    QCoro::Task<QHash<QString, RemoteFacts>> configFacts(CancelToken token = {}) const;
    struct ConfigFactsAndClients {
        QHash<QString, RemoteFacts> facts;
        QHash<QString, DriveClient> clients;
    };
    // The facts and, from the same run, which client each Drive remote signs in with; `yours` is the
    // client ID of the user's own Google client.
    QCoro::Task<ConfigFactsAndClients> configFacts(std::optional<QString> yours,
                                                   CancelToken token = {}) const;

    // Whether a copy left behind by an editor or an older rclone lies beside the configuration file
    // ("rclone.conf.old", "rclone.conf2").
    static bool leftBehind(const QString& configPath);

    // --- Transfers ---

    // Names a folder upload never sends (lower case).
    static const QSet<QString>& refusedFileNames();
    // The rclone filter rule that leaves them out in every folder, in any letter case.
    static const QString& refusedNames();
    // The status of a leg that ended at its soft time limit on rclone 1.64.0 and newer (older rclone
    // exits 7 with a limit line: TimeLimit::reached tells both apart from a failure).
    static constexpr int softLimitStatus = 10;
    // "--max-duration <s>s --cutoff-mode soft".
    static QStringList softLimitFlags(int seconds);

    // The full command line of a transfer. Pure.
    QStringList arguments(const JobPlan& plan, const std::optional<QString>& filesFrom,
                          std::optional<int> softLimit) const;
    // Starts the transfer as a long-lived run; throws RcloneError (couldNotStart, or failed for an
    // operand that would be read as a flag). Records no event: the job records its own.
    QCoro::Task<std::unique_ptr<RunningProcess>> launch(JobPlan plan, std::optional<QString> filesFrom,
                                                        std::optional<int> softLimit,
                                                        RunningTimings timings = RunningTimings()) const;
    // How many of the listed files rclone finds at the plan's source, the ones it will not send
    // included.
    QCoro::Task<int> foundCount(JobPlan plan, QString filesFrom, CancelToken token = {}) const;
    // The names a finished copy that kept existing files left alone because something else was there.
    QCoro::Task<QStringList> clashes(JobPlan plan, std::optional<QString> filesFrom,
                                     CancelToken token = {}) const;
    // The objects of the "Skipped copy as --dry-run" lines of rclone's error output, once each.
    static QStringList clashNames(const QString& log);

private:
    // A plan's verb and operands (each passed through `fixOperand`), then which files it takes: its
    // files-from list, or for a whole-folder upload the filter that keeps refused names out.
    static QStringList verbAndFiles(const JobPlan& plan, const std::optional<QString>& filesFrom,
                                    QString (*fixOperand)(const QString&));
    QStringList userFlags(std::optional<JobPlan::Kind> kind, bool exact) const;
    QStringList globalFlags() const;

    RcloneSettings m_settings;
    RcloneLimits m_limits;
};

} // namespace RcloneKit
