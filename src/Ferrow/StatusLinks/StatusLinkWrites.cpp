// The writing half of the status link model: one pass per tick that brings every live record up to
// date at a measured pace, one write with everything its answer does, and what an identity problem,
// a hold and the end of a link do to the list.
#include "Ferrow/StatusLinks/StatusLinkModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/StatusLink/StatusPacing.h"

#include <limits>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

// A write that can wait. writes() collects these during its loop and sends at most one of them
// afterwards, so the id and the record are copies that don't depend on the loop's entry.
struct Owed {
    QString id;
    StatusRecord record;
    double tried = 0;
};

// Whether the final record has waited too long to be written: a day after the upload ended, or a
// day after the link was last written (made, when never), both strictly.
bool finalOverdue(const StoredStatusLink& link, const UploadTask& task, double wallNow)
{
    if (const std::optional<QDateTime>& finished = task.finishedAt())
        if (wallNow - double(finished->toMSecsSinceEpoch()) / 1000.0 > StatusPacing::finalOwedLimit)
            return true;
    // A task with no finish time is judged by this clock alone. The last write counts from
    // lastWrite, or from made while nothing has been written yet.
    return wallNow - link.lastWrite.value_or(link.made) > StatusPacing::finalOwedLimit;
}

} // namespace

QCoro::Task<void> StatusLinkModel::writes(std::optional<QString> uid, Now now)
{
    if (!uid || !m_service)
        co_return;
    // The local shared pointer keeps the service alive while the coroutine is suspended, even if
    // the model lets go of its own. The guarded pointer is what stopped() checks after each await,
    // before any member is touched again.
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    // A snapshot, because write() and end() replace m_links while the loop is still running. An
    // entry can therefore be out of date by its turn, which is why write() looks the link up again
    // by id.
    const QList<StoredStatusLink> links = m_links;
    QList<Owed> owed;
    for (const StoredStatusLink& link : links) {
        if (stopped(self))
            co_return;
        if (!link.isLive() || link.finalLanded || link.uid != uid)
            continue;
        UploadTask* task = upload(link.upload);
        if (!task)
            continue;
        const StatusRecord current = record(*task);
        const Pace pace = m_pace.value(link.id);
        const StatusPacing::Need need =
            StatusPacing::need(current, pace.sent, pace.tried, pace.failed, now.steady);
        switch (need) {
        case StatusPacing::Need::none:
            break;
        case StatusPacing::Need::word: {
            auto writing = write(link.id, *uid, current, now);
            const Written answer = co_await std::move(writing);
            if (answer == Written::stop)
                co_return;
            break;
        }
        // Figures and keep-alives share one budget over all links, so they are only collected
        // here, while a changed word or a final record goes out within the loop. A link never
        // tried gets minus infinity and so counts as the longest wait.
        case StatusPacing::Need::figures:
        case StatusPacing::Need::keepAlive:
            owed.append(
                Owed{link.id, current, pace.tried.value_or(-std::numeric_limits<double>::infinity())});
            break;
        case StatusPacing::Need::final: {
            // Failed final writes and failed deletions raise the same failure count, and that
            // count with the last try decides when the next attempt is due. Until then the link is
            // passed over and the loop goes on.
            if (!StatusPacing::retryDue(pace.failures, pace.tried, now.steady))
                break;
            // A final record that is still in time is written; one that is overdue is no longer
            // written, and the link's record is deleted instead.
            if (!finalOverdue(link, *task, now.wall)) {
                auto writing = write(link.id, *uid, current, now);
                const Written answer = co_await std::move(writing);
                if (answer == Written::stop)
                    co_return;
                break;
            }
            const QString id = link.id;
            const QString owner = *uid;
            auto removing = service->remove(id, owner, m_owner.token());
            const ShareDone removed = co_await std::move(removing);
            if (stopped(self))
                co_return;
            if (removed.ok()) {
                end(id, u"gone"_s, now, true);
                break;
            }
            // The link keeps its state after a failed deletion, so a later pass comes back to it.
            // Only a lost identity or a stopped model ends the pass here.
            auto failing = deleteFailed(id, removed.problem(), now.steady);
            const bool stop = co_await std::move(failing);
            if (stop)
                co_return;
            break;
        }
        }
    }
    if (owed.isEmpty())
        co_return;
    // The longest wait first; among equal waits the link stored first.
    const Owed* pick = &owed.first();
    // The strict comparison keeps the earlier entry on a tie: with tries at 40, 25 and 25 the
    // second entry is picked, not the third.
    for (const Owed& entry : owed)
        if (entry.tried < pick->tried)
            pick = &entry;
    if (m_lastBudgeted && now.steady - *m_lastBudgeted < StatusPacing::budget)
        co_return;
    // Taken before the write is awaited, so a write that fails uses up the budget as well.
    m_lastBudgeted = now.steady;
    const Owed chosen = *pick;
    auto writing = write(chosen.id, *uid, chosen.record, now);
    co_await std::move(writing);
}

