#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Process/OneShot.h"
#include "RcloneKit/Process/ProcessResult.h"
#include "RcloneKit/Process/RunningProcess.h"

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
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

// Which of the user's flag lists a command gets besides the ones for every run; `none` gives it none
// of them, for runs whose output must never carry what a user's flag adds (a dump of the headers
// prints the token).
enum class FlagSet { common, download, upload, none };

// How one command runs: the user's flags it gets, whether their file filters are left out (the
// command names its files itself), and the token that cancels it. Give run() a named value: g++ 12
// destroys a braced temporary inside a co_await expression twice.
struct RunOptions {
    FlagSet flags = FlagSet::common;
    bool exact = false;
    CancelToken token;
    // Present: standard output goes to it piece by piece while rclone runs, and not into the result.
    std::function<void(QByteArray)> output;
    // Present: the environment the child's is made from instead of ours (see environment()).
    std::optional<QProcessEnvironment> base;
    // A cancelled run is let finish for a minute (a change half made is worse than a late one);
    // false interrupts it at once, for a run that only reads or whose loser must be gone before the
    // next begins.
    bool letFinish = true;
};

// The one way Ferrow runs rclone: every command line with its global flags, the environment of every
// rclone child, one journal event per command and one mapping of a failed run to RcloneError. A
// plain value; copies are independent and any number of commands may run at once. The verbs live with
// their subsystems (RemoteCommands, ListingCommands, TransferCommand) and run through it.
class RcloneService {
public:
    explicit RcloneService(RcloneSettings settings, RcloneLimits limits = RcloneLimits());

    const RcloneSettings& settings() const { return m_settings; }
    const RcloneLimits& limits() const { return m_limits; }

    // The 22 flags that select files.
    static const QSet<QString>& filterFlags();
    // The list without filter flags and their values.
    static QStringList withoutFilters(const QStringList& arguments);
    // rclone takes every flag from an RCLONE_<FLAG> variable too, so RCLONE_SIZE_ONLY=true in our
    // environment would fake a check's proof, or hide a differing kept file from the question about
    // files already there, as "--size-only" would. The names of the variables of the flags that
    // change what a comparison proves or how it reads a pair, that send a check's answer elsewhere,
    // and of every file filter and "--max-depth" (a filter the user meant is on the command line).
    static const QSet<QString>& comparisonVariables();
    // The environment without those variables.
    static QProcessEnvironment withoutComparisonVariables(QProcessEnvironment environment);
    // The text rclone is given for a path or location, never read as a flag: a local path that starts
    // with "-" is given as "./…"; a remote whose name starts with "-" cannot be named on a command line
    // and is refused with RcloneError::failed.
    static QString operand(const QString& pathOrLocation);
    // The same fix for a local path, never refusing: a remote-form argument is left as it is.
    static QString localOperand(const QString& argument);

    // The environment every rclone child gets: ours, PATH completed with the usual tool folders, and
    // RCLONE_CONFIG_PASS when a configuration password is set.
    QProcessEnvironment
    environment(const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;
    // "--ask-password=false", the JSON log and the configuration file.
    QStringList globalFlags() const;
    // The user's flags for every run and for the set (without their filters when `exact`).
    QStringList userFlags(FlagSet flags, bool exact) const;
    // The arguments of a one-shot command: the given ones, the global flags, the configuration and the
    // user's flags of the options.
    QStringList commandLine(const QStringList& arguments, const RunOptions& options = {}) const;

    // Runs one rclone command to its end and returns its result when it exited with status 0; throws
    // RcloneError otherwise (cancelled when the token was cancelled; the child is then left a minute
    // to finish unless the options say otherwise). Records one "rclone.cmd" event.
    QCoro::Task<ProcessResult> run(QStringList arguments, RunOptions options = {}) const;

    // Starts rclone with exactly these arguments as a long-lived run, its environment made from
    // `base` when given, else from ours, its error lines read by `reader` when given; throws RcloneError
    // (couldNotStart). Records no event: the caller records its own.
    QCoro::Task<std::unique_ptr<RunningProcess>>
    launch(QStringList arguments, RunningTimings timings = RunningTimings(),
           std::optional<QProcessEnvironment> base = std::nullopt, ErrorLineReader reader = nullptr) const;

private:
    RcloneSettings m_settings;
    RcloneLimits m_limits;
};

} // namespace RcloneKit
