#pragma once

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneCause.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Process/RunningProcess.h"
#include "RcloneKit/Transfer/DiskRoom.h"
#include "RcloneKit/Transfer/FileLedger.h"
#include "RcloneKit/Transfer/HalfWritten.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/LimitWait.h"
#include "RcloneKit/Transfer/NetWait.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "RcloneKit/Transfer/ProgressWatch.h"
#include "RcloneKit/Transfer/TransferFiles.h"
#include "RcloneKit/Tuning/LiveSetup.h"
#include "RcloneKit/Tuning/SpeedPlan.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// One queued rclone run of one plan: a download, an upload or a deletion. It launches rclone, reads
// every statistics and log line, keeps the figures, files, ledger and problem lines the views read,
// watches for stalls, stuck connections and a filling disk, and ends done, warning, failed or stopped
// with the sentence a user reads. Lives on the main thread; `changed()` tells observers that any of
// its public state moved. The job must outlive a run it was given (the queue awaits it); its side
// tasks (the 15 s tick, the planned-files listing, the disk looks) are its own and end with it.
class TransferJob final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferJob)

public:
    using Instant = ContinuousClock::Instant;

    struct State {
        enum class Case { queued, running, done, stopped, warning, failed };
        Case is = Case::queued;
        // The sentence of a warning or a failure.
        QString text;

        static State queued() { return {Case::queued, {}}; }
        static State running() { return {Case::running, {}}; }
        static State done() { return {Case::done, {}}; }
        static State stopped() { return {Case::stopped, {}}; }
        static State warning(QString sentence) { return {Case::warning, std::move(sentence)}; }
        static State failed(QString sentence) { return {Case::failed, std::move(sentence)}; }

        bool isActive() const { return is == Case::queued || is == Case::running; }
        bool isFinished() const { return !isActive(); }
        // "done", "stopped", "warning", "failed", or "unfinished" while active.
        QString word() const;
        bool operator==(const State&) const = default;
    };

    enum class Hold { dailyLimit, connection };
    // How a connection hold answers: the job waits again, or gives up having reached the far end
    // once (the 24-hour sentence), or never having reached it (rclone's own failure).
    enum class LossAnswer { held, lostConnection, neverReached };

    // The service and speed plan of a job's next leg.
    struct NextLeg {
        RcloneService service;
        std::optional<SpeedPlan> plan;
    };

    // The clocks a job reads; the system's when absent. Tests pass a ManualClock for both.
    struct Clocks {
        const WallClock* wall = nullptr;
        ContinuousClock* continuous = nullptr;
    };

    // What the queue wires; every default is the one a lone job needs.
    struct Hooks {
        // Each increase of the bytes moved by the current run; never 0 or less.
        std::function<void(qint64)> onBytes;
        // Every error line that mentions a rate limit.
        std::function<void()> onLimitMessage;
        // A failed run caused by a sign-in problem.
        std::function<void(const RcloneCause&)> onSignInFailure;
        // Reads the disk that holds a path. Runs on the job's own small pool, never the main thread;
        // an answer later than `diskPatience` counts as none.
        std::function<std::optional<DiskRoom::Disk>(const QString&)> readDisk = &DiskRoom::disk;
        // Bytes other running downloads will still write on that disk.
        std::function<qint64(const DiskRoom::Disk&)> roomAhead;
        // Another job of the queue, not a deletion, is running at the moment.
        std::function<bool()> othersRunning;
        // When to try again after the daily limit: tries so far, first hit, now.
        std::function<std::optional<Instant>(int, Instant, Instant)> nextTryAfterLimit =
            [](int tries, Instant since, Instant now) {
                return LimitWait::next(tries, since, now, std::nullopt);
            };
        // When to try again after a lost connection: tries, start of the trouble, now, far end reached.
        std::function<std::optional<Instant>(int, Instant, Instant, bool)> nextTryAfterLoss = &NetWait::next;
        // The service and speed plan of the next leg; without it the same service at the tuner's number.
        std::function<NextLeg()> nextLeg;
        // rclone began a file the job had not seen before: the names a cut-off run may leave half
        // written changed.
        std::function<void()> onInFlight;
        // A job waiting to try again was stopped, and its cut run may have left files: true when a
        // run of the job will follow that only takes them away (`run` after `begin`), as after any
        // stop; without it, or when it gives false, the job ends stopped at once.
        std::function<bool()> onStopWhileHeld;
    };

    // Lines and events a job keeps before it drops the oldest, and what reaches the journal.
    static constexpr int problemsKept = 200;
    static constexpr int problemsJournaled = 25;
    static constexpr int fileEventsJournaled = 50;
    // From this many records of files, a job that goes frees them on a worker thread.
    static constexpr qsizetype manyFiles = 1000;
    static constexpr std::chrono::seconds tick{15};
    static constexpr std::chrono::seconds progressEvery{10};
    static constexpr std::chrono::seconds roomLookEvery{2};
    static constexpr std::chrono::seconds diskPatience{10};

    explicit TransferJob(JobPlan plan, QObject* parent = nullptr);
    TransferJob(JobPlan plan, Clocks clocks, QObject* parent = nullptr);
    ~TransferJob() override;

    // What a job for pictures shows; it never runs.
    struct Sample {
        State state = State::queued();
        TransferStats stats;
        QStringList problems;
        // It started this long before now; a finished one finished now.
        qint64 seconds = 0;
        std::optional<qint64> stalledMinutes;
        std::optional<QList<PlannedFile>> planned;
        QStringList copied;
        // A hold sets its reason only with a time to try again.
        std::optional<Instant> holdUntil;
        std::optional<Hold> hold;
        bool networkDown = false;
        int crashResumes = 0;
        FileLedger ledger;
    };
    static std::shared_ptr<TransferJob> sample(JobPlan plan, const Sample& values, Clocks clocks);
    static std::shared_ptr<TransferJob> sample(JobPlan plan, const Sample& values);

    // --- Lifecycle
    // Queued to running; `startedAt` is set the first time. Nothing in any other state.
    void begin();
    // One run from launch to its end decision. Returns when it has ended, whatever the outcome; never
    // throws. Does nothing unless the job is running.
    QCoro::Task<void> run(RcloneService service);
    // Stops a queued or running job; nothing once finished.
    void stop();
    // Ends a hold early.
    void tryNow(Instant at);
    // A job cut off by a second unexpected end of the program.
    void cutOffAgain();
    // Names an earlier, cut-off run of this plan began and may have left half written, changed at or
    // after `since`: they count as the job's own, and a run that may leave them so sends them first.
    void carry(const QStringList& names, const QDateTime& since);
    // The files this job's runs began and never landed, the carried ones included: the only ones it
    // may replace or delete unasked as its own half-written files.
    QStringList ownHalfNames() const;
    // The same names, each with what tells the file its run left from one written there since: when
    // the job's runs began, when the run that last wrote under the name lost the connection or ended,
    // and the file as a removal found it. Only a file that is still that one is the job's own.
    HalfWritten::LeftByName ownHalfLeft() const;
    // The files on the remote an ended upload's own half-written files stayed under, its removal of
    // them having failed: for certain, or maybe when the remote could not be looked at.
    struct HalfLeft {
        QStringList names;
        bool sure = false;
        bool operator==(const HalfLeft&) const = default;
    };
    const HalfLeft& halfLeft() const { return m_halfLeft; }
    // The same names with what the job knows of each file it left, as `ownHalfLeft` tells it.
    HalfWritten::LeftByName leftBehind() const;
    // A later removal took these away after all: the job no longer names them.
    void takenAway(const QStringList& names);
    // When the earliest run that may have left one of them half written began; none before a start.
    std::optional<QDateTime> halfSince() const;
    // Returns once the job is finished.
    QCoro::Task<void> waitUntilFinished();

    // Ends the run with its state and sentence and writes the end event. `status` is rclone's exit
    // status, -1 when none is known.
    void conclude(int status, bool stopped);
    // 0 is a good end; 6 is one when no problem line was kept and some files were left out.
    bool endedWell(int status) const;

    // --- Holds (called by the run once rclone has exited badly; public for the job's own tests)
    // True when the job went back to the queue until its next try after the daily limit.
    bool holdForDailyLimit(Instant now);
    LossAnswer holdForConnection(Instant now);
    // Carries a held run's figures into the job, so the next run starts from zero and counts the
    // files already sent as earlier ones.
    void carryOver();

    // --- What the views, upload tasks and web control read
    const JobPlan& plan() const { return m_plan; }
    const QUuid& id() const { return m_plan.id; }
    const State& state() const { return m_state; }
    const TransferStats& stats() const { return m_stats; }
    const QStringList& problems() const { return m_problems; }
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    const std::optional<QDateTime>& finishedAt() const { return m_finishedAt; }
    const QStringList& copiedFiles() const { return m_copiedFiles; }
    const FileLedger& ledger() const { return m_ledger; }
    const std::optional<QList<PlannedFile>>& planned() const { return m_planned; }
    const QList<LeftOut>& leftOut() const { return m_leftOut; }
    std::optional<qint64> found() const { return m_found; }
    // The listed names rclone did not find at the source, in the list's order.
    const QStringList& missing() const { return m_missing; }
    int kept() const { return m_kept; }
    bool belongsToUpload() const { return m_belongsToUpload; }
    int crashResumes() const { return m_crashResumes; }
    std::optional<qint64> stalledMinutes() const { return m_stalledMinutes; }
    bool googleSaidStop() const { return m_googleSaidStop; }
    std::optional<Instant> holdUntil() const { return m_holdUntil; }
    std::optional<Hold> holdReason() const { return m_holdReason; }
    bool networkDown() const { return m_networkDown; }
    const std::optional<DiskRoom::Shortfall>& noRoom() const { return m_noRoom; }
    const std::optional<QString>& lastNotice() const { return m_lastNotice; }
    const std::optional<RcloneCause>& signInCause() const { return m_signInCause; }
    const std::optional<RcloneCause>& lastCause() const { return m_lastCause; }
    bool sawDailyLimit() const { return m_sawDailyLimit; }
    bool sawConnectionLoss() const { return m_sawConnectionLoss; }
    std::optional<Instant> lossSeenAt() const { return m_lossSeenAt; }
    // rclone said the connection was lost and nothing has moved since: rclone is trying again.
    bool connectionLost() const { return m_state.is == State::Case::running && m_lossSeenAt.has_value(); }
    // rclone's last `quietReports` statistics lines moved no byte: its speed, an average, only fades
    // while nothing moves (a connection lost before rclone says so, a server that stopped answering).
    static constexpr int quietReports = 6;
    bool standsStill() const { return m_state.is == State::Case::running && m_quietLines >= quietReports; }
    // The bytes of the statistics that went to tries rclone threw away: a file that starts again
    // counts its bytes from zero in rclone's sums as well as its earlier ones, and rclone adds its
    // size to the total once more.
    qint64 bytesThrownAway() const { return m_thrownAway; }
    // The most bytes the statistics were seen to have to send since they last started from zero, less
    // those thrown away: rclone's own total leaves out a file it gave up on while it tries again.
    qint64 bytesToSend() const { return m_mostToSend; }
    bool stuckAfterLoss() const { return m_stuckAfterLoss; }
    int replaced() const { return m_replaced; }
    bool notChecked() const { return m_notChecked; }
    const std::optional<QString>& diskVolume() const { return m_diskVolume; }
    const std::optional<SpeedPlan>& ranWith() const { return m_ranWith; }
    int legCount() const { return m_legCount; }
    std::optional<Instant> limitSince() const { return m_limitSince; }
    int limitTries() const { return m_limitTries; }
    std::optional<Instant> lossSince() const { return m_lossSince; }
    int lossTries() const { return m_lossTries; }
    bool reachedFarEnd() const { return m_reachedFarEnd; }
    qint64 earlierTransfers() const { return m_earlierTransfers; }
    qint64 earlierBytes() const { return m_earlierBytes; }
    // Why the current leg runs its files at once: "first", "up", "down" or "hold".
    const QString& legWhy() const { return m_legWhy; }
    bool legLimited() const { return m_legLimited; }
    bool noMoreLimits() const { return m_noMoreLimits; }
    std::optional<int> liveNumber() const { return m_liveNumber; }
    const LiveTune::Course& course() const { return m_course; }
    bool wroteLearned() const { return m_wroteLearned; }
    int fileLines() const { return m_fileLines; }
    // The pid of the current rclone, 0 without one.
    qint64 processId() const;

    bool isActive() const { return m_state.isActive(); }
    bool waitsToTryAgain() const { return m_state.is == State::Case::queued && m_holdUntil.has_value(); }
    // Files found already in place and not sent; never below 0.
    qint64 alreadyThere() const;
    // From the start to the end, or to now while not finished; none before the start.
    std::optional<double> elapsed() const;
    TransferFiles files() const;
    // Where each planned name first stands, made once per plan.
    const TransferFiles::PlannedIndex& plannedIndex() const;
    // The same, to be read on another thread while the job goes on.
    std::shared_ptr<const TransferFiles::PlannedIndex> sharedPlannedIndex() const;
    // The index when it was made already (as a listed plan's is, off the main thread); none otherwise.
    std::shared_ptr<const TransferFiles::PlannedIndex> plannedIndexIfMade() const { return m_plannedIndex; }

    // --- What the queue sets
    Hooks hooks;
    std::optional<SpeedPlan> speed;
    // Live tuning of the files at once between legs; none runs a run as one leg.
    std::optional<LiveSetup> live;
    // Why live tuning is off for this job, for the start event.
    std::optional<QString> liveOff;
    // Seconds after the first connection failure without new bytes after which rclone is stopped.
    double stuckAfter = 600;
    void setKept(int kept);
    void setBelongsToUpload(bool belongs);
    // The destination folder was made a moment ago for this upload and nothing has written into it:
    // what stood there before the first run is known without listing it.
    void setStartsIntoEmptyFolder(bool empty) { m_startsEmpty = empty; }
    void setCrashResumes(int resumes);
    void setNetworkDown(bool down);
    // The queue moves a connection hold when the network comes back.
    void setHoldUntil(std::optional<Instant> until) { update(m_holdUntil, until); }
    bool triedNow() const { return m_triedNow; }

    // --- Reading rclone's output (called by the run; public for the job's own tests)
    // One output line of rclone: statistics or a log line.
    void read(const QString& text);
    // The same, with `line` what `TransferCommand::readLine` read of `text` where the pipe was read.
    void read(const QString& text, std::optional<LogLine> line);
    void seeStats(const TransferStats& raw);
    void note(const LogLine& line);
    void lookForStall(Instant now);
    void lookForRoom(Instant now);
    static QString stallWords(qint64 minutes, const std::optional<QString>& remote, bool googleSaidStop);
    // A leg's raw statistics folded over the finished legs of the run.
    static TransferStats folded(const TransferStats& line, const TransferStats& after);
    // "Not enough space on …" or "… is almost full …": why a download was stopped.
    static QString stoppedNoRoom(const DiskRoom::Shortfall& shortfall);

