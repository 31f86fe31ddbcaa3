#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Compare/ChecksumTally.h"
#include "RcloneKit/Compare/FileTree.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/FolderSnapshot.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Transfer/QuietOutcome.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/Transfer/UploadSummary.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Ferrow {

// A folder that kept its temporary name at the end, and why. Its JSON form is part of a stored task.
struct NameKept {
    enum class Why { taken, refused, check };
    QString name;
    Why why = Why::taken;

    QString words() const;
    QJsonObject toJson() const;
    // An unknown "why" spoils the value.
    static std::optional<NameKept> fromJson(const QJsonObject& object);
    bool operator==(const NameKept&) const = default;
};

inline std::span<const RcloneKit::EnumWord<NameKept::Why>> enumWords(NameKept::Why)
{
    using enum NameKept::Why;
    static constexpr RcloneKit::EnumWord<NameKept::Why> words[] = {
        {taken, "taken"}, {refused, "refused"}, {check, "check"}};
    return words;
}

// Files checked so far during a verification.
struct CheckProgress {
    int done = 0;
    int total = 0;
    bool operator==(const CheckProgress&) const = default;
};

// The one sentence a task ends on when its runner gives up.
class UploadFailure : public std::runtime_error {
public:
    explicit UploadFailure(QString sentence);
    const QString& sentence() const { return m_sentence; }

private:
    QString m_sentence;
};

// One whole-folder upload from the moment it is scheduled until it ends. Lives on the main thread;
// `changed()` tells views that a watched field moved (an equal value tells nobody, except `jobs`).
// A change of the state's case is journalled by the task itself as "upload.state".
class UploadTask final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UploadTask)

