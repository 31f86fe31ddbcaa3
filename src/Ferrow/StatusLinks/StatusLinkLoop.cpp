// The upkeep loop of the status link model: once a second it carries out cancellations not yet sent,
// retires links whose upload is gone or whose final record is old, gives up cancellations that can
// no longer be sent, and lets the paced writes bring every live record up to date.
#include "Ferrow/StatusLinks/StatusLinkModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/StatusLink/StatusPacing.h"

#include <QSet>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

// `m_loopStarted` is set once and not cleared, so the loop starts at most once in a model's life.
// `cancel()` reads the same flag to decide whether it may start a tick of its own.
void StatusLinkModel::begin()
{
    if (!m_service || m_loopStarted)
        return;
    m_loopStarted = true;
    m_owner.start(run(QPointer<StatusLinkModel>(this)));
}

// Static and handed a QPointer, so the coroutine has no bare `this` to misuse after a wait:
// `stopped()` is asked before a member is read again. The token and the clock are copied into the
// frame, so the second of rest needs nothing from the model.
QCoro::Task<void> StatusLinkModel::run(QPointer<StatusLinkModel> self)
{
    if (stopped(self))
        co_return;
    const CancelToken token = self->m_owner.token();
    std::shared_ptr<ContinuousClock> clock = self->m_clocks.steady;
    {
        auto launching = self->launch();
        co_await std::move(launching);
    }
    // The second of rest counts from the end of each tick, so ticks never overlap.
    while (self && !token.isCancelled()) {
        auto resting = clock->sleepFor(seconds(1), token);
        co_await std::move(resting);
        if (stopped(self) || token.isCancelled())
            co_return;
        auto ticking = self->tick();
        co_await std::move(ticking);
    }
}

QCoro::Task<void> StatusLinkModel::launch()
{
    if (!m_service)
        co_return;
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    // Set before the first wait: from here on a tick started by `cancel()` may run while the
    // launch still waits for the service.
    m_begun = true;
    // With no time of a last tidy, the next tick tidies at once instead of waiting out
    // `tidyEvery`.
    m_lastTidy.reset();
    auto knowing = learnUID();
    const std::optional<QString> uid = co_await std::move(knowing);
    if (stopped(self))
        co_return;
    // After an unreadable file the list is empty for want of knowledge: every record in the database
    // would look unknown.
    if (uid && !m_loadUnreadable) {
        const QString owner = *uid;
        auto listing = service->listIDs(owner, m_owner.token());
        const ShareResult<QStringList> listed = co_await std::move(listing);
        if (stopped(self))
            co_return;
        if (listed.ok()) {
            // Gathered after the listing came back, so a link stored during that wait counts as
            // known. Links in every state go in: a pending cancellation is left to
            // `deletesOwed()`, which also ends the link.
            QSet<QString> known;
            for (const StoredStatusLink& link : m_links)
                known.insert(link.id);
            int deleted = 0;
            for (const QString& id : listed.value()) {
                if (known.contains(id))
                    continue;
                const QString unknown = id;
                auto removing = service->remove(unknown, owner, m_owner.token());
                const ShareDone removed = co_await std::move(removing);
                if (stopped(self))
                    co_return;
                // A removal that fails is only left out of the count. The record stays unknown to
                // the list, so the next launch finds it again and tries once more.
                if (removed.ok())
                    ++deleted;
            }
            if (deleted > 0)
                Journal::info(JournalArea::share, u"tidied"_s,
                              {{u"why"_s, JournalValue::word(u"unknown"_s)},
                               {u"links"_s, JournalValue::integer(deleted)}});
        }
    }
    auto ticking = tick();
    co_await std::move(ticking);
}