QCoro::Task<StatusLinkModel::Written> StatusLinkModel::write(QString id, QString uid, StatusRecord record,
                                                             Now now)
{
    // The link may have ended or changed since the caller took its snapshot; then nothing is sent
    // and the pass goes on. The pointer leads into m_links, so it must not be used after the await
    // below.
    const StoredStatusLink* link = find(id);
    if (!m_service || !link || !link->isLive() || link->uid != uid)
        co_return Written::goOn;
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    auto updating = service->update(id, uid, record, m_owner.token());
    const ShareDone updated = co_await std::move(updating);
    if (stopped(self))
        co_return Written::stop;
    const bool final = isFinal(record.s);
    if (updated.ok()) {
        if (m_offline) {
            m_offline = false;
            emit changed();
        }
        // The whole entry is replaced: the accepted record becomes what the next need is measured
        // against, and earlier failures are forgotten.
        m_pace.insert(id, Pace{record, now.steady, false, 0});
        // Setting finalLanded is what makes later passes skip this link.
        mark(id, [&](StoredStatusLink& l) {
            l.lastWrite = now.wall;
            if (final)
                l.finalLanded = now.wall;
        });
        if (final)
            Journal::info(JournalArea::share, u"ended"_s,
                          {{u"why"_s, JournalValue::word(u"final"_s)},
                           {u"live"_s, JournalValue::integer(liveCount())}});
        co_return Written::goOn;
    }

    const ShareProblem problem = updated.problem();
    // The sent record stays as it was, since this one was not accepted. The reference is good only
    // until the next await, because gone() can clear m_pace.
    Pace& pace = paceOf(id);
    pace.tried = now.steady;
    pace.failed = true;
    if (final)
        ++pace.failures;
    // A lost identity concerns all links, not just this one, so it is settled before the problem
    // is noted or the refusal looked into.
    auto going = gone(problem);
    const bool identityGone = co_await std::move(going);
    if (stopped(self) || identityGone)
        co_return Written::stop;
    note(problem);
    if (problem.kind != ShareProblem::Kind::refused || (problem.status != 401 && problem.status != 403))
        co_return Written::goOn;

    // A refusal may mean the record is gone, or that it was finished by an earlier run whose answer
    // never came back: the node says which.
    auto reading = service->read(id, uid, m_owner.token());
    const ShareResult<std::optional<JSONValue>> read = co_await std::move(reading);
    if (stopped(self))
        co_return Written::stop;
    // Without an answer the refusal stays unexplained, so writing is put on hold instead of trying
    // the next link.
    if (!read.ok()) {
        hold(now.steady);
        co_return Written::stop;
    }
    if (!read.value()) {
        end(id, u"gone"_s, now, true);
        co_return Written::goOn;
    }
    const std::optional<StatusWord> word = StatusRecord::word(read.value());
    if (word && isFinal(*word)) {
        // An earlier landing time is kept. Otherwise the time is when the finished record was
        // found, not when it was written.
        mark(id, [&](StoredStatusLink& l) {
            if (!l.finalLanded)
                l.finalLanded = now.wall;
        });
        co_return Written::goOn;
    }
    // The record exists and is not finished, so the refusal has no harmless explanation; the hold
    // and the stop cover the other links too.
    hold(now.steady);
    co_return Written::stop;
}