signals:
    void changed();

private:
    template <typename T> void update(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    QDateTime wallNow() const;
    Instant now() const;
    // What tells the file a run of the job left under `name` from one written there since.
    HalfWritten::LeftBehind halfRecord(const QString& name, const QDateTime& since) const;
    void setState(State state);
    void finish(State state);
    QString kindWord() const;
    bool isInSource(const LeftOut& item) const;
    // Every file name the job's sentences may hold: left out, chosen and missing, named by a problem.
    QStringList namesTold() const;
    void noteObject(const LogLine& line);
    std::optional<qint64> plannedSize(const QString& name);

    // Journal events of a job.
    // `reason` is the end's words for the journal when the state's own text names files.
    void journalEnd(int status, bool stopped, const std::exception_ptr& thrown,
                    const std::optional<QString>& reason = std::nullopt);
    void noteNoRoom(const DiskRoom::Shortfall& shortfall, bool running);
    void journal(const LedgerEvent& event);
    // A file of the plan arrived whole: the ledger, the copied names and the journal hear of it.
    void noteLanded(const QString& name, std::optional<qint64> size);
    void logSpeedAtStart();
    void logSpeed(const SpeedPlan& plan, std::optional<int> was, std::optional<int> chunkWas, SpeedWhy why,
                  int leg, const std::optional<LiveTune::Window>& window);
    void logLeg(const std::optional<LiveTune::Window>& window, int step);
    void write(const SpeedRecord& record);
    void writeAtEnd();

    // Legs.
    std::optional<int> legLimit() const;
    // Counts the leg and launches rclone for it; throws as the launch does.
    QCoro::Task<void> startLeg(RcloneService service);
    // Before rclone wrote under temporary names, a run cut off mid-file left the file truncated under
    // its real name, where the next run of a job that keeps existing files would keep it. The files
    // of the job's earlier runs that never landed and that this job wrote are sent first, replacing
    // what is there, by a run of their own within this one.
    QCoro::Task<QStringList> halfWrittenToResend(RcloneService service);
    QCoro::Task<void> startResend(RcloneService service, QStringList names);
    // Below 1.63, a download or upload that ends leaves no truncated file of its own under a real
    // name, here or on the remote: the next keeping copy would keep it as the user's, and a stopped
    // upload would leave a file that looks sent.
    QCoro::Task<void> removeOwnHalfFiles(RcloneService service);
    // Before 1.63 an interrupt ends rclone at once, and a file it began after its last statistics line
    // is in no line the job read, whether rclone wrote all of it or part. The planned files as the
    // destination had them before the job's first run tell such a file from one that was there.
    QCoro::Task<void> lookBeforeRun(RcloneService service);
    // Of the planned files a stopped or failed upload never saw moving, the ones this job wrote (not at
    // the destination as they were before its first run): one that is as its source is landed (rclone
    // sets a file's time back to the source's once it is whole); one changed since the run began that
    // is not is half written, and goes as the job's other half files do.
    QCoro::Task<void> settleUnseen(RcloneService service);
    // Of the own half names a stopped or failed upload did not remove, the ones that are whole on
    // the remote: rclone finished them (and set their time back to the source's) but was ended before
    // it said so. They landed.
    QCoro::Task<void> landedUnsaid(RcloneService service, QStringList names, QStringList removed,
                                   CancelToken token);
    // From 1.65, the partial files with the job's own suffix that a killed run left: cleared before a
    // restored job's first run and as a job ends that had a run killed.
    QCoro::Task<void> removePartialFiles(RcloneService service);
    // Measures the finished leg, chooses the next one's files at once and gives its service; none
    // ends the run.
    std::optional<RcloneService> endLeg(const RcloneService& service);
    void closeLegs();
    int stepNow() const { return speed ? speed->filesAtOnce : 1; }

    // Side tasks.
    QCoro::Task<void> stallTick(CancelToken token);
    // Sets `ready` once the plan is listed, whether or not the job is still there.
    QCoro::Task<void> listPlanned(std::shared_ptr<AsyncEvent> ready);
    QCoro::Task<void> roomLook(QString path);
    QCoro::Task<std::optional<DiskRoom::Disk>> readDiskOffMain(QString path);
    void clean();
    void dropFilesOffMain();

    JobPlan m_plan;
    const WallClock* m_wall;
    ContinuousClock* m_clock;

    State m_state;
    TransferStats m_stats;
    QStringList m_problems;
    std::optional<QDateTime> m_startedAt;
    std::optional<QDateTime> m_finishedAt;
    QStringList m_copiedFiles;
    FileLedger m_ledger;
    QStringList m_carried;
    // The planned files at the destination before the job's first run; none when not looked at.
    std::optional<HalfWritten::FactsByName> m_beforeRun;
    HalfLeft m_halfLeft;
    // The files of `m_halfLeft` as the removal found them.
    HalfWritten::FactsByName m_halfLeftAs;
    // When rclone's last run ended, or lost the connection it never got back: nothing it wrote is
    // later than that.
    std::optional<QDateTime> m_runEndedAt;
    // The names the run going now was seen writing and has not landed, and for each name an ended
    // run left so, that run's `m_runEndedAt`.
    QSet<QString> m_writtenThisRun;
    QHash<QString, QDateTime> m_writtenUntil;
    std::optional<QDateTime> m_carriedSince;
    // When the carried names were taken over: their cut-off run wrote nothing later.
    std::optional<QDateTime> m_carriedUntil;
    std::optional<QList<PlannedFile>> m_planned;
    // Made of `m_planned` off the main thread as the plan is listed; made on first use for a plan set
    // otherwise (a sample).
    mutable std::shared_ptr<const TransferFiles::PlannedIndex> m_plannedIndex;
    QList<LeftOut> m_leftOut;
    QSet<QString> m_leftOutNames;
    // The files rclone's problem and notice lines were about, so that the journal can keep them out
    // of a sentence made of those lines' words when rclone named them there too.
    QStringList m_namedObjects;
    std::optional<qint64> m_found;
    QStringList m_missing;
    int m_kept = 0;
    bool m_belongsToUpload = false;
    bool m_startsEmpty = false;
    int m_crashResumes = 0;
    std::optional<qint64> m_stalledMinutes;
    bool m_googleSaidStop = false;
    std::optional<Instant> m_holdUntil;
    std::optional<Hold> m_holdReason;
    int m_limitTries = 0;
    std::optional<Instant> m_limitSince;
    qint64 m_earlierTransfers = 0;
    qint64 m_earlierBytes = 0;
    std::optional<Instant> m_lossSince;
    int m_lossTries = 0;
    bool m_reachedFarEnd = false;
    bool m_networkDown = false;

    int m_fileLines = 0;
    int m_resendLines = 0;
    bool m_triedNow = false;
    bool m_sawDailyLimit = false;
    bool m_sawConnectionLoss = false;
    std::optional<Instant> m_lossSeenAt;
    // The same moment by the wall clock, which the remote's file times are read against.
    QDateTime m_lossSeenWall;
    // The fewest bytes rclone has reported since the loss. Its first figures after the loss still
    // count what was read before it, so only bytes beyond these show the connection back.
    std::optional<qint64> m_bytesSinceLoss;
    // What the leg running now was started with: the user's options a failure may come from.
    RcloneSettings m_legSettings;
    bool m_stuckAfterLoss = false;
    bool m_stopAsked = false;
    qsizetype m_problemsBefore = 0;
    std::optional<RcloneCause> m_signInCause;
    std::optional<RcloneCause> m_lastCause;
    qint64 m_countedBytes = 0;
    // The bytes of the files landed since the statistics last started from zero, and of those the
    // bytes that belong to no file that landed or is on the way.
    qint64 m_landedSinceCarry = 0;
    qint64 m_thrownAway = 0;
    qint64 m_mostToSend = 0;
    // Statistics lines in a row that moved no byte.
    int m_quietLines = 0;
    std::unique_ptr<RunningProcess> m_process;
    std::optional<QString> m_listFile;
    std::optional<QString> m_lastNotice;
    int m_replaced = 0;
    bool m_notChecked = false;
    std::optional<CancelToken> m_counting;
    AsyncEvent m_finished;
    ProgressWatch m_watch;
    std::optional<Instant> m_lastProgressLog;
    std::optional<QString> m_diskVolume;
    std::optional<DiskRoom::Shortfall> m_noRoom;
    std::optional<Instant> m_lastRoomLook;
    bool m_lookingForRoom = false;
    std::optional<SpeedPlan> m_ranWith;
    int m_legCount = 0;
    TransferStats m_legOffset;
    TransferStats m_lastReport;
    std::optional<int> m_liveNumber;
    LiveTune::Course m_course;
    std::unique_ptr<LiveSampler> m_sampler;
    QString m_legWhy = QStringLiteral("first");
    bool m_legLimited = false;
    // rclone said the leg's time limit ran out; 1.60.1 exits 7 after it instead of 10.
    bool m_sawLimitText = false;
    QList<LogLine> m_setAside;
    bool m_noMoreLimits = false;
    qint64 m_lostAtLegStart = 0;
    // The run in progress sends again the files an earlier run left half written.
    bool m_resending = false;
    std::optional<QString> m_resendList;
    bool m_wroteLearned = false;
    bool m_endedBySignal = false;
    int m_signal = 0;
    // A run of this job was killed by a signal: rclone had no time to clear its partial files.
    bool m_killedOnce = false;

    // Cancelled when the job goes: every side task hears it.
    CancelToken m_alive;
    std::optional<QCoro::Task<void>> m_planning;
    std::shared_ptr<AsyncEvent> m_planReady;
    // The look before the first run; a stop cancels it.
    std::optional<CancelToken> m_lookingBefore;
    std::optional<QCoro::Task<void>> m_looking;
};

inline std::span<const EnumWord<TransferJob::Hold>> enumWords(TransferJob::Hold)
{
    using enum TransferJob::Hold;
    static constexpr EnumWord<TransferJob::Hold> words[] = {{dailyLimit, "daily_limit"},
                                                            {connection, "connection"}};
    return words;
}

} // namespace RcloneKit
