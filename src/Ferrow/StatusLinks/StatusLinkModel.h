#pragma once

#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/StatusLink/ShareProblem.h"
#include "RcloneKit/StatusLink/StatusLinkService.h"
#include "RcloneKit/StatusLink/StatusLinkStore.h"
#include "RcloneKit/StatusLink/StatusRecord.h"
#include "RcloneKit/Util/SecureRandom.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The application's one object for status links: it keeps the stored links, makes a link for an
// upload, copies and cancels links, turns an upload into the record its links show, keeps every
// live record in step with its upload at a measured pace, and tidies links without the user. Lives on
// the main thread; `changed()` tells views that a watched field moved.
//
// Two clocks: stored times (made, last write, final landed, ended) are wall-clock seconds since 1970,
// since they outlive the process; the pacing of writes, retries, holds and tidying runs on the
// continuous clock, so a wall clock set back never stalls a link and a suspend counts as the time
// it was.
class StatusLinkModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusLinkModel)

public:
    // Why making a link failed; the share sheet says `sentence()`.
    enum class CreateProblem { noIdentity, unreachable, refused, unsafe };
    static QString sentence(CreateProblem problem);
    static CreateProblem createProblem(RcloneKit::ShareProblem::Kind kind);

    struct Problem {
        QUuid upload;
        CreateProblem kind = CreateProblem::refused;
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    // The pacing of one link's writes, in memory only; a missing entry is a fresh one. `tried` is on
    // the continuous clock.
    struct Pace {
        std::optional<RcloneKit::StatusRecord> sent;
        std::optional<double> tried;
        bool failed = false;
        // Failed final writes and failed deletions since the last successful write.
        int failures = 0;
        friend bool operator==(const Pace&, const Pace&) = default;
    };

    // What one write tells the pass: carry on, or end the pass now.
    enum class Written { goOn, stop };

    // Where new link ids come from; the system's secure source unless a test gives another.
    RcloneKit::SecureRandom::Source fill = &RcloneKit::SecureRandom::fill;

    // Puts a text on the clipboard.
    using Pasteboard = std::function<void(const QString&)>;

    struct Clocks {
        std::shared_ptr<RcloneKit::WallClock> wall;
        std::shared_ptr<RcloneKit::ContinuousClock> steady;
    };

    // `tasks` is followed while it lives. Without a service nothing is made, written or deleted.
    // The links are loaded from `store` at once; nothing starts before `begin()`.
    StatusLinkModel(UploadTaskCenter* tasks, RcloneKit::StatusLinkStore store,
                    std::shared_ptr<RcloneKit::StatusLinkService> service, Clocks clocks,
                    Pasteboard pasteboard = {}, QObject* parent = nullptr);
    // Ends the loop and every write it has under way before anything of the model goes.
    ~StatusLinkModel() override;

    // A model for pictures: these links and this problem, a store in memory, no service.
    static std::unique_ptr<StatusLinkModel> sample(QList<RcloneKit::StoredStatusLink> links,
                                                   UploadTaskCenter* tasks, std::optional<Problem> problem);

    // Turns this model into one for pictures: these links and this problem, shown as if a service
    // answered; nothing is saved, written or started.
    void showSample(QList<RcloneKit::StoredStatusLink> links, std::optional<Problem> problem);

    const QList<RcloneKit::StoredStatusLink>& links() const { return m_links; }
    // Tells observers only of a different list; saves nothing.
    void setLinks(QList<RcloneKit::StoredStatusLink> links);
    const std::optional<Problem>& problem() const { return m_problem; }
    bool creating() const { return m_creating; }
    bool drawing() const { return m_drawing; }
    bool offline() const { return m_offline; }
    RcloneKit::StatusLinkService* service() const { return m_service.get(); }
    // The identity the links are written under as last learnt from the service; none before it was
    // asked, after it knew none, and once the identity was found gone.
    const std::optional<QString>& currentUID() const { return m_uid; }
    const QHash<QString, Pace>& pace() const { return m_pace; }
    const std::optional<double>& holdUntil() const { return m_holdUntil; }
    bool loopRuns() const { return m_loopStarted; }
    // Ticks that ran to their end, for whoever waits on the loop.
    int ticks() const { return m_ticks; }
    // The clock the model paces by; views time their own short waits on it.
    const std::shared_ptr<RcloneKit::ContinuousClock>& steadyClock() const { return m_clocks.steady; }
    // Work a view starts and does not await: it lives on when the view closes, and ends with the model.
    void own(QCoro::Task<void> work) { m_owner.start(std::move(work)); }
    const RcloneKit::CancelToken& token() const { return m_owner.token(); }

    // Every link of the upload, in list order and in every state.
    QList<RcloneKit::StoredStatusLink> links(const QUuid& upload) const;
    int liveCount() const;
    // Links not ended, of the upload or, with none, of this computer. Once the current identity is
    // known only its own links count: links of a gone identity can never be reached again and must
    // not hold the limits.
    int openCount(const std::optional<QUuid>& upload = std::nullopt) const;
    // Why no link can be made for the upload now, or none when one can.
    std::optional<QString> whyCreateIsOff(const UploadTask& task) const;
    std::optional<CreateProblem> problem(const QUuid& upload) const;

    // Asks the service which identity this computer holds for links (never signing up) and keeps it
    // as the current one.
    QCoro::Task<std::optional<QString>> learnUID();
    // Makes a link for the upload with the user's label; true when one was made.
    QCoro::Task<bool> create(UploadTask& task, QString name);
    // Puts the link's address on the clipboard; true when it did.
    QCoro::Task<bool> copy(RcloneKit::StoredStatusLink link);
    // The live links among `ids` wait to be deleted; `why` goes to the journal.
    void cancel(const QStringList& ids, const QString& why);
    void cancelAll();
    // Journals a failed call of the service: "unreachable" once per offline spell, else "refused".
    void note(const RcloneKit::ShareProblem& problem);
    // The record that shows the upload now.
    static RcloneKit::StatusRecord record(const UploadTask& task);

    // The upkeep loop: one launch, then a tick one second after the end of each tick. A second call,
    // or a model without a service, starts nothing.
    void begin();
    // The loop's first step: reconciles the database with the stored list, then ticks once.
    QCoro::Task<void> launch();
    // One pass of upkeep; a tick that starts while another runs returns at once.
    QCoro::Task<void> tick();

    // One writes pass (see StatusLinkWrites.cpp); `now` is the tick's.
    struct Now {
        // Seconds since 1970.
        double wall = 0;
        // Seconds on the continuous clock.
        double steady = 0;
    };
    QCoro::Task<void> writes(std::optional<QString> uid, Now now);
    QCoro::Task<Written> write(QString id, QString uid, RcloneKit::StatusRecord record, Now now);
    // True for an identity problem, after acting on it; false, with no effect, for any other.
    QCoro::Task<bool> gone(RcloneKit::ShareProblem problem);
    // Edits the first link with the id in place and saves; nothing without such a link.
    void mark(const QString& id, const std::function<void(RcloneKit::StoredStatusLink&)>& change);
    // No record is written for half an hour.
    void hold(double steadyNow);
    // Once per run: the links' identity is missing while some link still needs it.
    void unusable(double steadyNow);
    void end(const QString& id, const QString& why, Now now, bool log);

    // The time of each pass, read once at its start.
    Now now() const;

signals:
    void changed();

private:
    void save();
    void touch();
    Pace& paceOf(const QString& id);
    const RcloneKit::StoredStatusLink* find(const QString& id) const;
    UploadTask* upload(const QUuid& id) const;
    void cancelLinksOfGoneRows();
    QCoro::Task<void> deletesOwed(std::optional<QString> uid, Now now);
    QCoro::Task<void> tidy(std::optional<QString> uid, Now now);
    // A deletion of the link's record failed: its pace backs off, an identity problem acts on every
    // link, any other is journalled. True when the caller must stop: the identity is gone, or the
    // model is going.
    QCoro::Task<bool> deleteFailed(QString id, RcloneKit::ShareProblem problem, double steadyNow);
    // Pending cancellations written under another identity than the current one, which can never
    // delete their records, end at once.
    void endLinksOfGoneIdentity(const QString& uid, Now now);
    static QCoro::Task<void> run(QPointer<StatusLinkModel> self);
    // The model went, or is going: what a wait brings back is dropped.
    static bool stopped(const QPointer<StatusLinkModel>& self)
    {
        return !self || self->m_owner.token().isCancelled();
    }

    QList<RcloneKit::StoredStatusLink> m_links;
    std::optional<Problem> m_problem;
    bool m_creating = false;
    std::shared_ptr<RcloneKit::StatusLinkService> m_service;
    RcloneKit::StatusLinkStore m_store;
    QPointer<UploadTaskCenter> m_tasks;
    Clocks m_clocks;
    Pasteboard m_pasteboard;
    QHash<QString, Pace> m_pace;
    std::optional<double> m_holdUntil;
    bool m_unusableNoted = false;
    std::optional<double> m_lastBudgeted;
    std::optional<double> m_lastTidy;
    bool m_begun = false;
    bool m_running = false;
    bool m_offline = false;
    bool m_drawing = false;
    bool m_loopStarted = false;
    // The load found the file unreadable (set aside): the list is empty for want of knowledge, so the
    // launch must not delete the records it does not know.
    bool m_loadUnreadable = false;
    std::optional<QString> m_uid;
    int m_ticks = 0;
    // Last, so it goes first: the loop and the ticks it started end while everything above is whole.
    RcloneKit::TaskOwner m_owner;
};

} // namespace Ferrow
