#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/DiskRoom.h"
#include "RcloneKit/Transfer/HalfWritten.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/RunningJobsStore.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Tuning/SpeedPlan.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace RcloneKit {

// The one list of transfer jobs: starts queued jobs within the limit of transfers at once, lets jobs
// of one kind on one account take turns, wakes jobs whose hold has ended, follows the network, files
// the remote places that changed and keeps its history of finished jobs short. Main thread only; it
// never runs rclone itself, each job does with the service the queue hands it.
class TransferQueue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferQueue)

public:
    using Instant = ContinuousClock::Instant;
    using Job = std::shared_ptr<TransferJob>;

    struct Places {
        int count = 0;
        QList<RemoteLocation> places;
    };

    // Finished jobs kept, and entries of changed places kept.
    static constexpr int finishedKept = 50;
    static constexpr int placesKept = 100;

    explicit TransferQueue(TransferJob::Clocks clocks = {}, QObject* parent = nullptr);
    ~TransferQueue() override;

    // --- Hooks the root model sets once
    std::function<std::optional<RcloneService>()> serviceProvider;
    // The service and speed plan of a job's run or next leg; the base service without a plan by default.
    std::function<TransferJob::NextLeg(const TransferJob&, const RcloneService&)> jobService;
    // Live tuning for a job about to start its first leg, and why it is off when there is none.
    std::function<std::optional<LiveSetup>(const TransferJob&)> liveSetup;
    std::function<std::optional<QString>(const TransferJob&)> liveOff;
    std::function<std::optional<QString>(const TransferJob&)> accountOf;
    std::function<void(const Job&)> onQueued;
    std::function<void()> onActivityChange;
    std::function<void(const TransferJob&, qint64)> onUploadedBytes;
    std::function<void(const TransferJob&)> onUploadLimit;
    std::function<void(const TransferJob&, qint64)> onDownloadedBytes;
    std::function<void(const TransferJob&)> onTransferStart;
    std::function<void(const TransferJob&, const RcloneCause&)> onSignInFailure;
    std::function<void(const TransferJob&)> onLimitHold;
    // An upload's next try after the daily limit (tries, first hit, now); LimitWait::next without a
    // back-under time by default.
    std::function<std::optional<Instant>(const TransferJob&, int, Instant, Instant)> nextTry;
    // When set, jobs made afterwards time their connection holds with it.
    std::function<std::optional<Instant>(int, Instant, Instant, bool)> nextTryAfterLoss;
    std::optional<double> stuckAfterLoss;
    std::function<bool()> networkIsUp = [] { return true; };
    // While this holds, no job starts, restored and new ones alike: each would fail at once (rclone
    // cannot read a locked configuration). The root model pumps the queue when it opens.
    std::function<bool()> configLocked = [] { return false; };
    // Where the queued and running jobs are saved; memory only until the root model sets the file.
    RunningJobsStore runningJobs;
    std::function<std::optional<DiskRoom::Disk>(const QString&)> readDisk;

    // --- Operations
    // The plans named in `emptyAtStart` copy into a folder made for them a moment ago, still empty.
    QList<Job> add(const QList<JobPlan>& plans, bool forUpload = false, const QSet<QUuid>& emptyAtStart = {});
    // Jobs for pictures, listed as they are: nothing journals, saves or starts them.
    void addSamples(const QList<Job>& jobs);
    void pump();
    void networkChanged(bool up, Instant at);

    const QList<Job>& jobs() const { return m_jobs; }
    int finishedCount() const { return m_finishedCount; }
    int maxSimultaneous() const { return m_maxSimultaneous; }
    void setMaxSimultaneous(int max);
    bool isHeld() const { return m_isHeld; }
    void setHeld(bool held);
    const QList<Places>& finishedPlaces() const { return m_finishedPlaces; }
    bool waitedTurn(const TransferJob& job) const { return m_waitedTurn.contains(job.id()); }

    QList<Job> ordered() const;
    int activeCount() const;
    int runningCount() const;
    bool hasFinished() const;
    void clearFinished();
    void remove(const Job& job);
    void stopAll();
    QCoro::Task<void> waitUntilIdle(double timeout);
    qint64 roomTaken(const DiskRoom::Disk& on, const TransferJob* before = nullptr) const;
    // Writes the queued and running jobs that may be saved (no deletions, no jobs of upload tasks).
    void saveRunning();
    // At launch: after a crash every saved job comes back queued, once; one that was cut off twice ends
    // failed instead. Gives the jobs queued again, in saved order. Without a crash the list is dropped.
    QList<Job> restoreCutOff(bool afterCrash);
    // When a job first began, across the runs a crash cut off; none before its first start.
    std::optional<QDateTime> firstStart(const TransferJob& job) const;
    // For a job a crash cut off: from its saved first start to its restore, the time in which the
    // cut-off run may have left files half written. None for any other job.
    std::optional<std::pair<QDateTime, QDateTime>> cutOffWindow(const TransferJob& job) const;
    // Below 1.63, an upload that ended with files begun and not landed left them truncated on the
    // remote wherever its removal did not reach them. Of the named files of a plan (as rclone names
    // them), what such an upload to the same place left there; forgets them, since the caller replaces
    // them.
    HalfWritten::LeftByName takeHalfUploads(const JobPlan& plan, const QStringList& names);
    // Keeps those in a file from now on ("half-uploads.json" beside the running jobs), so that after a
    // relaunch an upload to the same place still knows them; reads what the file holds first, and
    // tries to take away what it lists.
    void keepHalfUploadsIn(QString file);
    static constexpr const char* halfUploadsName = "half-uploads.json";
    // A removal that could not reach the remote is tried again after this long, then after twice as
    // long each time, up to the longest; again at once when the network comes back, and at launch.
    static constexpr std::chrono::seconds halfRetryFirst{30};
    static constexpr std::chrono::seconds halfRetryLongest{600};
    // When the next removal of what ended uploads left is due; none while nothing waits for one.
    std::optional<Instant> halfRetryAt() const { return m_halfRetryAt; }
    void noteChanged(const QList<RemoteLocation>& places);
    QList<RemoteLocation> placesChanged(int since) const;
    // The one pending hold wake-up's deadline, for tests and the status line.
    std::optional<Instant> wakeAt() const { return m_wakeAt; }
    // Runs and wake-ups that have not ended yet.
    int tasksPending() const { return m_tasks.running(); }