public:
    struct State {
        enum class Case {
            scheduled,
            overdue,
            waitingConfig,
            waitingQuiet,
            uploading,
            settling,
            verifying,
            finished,
            failed,
            cancelled,
            interrupted
        };
        Case is = Case::scheduled;
        // The reason of waitingConfig and failed.
        QString text;
        // The pass of uploading.
        int pass = 0;
        // The settle time and look number of settling.
        QDateTime until;
        int check = 0;

        static State scheduled() { return {Case::scheduled, {}, 0, {}, 0}; }
        static State overdue() { return {Case::overdue, {}, 0, {}, 0}; }
        static State waitingConfig(QString why) { return {Case::waitingConfig, std::move(why), 0, {}, 0}; }
        static State waitingQuiet() { return {Case::waitingQuiet, {}, 0, {}, 0}; }
        static State uploading(int pass) { return {Case::uploading, {}, pass, {}, 0}; }
        static State settling(QDateTime until, int check)
        {
            return {Case::settling, {}, 0, std::move(until), check};
        }
        static State verifying() { return {Case::verifying, {}, 0, {}, 0}; }
        static State finished() { return {Case::finished, {}, 0, {}, 0}; }
        static State failed(QString sentence) { return {Case::failed, std::move(sentence), 0, {}, 0}; }
        static State cancelled() { return {Case::cancelled, {}, 0, {}, 0}; }
        static State interrupted() { return {Case::interrupted, {}, 0, {}, 0}; }

        // The case's own name ("waitingConfig").
        QString name() const;
        bool isWaitingToStart() const { return is == Case::scheduled || is == Case::overdue; }
        bool isRunning() const;
        bool isEnded() const { return !isWaitingToStart() && !isRunning(); }
        bool operator==(const State&) const = default;
    };

    // `wall` tells "now" for the journal's figures and the elapsed time; it must outlive the task.
    UploadTask(RcloneKit::UploadSpec spec, State state, const RcloneKit::WallClock& wall,
               QUuid id = QUuid::createUuid(), std::optional<QDateTime> createdAt = std::nullopt,
               QObject* parent = nullptr);
    ~UploadTask() override;

    // A task for pictures of the window: nothing runs.
    struct Sample {
        State state = State::waitingQuiet();
        std::optional<QDateTime> fireDate;
        RcloneKit::UploadSummary summary;
        qint64 seconds = 0;
        std::optional<QString> reportPath;
        QList<std::shared_ptr<RcloneKit::TransferJob>> jobs;
        std::optional<RcloneKit::ChecksumTally> checksum;
        std::optional<CheckProgress> checkProgress;
        std::optional<int> againPass;
        std::optional<int> resumedPass;
        std::optional<NameKept> nameKept;
    };
    static UploadTask* sample(RcloneKit::UploadSpec spec, const Sample& values,
                              const RcloneKit::WallClock& wall, QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    const RcloneKit::UploadSpec& spec() const { return m_spec; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const RcloneKit::WallClock& wall() const { return m_wall; }

    const std::optional<QDateTime>& fireDate() const { return m_fireDate; }
    void setFireDate(std::optional<QDateTime> value) { update(m_fireDate, std::move(value)); }
    const std::optional<QDateTime>& scheduledFor() const { return m_scheduledFor; }
    void setScheduledFor(std::optional<QDateTime> value) { update(m_scheduledFor, std::move(value)); }
    const State& state() const { return m_state; }
    // Journals a change of case (see the class comment) and tells views of any change.
    void setState(State state);
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    void setStartedAt(std::optional<QDateTime> value) { update(m_startedAt, std::move(value)); }
    const std::optional<QDateTime>& finishedAt() const { return m_finishedAt; }
    void setFinishedAt(std::optional<QDateTime> value) { update(m_finishedAt, std::move(value)); }
    const RcloneKit::UploadSummary& summary() const { return m_summary; }
    void setSummary(RcloneKit::UploadSummary value) { update(m_summary, std::move(value)); }
    const RcloneKit::QuietOutcome& quiet() const { return m_quiet; }
    void setQuiet(RcloneKit::QuietOutcome value) { update(m_quiet, value); }
    const std::optional<QString>& reportPath() const { return m_reportPath; }
    void setReportPath(std::optional<QString> value) { update(m_reportPath, std::move(value)); }
    const std::optional<QString>& reportNote() const { return m_reportNote; }
    // Cut to `kMostReportNote` characters: the note is built from an error sentence, which may run to
    // thousands, and it is kept in "uploads.json" and laid out in the task's row.
    void setReportNote(std::optional<QString> value);
    static constexpr qsizetype kMostReportNote = 600;
    const std::optional<RcloneKit::ChecksumTally>& checksum() const { return m_checksum; }
    void setChecksum(std::optional<RcloneKit::ChecksumTally> value) { update(m_checksum, std::move(value)); }
    const std::optional<CheckProgress>& checkProgress() const { return m_checkProgress; }
    void setCheckProgress(std::optional<CheckProgress> value) { update(m_checkProgress, value); }
    // The queue's jobs of the pass running now, shared with the queue: a job the queue lets go of
    // (cleared from its list, trimmed from its history) stays whole while the task shows it. Every
    // assignment tells views.
    const QList<std::shared_ptr<RcloneKit::TransferJob>>& jobs() const { return m_jobs; }
    void setJobs(QList<std::shared_ptr<RcloneKit::TransferJob>> jobs);
    // Lets go of what only a running task needs of each file (the names its passes copied, the last
    // look at its folders, the files its check proved), once the report that lists them is written:
    // an ended task's row and the list show its summary alone, as after a restart. False when it held
    // none of them.
    bool letGoOfFiles();
    const std::optional<int>& againPass() const { return m_againPass; }
    void setAgainPass(std::optional<int> value) { update(m_againPass, value); }
    int crashResumes() const { return m_crashResumes; }
    void setCrashResumes(int value) { update(m_crashResumes, value); }
    const std::optional<int>& resumedPass() const { return m_resumedPass; }
    void setResumedPass(std::optional<int> value) { update(m_resumedPass, value); }
    const std::optional<QList<RcloneKit::Landing>>& landings() const { return m_landings; }
    void setLandings(std::optional<QList<RcloneKit::Landing>> value) { update(m_landings, std::move(value)); }
    const std::optional<NameKept>& nameKept() const { return m_nameKept; }
    void setNameKept(std::optional<NameKept> value) { update(m_nameKept, std::move(value)); }
    // A later task that sent the same items to the same place and finished without problems: this
    // task's problem is answered and needs nobody any more. Set by the center; kept in the store.
    const std::optional<QUuid>& answeredBy() const { return m_answeredBy; }
    void setAnsweredBy(std::optional<QUuid> value) { update(m_answeredBy, value); }

    // Working state no view watches.
    std::optional<QList<RcloneKit::FileTree::Leaf>> checkedFiles;
    bool skipRequested = false;
    // Installed by the wait in progress; calling it wakes that wait at once.
    std::function<void()> skipWait;
    std::optional<RcloneKit::FolderSnapshot> delivered;
    QList<RcloneKit::RemoteLocation> notes;
    // The notes of an ended task that could be neither deleted nor rewritten (the remote did not
    // answer), which still say the folder is uploading: kept in the store and settled once the remote
    // answers again, or at the next launch.
    QList<RcloneKit::RemoteLocation> notesLeft;
    QSet<QString> cleanChecks;
    // The top folders (local paths) whose landing folder this run's landing has just made: empty
    // until the first pass sends into them.
    QSet<QString> madeEmpty;
    bool replacesAll = false;
    // After a failure, where the landing left what arrived ("… is in Shoot UPLOAD FAILED."), for the
    // failed state's sentence.
    std::optional<QString> leftWords;
    std::optional<QUuid> waitingFor;
    // What the pass running now has sent so far (kept in the store, so that a crash does not lose it),
    // and, after a crash, what the pass it cut off had sent: the resumed pass counts it as its own.
    std::optional<RcloneKit::PassResult> passSoFar;
    // The ids of the plans of each pass that runs now or that a crash cut off, in the planner's order
    // (kept in the store): from rclone 1.65 a killed copy leaves its partial files under its plan's id.
    QList<QList<QUuid>> passPlans;
    // Before rclone 1.63, what this task's passes in this process left under names they began and
    // never landed (by UploadPass::planKey), as `TransferJob::ownHalfLeft` tells it: a pass cut off
    // mid-file left them truncated under their real names.
    QHash<QString, RcloneKit::HalfWritten::LeftByName> halfBegun;
    // Where its passes' own half-written files stayed on the remote, their removal having failed: each
    // name behind its plan's report prefix. Shown beside the end, never stored.
    RcloneKit::TransferJob::HalfLeft halfLeft;
    // A run a crash cut off: when it was brought back. It ran from the task's start until then.
    std::optional<QDateTime> cutOffUntil;
    // The quit stopped this running task (kept in the store): it keeps its running state, and the
    // next launch brings it back as it brings back a run a crash cut off.
    bool stoppedByQuit = false;

    // Derived on every read.
    bool isWaitingToStart() const { return m_state.isWaitingToStart(); }
    std::optional<qint64> elapsed() const;
    // While uploading: the held queued job that comes back first.
    RcloneKit::TransferJob* heldToTryAgain() const;
    bool isVerified() const;
    std::optional<QString> verifiedNote() const;
    bool hasProblems() const;
    bool needsAttention() const;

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
    void journalState(const State& from) const;

    const QUuid m_id;
    const RcloneKit::UploadSpec m_spec;
    const QDateTime m_createdAt;
    const RcloneKit::WallClock& m_wall;
    std::optional<QDateTime> m_fireDate;
    std::optional<QDateTime> m_scheduledFor;
    State m_state;
    std::optional<QDateTime> m_startedAt;
    std::optional<QDateTime> m_finishedAt;
    RcloneKit::UploadSummary m_summary;
    RcloneKit::QuietOutcome m_quiet = RcloneKit::QuietOutcome::notChecked();
    std::optional<QString> m_reportPath;
    std::optional<QString> m_reportNote;
    std::optional<RcloneKit::ChecksumTally> m_checksum;
    std::optional<CheckProgress> m_checkProgress;
    QList<std::shared_ptr<RcloneKit::TransferJob>> m_jobs;
    std::optional<int> m_againPass;
    int m_crashResumes = 0;
    std::optional<int> m_resumedPass;
    std::optional<QList<RcloneKit::Landing>> m_landings;
    std::optional<NameKept> m_nameKept;
    std::optional<QUuid> m_answeredBy;
};

inline std::span<const RcloneKit::EnumWord<UploadTask::State::Case>> enumWords(UploadTask::State::Case)
{
    using enum UploadTask::State::Case;
    static constexpr RcloneKit::EnumWord<UploadTask::State::Case> words[] = {
        {scheduled, "scheduled"},       {overdue, "overdue"},        {waitingConfig, "waitingConfig"},
        {waitingQuiet, "waitingQuiet"}, {uploading, "uploading"},    {settling, "settling"},
        {verifying, "verifying"},       {finished, "finished"},      {failed, "failed"},
        {cancelled, "cancelled"},       {interrupted, "interrupted"}};
    return words;
}

} // namespace Ferrow