// The order matters: cancellations are marked and settled first, then old links are tidied, and
// only then are records written, so no write is spent on a link this pass has just dropped.
// `m_running` stays set across all the waits, which keeps a second pass from working on the same
// links.
QCoro::Task<void> StatusLinkModel::tick()
{
    if (!m_service || !m_begun || m_running)
        co_return;
    QPointer<StatusLinkModel> self(this);
    m_running = true;
    const Now at = now();
    std::optional<QString> uid;
    // Without links there is nothing to send, so an idle model does not ask the service for its
    // identity every second.
    if (!m_links.isEmpty()) {
        auto knowing = learnUID();
        uid = co_await std::move(knowing);
        if (stopped(self))
            co_return;
    }
    // This may call `cancel()`, which starts another tick; that one returns at once because
    // `m_running` is already set. The links it marks are picked up by `deletesOwed()` further down
    // in this same pass.
    cancelLinksOfGoneRows();
    if (!uid)
        unusable(at.steady);
    else
        endLinksOfGoneIdentity(*uid, at);
    {
        auto deleting = deletesOwed(uid, at);
        co_await std::move(deleting);
        if (stopped(self))
            co_return;
    }
    if (!m_lastTidy || at.steady - *m_lastTidy >= StatusPacing::tidyEvery) {
        // Stamped before the tidy runs, so a removal that fails in it waits for the next
        // `tidyEvery` and is not repeated at the next tick.
        m_lastTidy = at.steady;
        auto tidying = tidy(uid, at);
        co_await std::move(tidying);
        if (stopped(self))
            co_return;
    }
    // A hold stops only the paced writes; deletions and tidying have already run by now. With
    // `m_holdUntil` at 1900, a tick at 1899 ends here and one at 1900 clears the hold and writes.
    // The held tick still counts in `m_ticks` and must release `m_running`, or no later tick would
    // run.
    if (m_holdUntil && at.steady < *m_holdUntil) {
        m_running = false;
        ++m_ticks;
        co_return;
    }
    m_holdUntil.reset();
    {
        auto writing = writes(uid, at);
        co_await std::move(writing);
        if (stopped(self))
            co_return;
    }
    m_running = false;
    ++m_ticks;
}

void StatusLinkModel::cancelLinksOfGoneRows()
{
    // Without the task centre the set below would be empty, every live link would seem to have
    // lost its upload, and all of them would be cancelled.
    if (!m_tasks)
        return;
    QSet<QUuid> present;
    for (const UploadTask* task : m_tasks->tasks())
        present.insert(task->id());
    QStringList ids;
    for (const StoredStatusLink& link : m_links)
        if (link.isLive() && !present.contains(link.upload))
            ids.append(link.id);
    if (!ids.isEmpty())
        cancel(ids, u"cleared"_s);
}

// A pending link with no stored identity ends here too, since an empty `link.uid` differs from any
// `uid`. Live links of another identity are left alone. The ids are collected first because the
// list may change while links are ended.
void StatusLinkModel::endLinksOfGoneIdentity(const QString& uid, Now now)
{
    QStringList ids;
    for (const StoredStatusLink& link : m_links)
        if (link.state == StatusLinkState::cancelPending && link.uid != uid)
            ids.append(link.id);
    if (ids.isEmpty())
        return;
    for (const QString& id : ids)
        end(id, {}, now, false);
    Journal::info(JournalArea::share, u"ended"_s,
                  {{u"why"_s, JournalValue::word(u"gone"_s)},
                   {u"links"_s, JournalValue::integer(ids.size())},
                   {u"live"_s, JournalValue::integer(liveCount())}});
}

QCoro::Task<void> StatusLinkModel::deletesOwed(std::optional<QString> uid, Now now)
{
    if (!uid)
        co_return;
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    QStringList ids;
    // Only links of the current identity are taken. The ids are a snapshot, as the list can change
    // during each wait below.
    for (const StoredStatusLink& link : m_links)
        if (link.state == StatusLinkState::cancelPending && link.uid == uid)
            ids.append(link.id);
    const QString owner = *uid;
    for (const QString& id : ids) {
        // A link without an entry gets a default pace, the same one `cancel()` gives, so its
        // deletion is due at once. After failures the wait is measured from `tried` to the start
        // of the tick, not to the present moment.
        const Pace pace = m_pace.value(id);
        if (!StatusPacing::retryDue(pace.failures, pace.tried, now.steady))
            continue;
        const QString linkID = id;
        auto removing = service->remove(linkID, owner, m_owner.token());
        const ShareDone removed = co_await std::move(removing);
        if (stopped(self))
            co_return;
        if (removed.ok()) {
            // A deletion that went through proves the service can be reached, so the offline spell
            // ends and `note()` will journal the next one.
            if (m_offline) {
                m_offline = false;
                emit changed();
            }
            end(linkID, {}, now, false);
            continue;
        }
        auto failing = deleteFailed(linkID, removed.problem(), now.steady);
        const bool stop = co_await std::move(failing);
        if (stop)
            co_return;
    }
}