signals:
    void jobsChanged();
    void finishedCountChanged();
    void maxSimultaneousChanged();
    void isHeldChanged();

private:
    Job make(const JobPlan& plan);
    void wakeForHolds(Instant now);
    void trim();
    void bumpFinished(const QList<RemoteLocation>& places);
    Instant now() const;
    QCoro::Task<void> runJob(Job job, RcloneService service);
    QCoro::Task<void> sleepThenPump(Instant deadline, CancelToken token);

    TransferJob::Clocks m_clocks;
    std::unique_ptr<BootClock> m_ownClock;
    QList<Job> m_jobs;
    int m_finishedCount = 0;
    int m_maxSimultaneous = 2;
    bool m_isHeld = false;
    QList<Places> m_finishedPlaces;
    QSet<QUuid> m_waitedTurn;
    void inFlightChanged();
    void noteHalfUploads(const TransferJob& job, const RcloneService& service);

    // The first start of restored jobs, as their cut-off run saved it, and when they were restored.
    QHash<QUuid, QDateTime> m_cutOffStarts;
    std::optional<QDateTime> m_restoredAt;
    // What jobs cut off twice began and never landed, for a job of the same plan started again: by
    // the plan's verb, operands and list.
    QHash<QString, std::pair<QStringList, QDateTime>> m_cutTwiceHalf;
    // Remote files truncated by ended uploads, by their full location: what the upload left there, and
    // the file on this computer it was sent from.
    struct HalfUpload {
        HalfWritten::LeftBehind left;
        QString source;
        // The remote answered and would not delete it: tried again only at the next launch.
        bool refused = false;
    };
    static std::optional<HalfUpload> halfUploadOf(const QJsonValue& value);
    static QJsonObject halfUploadJson(const HalfUpload& record);
    QHash<QString, HalfUpload> m_halfUploads;
    std::optional<QString> m_halfUploadsFile;
    void saveHalfUploads();
    // The removal of what ended uploads left, after `wait`; an earlier one already due stands.
    void retryHalfUploads(ContinuousClock::Duration wait);
    QCoro::Task<void> removeHalfUploads(Instant due, CancelToken token);
    std::optional<CancelToken> m_halfRetry;
    std::optional<Instant> m_halfRetryAt;
    ContinuousClock::Duration m_halfRetryWait = halfRetryFirst;
    // A save for new files on their way is at most every few seconds; one waits meanwhile.
    std::optional<Instant> m_lastInFlightSave;
    bool m_inFlightSavePending = false;
    std::optional<CancelToken> m_holdWake;
    std::optional<Instant> m_wakeAt;
    // Owns every run and the wake-up; its destructor drains them before the jobs go.
    TaskOwner m_tasks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace RcloneKit