QCoro::Task<bool> StatusLinkModel::gone(ShareProblem problem)
{
    if (problem.kind != ShareProblem::Kind::identityGone)
        co_return false;
    // Any other code under this kind leaves the links and the uid alone and only reports the
    // identity as unusable. The caller must still stop, hence true.
    if (problem.code != QString::fromLatin1(ShareProblem::identityGoneCode)) {
        unusable(now().steady);
        co_return true;
    }
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    if (service) {
        auto forgetting = service->forget();
        co_await std::move(forgetting);
    }
    if (stopped(self))
        co_return true;
    // Set here so that a later unusable() does not note the same loss a second time.
    m_unusableNoted = true;
    m_uid.reset();
    // The token service refused the identity for good: no record under it can be deleted any more,
    // so its links end at once instead of holding the limits while they wait to be cancelled.
    const Now at = now();
    // All open links are ended in a copy and handed over in one go, so the list is set and saved
    // once, however many there are.
    QList<StoredStatusLink> links = m_links;
    int count = 0;
    for (StoredStatusLink& link : links) {
        if (!link.isOpen())
            continue;
        link.state = StatusLinkState::ended;
        link.endedAt = at.wall;
        ++count;
    }
    m_pace.clear();
    setLinks(std::move(links));
    save();
    Journal::info(JournalArea::share, u"cancelled"_s,
                  {{u"why"_s, JournalValue::word(u"gone"_s)},
                   {u"links"_s, JournalValue::integer(count)},
                   {u"live"_s, JournalValue::integer(liveCount())}});
    emit changed();
    co_return true;
}

// Gives true when the pass must stop. The failure is recorded before gone() runs, because gone()
// may clear every pace and the reference with it.
QCoro::Task<bool> StatusLinkModel::deleteFailed(QString id, ShareProblem problem, double steadyNow)
{
    QPointer<StatusLinkModel> self(this);
    Pace& pace = paceOf(id);
    pace.tried = steadyNow;
    ++pace.failures;
    auto going = gone(problem);
    const bool identityGone = co_await std::move(going);
    if (stopped(self) || identityGone)
        co_return true;
    note(problem);
    co_return false;
}

// Changes one link through a copy of the list, so that each change passes through setLinks() and
// is saved. An id that is not in the list changes and saves nothing.
void StatusLinkModel::mark(const QString& id, const std::function<void(StoredStatusLink&)>& change)
{
    for (qsizetype i = 0; i < m_links.size(); ++i) {
        if (m_links.at(i).id != id)
            continue;
        QList<StoredStatusLink> links = m_links;
        change(links[i]);
        setLinks(std::move(links));
        save();
        return;
    }
}

void StatusLinkModel::hold(double steadyNow)
{
    m_holdUntil = steadyNow + StatusPacing::hold;
    Journal::info(JournalArea::share, u"held"_s, {{u"minutes"_s, JournalValue::integer(30)}});
    emit changed();
}

void StatusLinkModel::unusable(double steadyNow)
{
    if (m_unusableNoted)
        return;
    bool needed = false;
    for (const StoredStatusLink& link : m_links)
        if (link.isOpen())
            needed = true;
    // With no open link the flag stays unset, so the problem is still noted once a link needs the
    // identity.
    if (!needed)
        return;
    m_unusableNoted = true;
    note(ShareProblem(ShareProblem::Kind::identityGone, ShareStage::renew, 0,
                      QString::fromLatin1(ShareProblem::noIdentityCode)));
    hold(steadyNow);
}

// Ends the link in the local list only; deleting its record is up to the caller. The live count in
// the journal is taken after the change.
void StatusLinkModel::end(const QString& id, const QString& why, Now now, bool log)
{
    mark(id, [&](StoredStatusLink& link) {
        link.state = StatusLinkState::ended;
        link.endedAt = now.wall;
    });
    m_pace.remove(id);
    if (log)
        Journal::info(JournalArea::share, u"ended"_s,
                      {{u"why"_s, JournalValue::word(why)}, {u"live"_s, JournalValue::integer(liveCount())}});
}

} // namespace Ferrow