// Works in three steps: removes the records of live links whose final record is old, ends pending
// cancellations that cannot be sent, then drops ended links from the list. Only the first step
// needs an identity and talks to the service.
QCoro::Task<void> StatusLinkModel::tidy(std::optional<QString> uid, Now now)
{
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);

    int aged = 0;
    if (uid) {
        QStringList ids;
        for (const StoredStatusLink& link : m_links)
            if (link.isLive() && link.uid == uid && link.finalLanded &&
                now.wall - *link.finalLanded >= StatusPacing::tidyAfter)
                ids.append(link.id);
        const QString owner = *uid;
        for (const QString& id : ids) {
            const QString linkID = id;
            auto removing = service->remove(linkID, owner, m_owner.token());
            const ShareDone removed = co_await std::move(removing);
            if (stopped(self))
                co_return;
            // The link leaves the list only once its record is gone. After a failure it stays, and
            // the next tidy finds it again.
            if (!removed.ok())
                continue;
            // Copied afresh after each wait, so links made or cancelled in the meantime are not
            // overwritten.
            QList<StoredStatusLink> links = m_links;
            links.removeIf([&](const StoredStatusLink& l) { return l.id == linkID; });
            setLinks(std::move(links));
            m_pace.remove(linkID);
            ++aged;
        }
    }

    // Pending cancellations that no identity of this computer can send: given up after a day.
    int dark = 0;
    QStringList darkIDs;
    // The age runs from the last write, or from the making if there was none, and not from the
    // cancellation. When `uid` is known, the tick has already ended the links of other identities,
    // so this serves mainly the case where no identity is known.
    for (const StoredStatusLink& link : m_links)
        if (link.state == StatusLinkState::cancelPending && (!uid || !link.uid || link.uid != uid) &&
            now.wall - link.lastWrite.value_or(link.made) >= StatusPacing::darkAfter)
            darkIDs.append(link.id);
    for (const QString& id : darkIDs) {
        end(id, {}, now, false);
        ++dark;
    }
    if (dark > 0)
        Journal::info(JournalArea::share, u"ended"_s,
                      {{u"why"_s, JournalValue::word(u"dark"_s)},
                       {u"links"_s, JournalValue::integer(dark)},
                       {u"live"_s, JournalValue::integer(liveCount())}});

    const qsizetype before = m_links.size();
    QSet<QUuid> present;
    if (m_tasks)
        for (const UploadTask* task : m_tasks->tasks())
            present.insert(task->id());
    QList<StoredStatusLink> links = m_links;
    // An ended link goes with its upload or when it is old enough. One without `endedAt` counts as
    // ended just now, so it stays until its upload goes. Without a task centre `present` is empty
    // and every ended link is dropped.
    links.removeIf([&](const StoredStatusLink& link) {
        return link.state == StatusLinkState::ended &&
               (!present.contains(link.upload) ||
                now.wall - link.endedAt.value_or(now.wall) >= StatusPacing::tidyAfter);
    });
    setLinks(std::move(links));
    // `before` was counted after the aged links had left, so the size alone would miss them: of 5
    // links with 1 aged, `before` is 4 and stays 4, yet the file must be saved.
    if (aged > 0) {
        Journal::info(JournalArea::share, u"tidied"_s,
                      {{u"why"_s, JournalValue::word(u"aged"_s)}, {u"links"_s, JournalValue::integer(aged)}});
        save();
    } else if (m_links.size() != before) {
        save();
    }
}

} // namespace Ferrow
