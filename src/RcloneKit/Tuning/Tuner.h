#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Tuning/TunePass.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "RcloneKit/Util/SecureRandom.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// One pass of the speed test for one kind of remote in one remote folder: a local scratch folder with a
// random piece, test files sent to a hidden test folder on the remote and fetched back, and both
// folders cleaned up whatever happens. Also the sweep of test folders earlier passes left behind.
namespace RcloneKit {

namespace TuneFiles {
class Ahead;
}

// Where a pass stands.
struct TunePhase {
    enum class Kind { files, single, streams, preparing, cleaning };
    Kind kind = Kind::preparing;
    // Files at once, whole MiB of the single file, or download streams.
    int value = 0;

    static TunePhase files(int n) { return {Kind::files, n}; }
    static TunePhase single(int mib) { return {Kind::single, mib}; }
    static TunePhase streams(int n) { return {Kind::streams, n}; }
    static TunePhase preparing() { return {Kind::preparing, 0}; }
    static TunePhase cleaning() { return {Kind::cleaning, 0}; }

    // The stage number shown for the phase in a pass of that kind.
    int stage(TuneBackend backend) const;
    bool operator==(const TunePhase&) const = default;
};

struct TuneProgress {
    TunePhase phase;
    double fraction = 0;
    // Bytes planned for the current try.
    qint64 planned = 0;
    // The outcome so far.
    TuneOutcome outcome;
    bool operator==(const TuneProgress&) const = default;
};

// Why a pass failed, with its sentence and journal cause word.
class TuneError final : public std::exception {
public:
    enum class Case { couldNotStart, rcloneFailed, noRoom, couldNotWrite, couldNotPrepare };

    static TuneError couldNotStart(QString text);
    static TuneError rcloneFailed(RcloneError error);
    static TuneError noRoom();
    static TuneError couldNotWrite();
    // The random source or a local file failed.
    static TuneError couldNotPrepare(QString text = {});

    Case kind() const { return m_case; }
    // The rclone failure of `rcloneFailed`.
    const std::optional<RcloneError>& rclone() const { return m_rclone; }
    // What the system said, for `couldNotStart` and `couldNotPrepare`; never shown on its own.
    const QString& text() const { return m_text; }
    QString sentence() const;
    // "could_not_start", "rclone_" and the rclone failure's word, "no_room", "could_not_write",
    // "could_not_prepare".
    QString word() const;
    const char* what() const noexcept override;

    bool operator==(const TuneError& other) const
    {
        return m_case == other.m_case && m_rclone == other.m_rclone && m_text == other.m_text;
    }

private:
    TuneError(Case c, std::optional<RcloneError> rclone, QString text);
    Case m_case;
    std::optional<RcloneError> m_rclone;
    QString m_text;
    QByteArray m_what;
};

class Tuner {
public:
    // What a pass reads from the machine, replaceable in tests.
    struct Hooks {
        // Free bytes of the volume holding a path; none when unknown.
        std::function<std::optional<qint64>(const QString&)> freeBytes;
        SecureRandom::Source random = &SecureRandom::fill;
        // The hard time limit of a try that should take so many seconds.
        std::function<int(double)> safetySeconds = &TuneRules::safetySeconds;
        // The time a leftover's age is measured against.
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Told the wall seconds of every rclone run of a pass, from its start to its end.
        std::function<void(double)> ranRclone;
        Hooks();
    };

    Tuner(RcloneService service, RemoteLocation location, TuneBackend backend, QString scratch,
          int topStep = std::numeric_limits<int>::max(), qint64 limitBytes = TuneRules::limitBytes(12),
          qint64 memoryBudget = TuneRules::memoryBudget(TuneRules::physicalMemory()),
          TuneSizes sizes = TuneSizes::standard(), Hooks hooks = Hooks());

    // ".ferrow-tune-": the test folder is this and eight lower-case hexadecimal digits.
    static const QString& folderPrefix();
    // A pass leaves its test folder alone for this long after its last change, so a folder another
    // computer is testing in right now is never swept away under it.
    static constexpr double youngHours = 6.0;
    // The name of a test folder exactly; nothing else is ever purged.
    static bool isTestFolderName(QStringView name);
    // Whether an rclone error text says the service asked to slow down (a full store does not).
    static bool mentionsRateLimit(const QString& text);
    // The user's option words without those that would make a try measure nothing or measure wrongly
    // (a dry run, a transfer or time cap, a cutoff) or hide what it is read by (verbosity, the log's
    // form and place, the statistics and their form).
    static QStringList withoutTryFlags(const QStringList& words);
    // Our environment without the variables of those flags, which rclone would read as the flags.
    static QProcessEnvironment tryEnvironment();
    // The command line that purges a remote folder; with `trash` false Google Drive's trash is skipped.
    static QStringList purgeArguments(const RemoteLocation& location, const RcloneService& service,
                                      bool trash);
    // Removes a test folder with everything in it; true when it is gone (or never was). A location whose
    // last component is no test folder's name is refused. Records "transfer.tune_left" when two runs
    // failed. Never fails; never reached by a caller's cancel.
    static QCoro::Task<bool> purge(RemoteLocation location, RcloneService service, TuneBackend backend,
                                   std::function<void(double)> ranRclone = {});

    // One pass. `progress` is called at every phase change and progress report. Throws TuneError or
    // CancellationError, after the clean-up.
    QCoro::Task<TuneOutcome> run(std::function<void(const TuneProgress&)> progress,
                                 CancelToken token = {}) const;
    // Purges the test folders earlier passes left in the location, one after another; folders changed in
    // the last `youngHours` stay. Never fails.
    QCoro::Task<void> sweepLeftovers() const;
    // Google Drive's chunk size flags for a try with this many files at once; none for other kinds.
    QStringList chunkFlags(int streams) const;

    const RemoteLocation& location() const { return m_location; }
    TuneBackend backend() const { return m_backend; }

private:
    struct Measure;
    using Relay = std::function<void(const TuneProgress&)>;

    QCoro::Task<TuneOutcome> measureAll(QString local, RemoteLocation remote, Relay relay,
                                        std::shared_ptr<TuneFiles::Ahead> ahead, CancelToken token) const;
    QCoro::Task<Measure> transfer(QString source, QString destination, SpeedJob job, QStringList extra,
                                  qint64 planned, int files, double expected, bool single,
                                  std::function<void(double)> onProgress, CancelToken token) const;
    static std::function<void(double)> live(TunePhase phase, qint64 planned, TuneOutcome outcome,
                                            Relay relay);
    std::optional<qint64> freeBytes() const;
    RemoteLocation testFolder(const QString& id) const;

    RcloneService m_service;
    RemoteLocation m_location;
    TuneBackend m_backend;
    QString m_scratch;
    int m_topStep;
    qint64 m_limitBytes;
    qint64 m_memoryBudget;
    TuneSizes m_sizes;
    Hooks m_hooks;
};

} // namespace RcloneKit
