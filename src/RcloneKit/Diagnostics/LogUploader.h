#pragma once

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Diagnostics/FeedbackRecord.h"
#include "RcloneKit/Diagnostics/LogSlots.h"
#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Journal/TaskMark.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace RcloneKit {

class CornerSession;

// Sends the journal files that changed to a log sink, woken only by reasons (warnings, errors, task
// marks, an unclean previous run, a feedback, the user's Send now), and sends the user's feedback;
// automatic sends stay within a settle time, a least gap, a daily
// limit, a retry ladder and a block after a refusal. Lives on one thread: its operations interleave
// only at their waits, and a flag keeps two attempts from overlapping.
class LogUploader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogUploader)

public:
    // The journal keeps this many files.
    static constexpr int kSlots = 6;
    // The most of a file one record carries; the cut starts at a line.
    static constexpr qint64 kTextLimit = 2'090'000;

    // Seconds.
    struct Timing {
        double settle = 30;
        double taskSettle = 5;
        double minGap = 60;
        std::vector<double> retry{60, 120, 300, 900, 1800};
        double refusedWait = 1800;
        int perDay = 100;
        friend bool operator==(const Timing&, const Timing&) = default;
    };

    // Waits the seconds; false when the token cancelled the wait.
    using Sleeper = std::function<QCoro::Task<bool>(double seconds, CancelToken token)>;
    using Clock = std::function<QDateTime()>;

    struct Options {
        Timing timing;
        bool enabled = true;
        // Defaults: the current UTC time, sleeps on the clock that counts through suspend, and the
        // installed journal writer's flush.
        Clock clock;
        Sleeper sleeper;
        std::function<void()> flush;
        // 64 random bits for the push ids of feedback; the system's source by default.
        std::function<quint64()> random;
    };

    // Reads upload-state.json from `folder`; sends nothing.
    LogUploader(QString folder, int files, std::shared_ptr<LogSink> sink, LogFacts facts, Options options,
                QObject* parent = nullptr);
    ~LogUploader() override;

    void problem(JournalLevel level, JournalArea area);
    void task(TaskMark mark);
    void previousRunDidNotEnd();
    // At once, past the settle time, the gap, the daily limit and the block.
    QCoro::Task<LogSendOutcome> sendNow();
    // Off cancels the waiting loop and drops the reason; on sends nothing until the next reason.
    void setEnabled(bool on);
    // Deletes every slot on the server and forgets what was sent. Slots that could not be deleted
    // (offline, say) are kept and tried again on the retry ladder while sending stays off, after a
    // relaunch too, until the server holds none of them.
    QCoro::Task<void> eraseServerCopy();
    QCoro::Task<std::optional<QString>> identifier();

    // Sends a feedback: signed by `corner`'s Google-linked identity when it holds one (falling back
    // once to the anonymous identity when that fails), else anonymously; the end of the journal goes
    // with it only while sending is on, and then a send of the journal follows at once. `tz` in
    // minutes east of UTC. `corner` outlives the call.
    QCoro::Task<FeedbackOutcome> sendFeedback(FeedbackDraft draft, CornerSession* corner,
                                              std::optional<int> tz);
    // Returns once the send that followed the last sent feedback has ended (at once without one).
    QCoro::Task<void> feedbackRefreshed();

    std::optional<LogSinkProblem> lastProblem() const { return m_problem; }
    std::optional<QDateTime> lastSentAt() const { return m_state.lastSent; }
    bool isEnabled() const { return m_enabled; }
    // The state as last kept; for the settings window's rows and for tests.
    const LogUploadState& state() const { return m_state; }

    // "5-250": the size in bytes and the modification time in whole milliseconds; none for a file
    // that is missing or whose attributes cannot be read.
    static std::optional<QString> signature(const QString& path);
    // The record of one file: the whole file, or its last kTextLimit bytes from their first line
    // start; none when it cannot be read.
    static std::optional<LogSlotRecord> record(int slot, const QString& path, const LogFacts& facts,
                                               const QString& why);
    // The rank of a reason word, 0 for a word that is none of the seven.
    static int rank(const QString& reason);

private:
    void note(const QString& reason);
    QCoro::Task<void> work(double settle, CancelToken token);
    // Deletes the unerased slots; the successes counted.
    QCoro::Task<int> deleteUnerased(CancelToken token, bool& cancelled);
    void startEraseRetries();
    QCoro::Task<void> eraseRetries(CancelToken token);
    QCoro::Task<LogSendOutcome> attempt(QString why, CancelToken token);
    QCoro::Task<bool> adoptLogID();
    void noteRenewal();
    void startFeedbackRefresh();
    QCoro::Task<void> refreshAfterFeedback(std::shared_ptr<AsyncEvent> done);
    void feedbackEvent(const QString& state, bool signedRoad, std::optional<int> characters,
                       std::optional<qint64> bytes, const std::optional<LogSinkProblem>& problem);
    int sentInTheLastDay() const;
    bool mayRenew() const;
    void save() const;

    const QString m_folder;
    const int m_slotCount;
    const std::shared_ptr<LogSink> m_sink;
    const LogFacts m_facts;
    const Timing m_timing;
    Clock m_clock;
    Sleeper m_sleeper;
    std::function<void()> m_flush;
    std::function<quint64()> m_random;

    bool m_enabled;
    std::optional<QString> m_pending;
    std::optional<CancelToken> m_worker;
    std::optional<CancelToken> m_eraser;
    std::optional<QDateTime> m_blockedUntil;
    bool m_sending = false;
    LogUploadState m_state;
    bool m_announcedID = false;
    std::optional<LogSinkProblem> m_problem;
    // Set when the send after the latest feedback has ended.
    std::shared_ptr<AsyncEvent> m_feedbackRefresh;
    // Last, so its drain at destruction runs while the fields above still stand.
    TaskOwner m_tasks;
};

} // namespace RcloneKit
