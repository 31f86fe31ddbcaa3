/*
 * Holds the list of links in memory and carries out what the user asks of it: making, copying and
 * cancelling a link. `create()` goes to the service first and stores the link only after a yes,
 * while `cancel()` marks and saves first and leaves the deletion to a later `tick()`. Both edit a
 * copy of `m_links`, hand it to `setLinks()`, which tells the views, and then call `save()`. Each
 * wait on the service may outlast the model, so the code asks `stopped()` before it touches a
 * member again. `record()` stands apart from this state and turns an upload's present state into
 * what a link shows.
 */
#include "Ferrow/StatusLinks/StatusLinkModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/StatusLink/StatusLinkID.h"
#include "RcloneKit/StatusLink/StatusPacing.h"
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

using Case = UploadTask::State::Case;

// Counted in UTF-16 units, as QString counts: an emoji that takes two units uses up two of the 60.
constexpr qsizetype kNameLength = 60;

void putOnClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString trimmedName(const QString& label)
{
    // Trimmed before the cut, so leading spaces do not use up the length: three spaces and 60
    // letters keep all 60 letters.
    return label.trimmed().left(kNameLength);
}

} // namespace

QString StatusLinkModel::sentence(CreateProblem problem)
{
    switch (problem) {
    case CreateProblem::noIdentity:
        return u"The link service takes no new computers right now."_s;
    case CreateProblem::unreachable:
        return u"Could not reach the link service. Try again."_s;
    case CreateProblem::refused:
        return u"The link service said no. Try again later."_s;
    case CreateProblem::unsafe:
        return u"This computer could not make a safe link."_s;
    }
    return {};
}

// Folds the service's kinds into the four the user is told about: an identity that is gone reads
// as a refusal, and a misfit as an unsafe link. A value outside the enum falls back to refused.
StatusLinkModel::CreateProblem StatusLinkModel::createProblem(ShareProblem::Kind kind)
{
    switch (kind) {
    case ShareProblem::Kind::refused:
    case ShareProblem::Kind::identityGone:
        return CreateProblem::refused;
    case ShareProblem::Kind::unreachable:
        return CreateProblem::unreachable;
    case ShareProblem::Kind::noIdentity:
        return CreateProblem::noIdentity;
    case ShareProblem::Kind::misfit:
        return CreateProblem::unsafe;
    }
    return CreateProblem::refused;
}

StatusLinkModel::StatusLinkModel(UploadTaskCenter* tasks, StatusLinkStore store,
                                 std::shared_ptr<StatusLinkService> service, Clocks clocks,
                                 Pasteboard pasteboard, QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_store(std::move(store)), m_tasks(tasks),
      m_clocks(std::move(clocks)), m_pasteboard(std::move(pasteboard))
{
    // `now()` uses both clocks without a test, and `copy()` calls the pasteboard the same way, so
    // each gap must be filled here.
    if (!m_clocks.wall)
        m_clocks.wall = std::make_shared<SystemWallClock>();
    if (!m_clocks.steady)
        m_clocks.steady = std::make_shared<BootClock>();
    if (!m_pasteboard)
        m_pasteboard = &putOnClipboard;
    // The list is put in place directly, since no view can be connected yet to hear `changed()`.
    // Whether the file was unreadable is kept for `launch()`, which could not tell that case from
    // a list that is truly empty.
    StatusLinkLoad load = m_store.load();
    m_links = std::move(load.links);
    m_loadUnreadable = load.unreadable;
}

StatusLinkModel::~StatusLinkModel()
{
    m_owner.drain();
}

std::unique_ptr<StatusLinkModel> StatusLinkModel::sample(QList<StoredStatusLink> links,
                                                         UploadTaskCenter* tasks,
                                                         std::optional<Problem> problem)
{
    auto model = std::make_unique<StatusLinkModel>(tasks, StatusLinkStore(std::nullopt), nullptr, Clocks{});
    model->showSample(std::move(links), std::move(problem));
    return model;
}

void StatusLinkModel::showSample(QList<StoredStatusLink> links, std::optional<Problem> problem)
{
    m_links = std::move(links);
    m_problem = std::move(problem);
    // Lets `whyCreateIsOff()` pass without a service, so views draw the button as usable;
    // `create()` and `copy()` still return false when there is no service.
    m_drawing = true;
    emit changed();
}

// Takes the new list by value, so callers edit a copy and `m_links` stays whole until the swap.
// Pointers from `find()` do not survive the swap, and a caller that wants the change on disk must
// call `save()` itself.
void StatusLinkModel::setLinks(QList<StoredStatusLink> links)
{
    if (links == m_links)
        return;
    m_links = std::move(links);
    emit changed();
}

void StatusLinkModel::touch()
{
    emit changed();
}

void StatusLinkModel::save()
{
    // A save that fails leaves the file as it was; the next change saves the whole list again.
    m_store.save(m_links);
}

StatusLinkModel::Now StatusLinkModel::now() const
{
    const double steady = std::chrono::duration<double>(m_clocks.steady->now()).count();
    // Milliseconds become seconds with the fraction kept: 1500 ms is 1.5.
    return Now{double(m_clocks.wall->now().toMSecsSinceEpoch()) / 1000.0, steady};
}

// Adds a default entry when the id has none. The reference holds only until the hash next changes,
// so it must not be kept across a wait.
StatusLinkModel::Pace& StatusLinkModel::paceOf(const QString& id)
{
    return m_pace[id];
}

// The pointer leads into `m_links` and is void once the list is replaced; copy what is needed
// before any wait.
const StoredStatusLink* StatusLinkModel::find(const QString& id) const
{
    for (const StoredStatusLink& link : m_links)
        if (link.id == id)
            return &link;
    return nullptr;
}

UploadTask* StatusLinkModel::upload(const QUuid& id) const
{
    if (!m_tasks)
        return nullptr;
    for (UploadTask* task : m_tasks->tasks())
        if (task->id() == id)
            return task;
    return nullptr;
}

QList<StoredStatusLink> StatusLinkModel::links(const QUuid& upload) const
{
    QList<StoredStatusLink> out;
    for (const StoredStatusLink& link : m_links)
        if (link.upload == upload)
            out.append(link);
    return out;
}

int StatusLinkModel::liveCount() const
{
    int n = 0;
    for (const StoredStatusLink& link : m_links)
        if (link.isLive())
            ++n;
    return n;
}

// With two open links of identity A and one of B, the count is 3 while `m_uid` is empty and 2 once
// it is A. A link without a stored identity also stops counting once `m_uid` is known.
int StatusLinkModel::openCount(const std::optional<QUuid>& upload) const
{
    int n = 0;
    for (const StoredStatusLink& link : m_links) {
        if (!link.isOpen() || (upload && link.upload != *upload))
            continue;
        if (m_uid && link.uid != m_uid)
            continue;
        ++n;
    }
    return n;
}

std::optional<QString> StatusLinkModel::whyCreateIsOff(const UploadTask& task) const
{
    if (!m_service && !m_drawing)
        return u"Status links are not available in this build."_s;
    // Asked before the state, so an upload still waiting to start passes whatever its case; for
    // the others, a case not listed below means it has ended.
    if (!task.isWaitingToStart()) {
        switch (task.state().is) {
        case Case::waitingConfig:
        case Case::uploading:
        case Case::settling:
        case Case::waitingQuiet:
        case Case::verifying:
            break;
        default:
            return u"This upload has ended. A link is made only while it waits or runs."_s;
        }
    }
    // At the limit the answer is already no, so the last link allowed is made while the count is
    // one below it. The sentences spell out 10 and 40 by hand and must change together with the
    // constants.
    if (openCount(task.id()) >= StatusPacing::perUpload)
        return u"This upload has 10 links already. Cancel one to make another."_s;
    if (openCount() >= StatusPacing::perMac)
        return u"This computer has 40 links open already. Cancel some in Settings, Web."_s;
    return std::nullopt;
}

std::optional<StatusLinkModel::CreateProblem> StatusLinkModel::problem(const QUuid& upload) const
{
    if (m_problem && m_problem->upload == upload)
        return m_problem->kind;
    return std::nullopt;
}

// Needs a service, which `launch()`, `tick()` and `create()` check before they call. An answer of
// none also replaces `m_uid`, after which `openCount()` counts the links of every identity again.
// The answer is returned even if the model went meanwhile, so callers must ask `stopped()`.
QCoro::Task<std::optional<QString>> StatusLinkModel::learnUID()
{
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    auto knowing = service->knownUID(m_owner.token());
    std::optional<QString> uid = co_await std::move(knowing);
    if (self && uid != m_uid) {
        m_uid = uid;
        emit changed();
    }
    co_return uid;
}

// Makes the id, learns the identity, prepares it, sends the first record and only then stores the
// link. `task` may be destroyed during any wait, so after the first one only `alive` and the
// copied id are used. `m_creating` allows one attempt at a time over all uploads.
QCoro::Task<bool> StatusLinkModel::create(UploadTask& task, QString name)
{
    if (!m_service || whyCreateIsOff(task) || m_creating)
        co_return false;
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    QPointer<UploadTask> alive(&task);
    const QUuid upload = task.id();
    m_creating = true;
    m_problem.reset();
    emit changed();
    // Uses `this`, so after a wait it may be called only behind a `stopped()` test. Without a kind
    // the attempt ends with no problem stored.
    const auto fail = [this, upload](std::optional<CreateProblem> kind) {
        if (kind)
            m_problem = Problem{upload, *kind};
        m_creating = false;
        emit changed();
        return false;
    };

    // Made before the service is asked for anything, so a failing random source costs no call.
    const std::optional<QString> id = StatusLinkID::make(fill);
    if (!id)
        co_return fail(CreateProblem::unsafe);

    // The counts only hold once the current identity is known: links of another one do not count.
    auto knowing = learnUID();
    const std::optional<QString> known = co_await std::move(knowing);
    if (stopped(self))
        co_return false;
    // Asked again because the upload may have ended during the wait, and the limits may count
    // differently now that the identity is known. No problem is stored: `whyCreateIsOff()` gives
    // the reason itself.
    if (!alive || whyCreateIsOff(*alive))
        co_return fail(std::nullopt);
    // A new identity would orphan the links that are open under the one this computer cannot read now.
    if (openCount() > 0 && !known)
        co_return fail(CreateProblem::refused);

    auto preparing = service->prepare(m_owner.token());
    const ShareResult<QString> prepared = co_await std::move(preparing);
    if (stopped(self))
        co_return false;
    if (!prepared.ok()) {
        note(prepared.problem());
        co_return fail(createProblem(prepared.problem().kind));
    }
    const QString uid = prepared.value();
    if (m_uid != uid) {
        m_uid = uid;
        emit changed();
    }
    if (!alive)
        co_return fail(std::nullopt);
    // Taken after the waits, so the link starts with the upload's present state and not the one
    // from when the user asked.
    const StatusRecord first = record(*alive);
    const Now at = now();

    const QString linkID = *id;
    auto creating = service->create(linkID, uid, first, m_owner.token());
    const ShareDone made = co_await std::move(creating);
    // If the model goes during this wait, the service may hold a record that no stored link knows;
    // the next launch removes such records.
    if (stopped(self))
        co_return false;
    if (!made.ok()) {
        note(made.problem());
        co_return fail(createProblem(made.problem().kind));
    }

    StoredStatusLink link;
    link.id = linkID;
    link.upload = upload;
    link.name = trimmedName(name);
    link.made = at.wall;
    link.lastWrite = at.wall;
    // The upload may have ended while the identity was prepared, so even the first record can be
    // final. Its time must be set here, since `tidy()` retires a live link only by `finalLanded`.
    if (isFinal(first.s))
        link.finalLanded = at.wall;
    link.state = StatusLinkState::live;
    link.uid = uid;
    QList<StoredStatusLink> links = m_links;
    links.append(link);
    setLinks(std::move(links));
    // Enters the first record as already sent and tried, so the pacing counts from the creation
    // and does not take the link for one without a write.
    m_pace.insert(linkID, Pace{first, at.steady, false, 0});
    m_offline = false;
    save();
    Journal::info(JournalArea::share, u"made"_s,
                  {{u"live"_s, JournalValue::integer(liveCount())},
                   {u"links"_s, JournalValue::integer(openCount(upload))}});
    m_creating = false;
    emit changed();
    co_return true;
}

QCoro::Task<bool> StatusLinkModel::copy(StoredStatusLink given)
{
    if (!m_service)
        co_return false;
    // The caller's copy may be out of date, so the state and identity come from the model's own
    // entry. They are copied out because the pointer may be void after the wait.
    const StoredStatusLink* found = find(given.id);
    if (!found || !found->isLive() || !found->uid)
        co_return false;
    const QString id = found->id;
    const QString uid = *found->uid;
    std::shared_ptr<StatusLinkService> service = m_service;
    QPointer<StatusLinkModel> self(this);
    auto knowing = service->knownUID(m_owner.token());
    const std::optional<QString> known = co_await std::move(knowing);
    // The address is given out only while this computer still holds the identity the link was made
    // under.
    if (stopped(self) || known != uid)
        co_return false;
    const std::optional<QString> address = StatusLinkID::address(service->config().pageURL, uid, id);
    if (!address)
        co_return false;
    m_pasteboard(*address);
    co_return true;
}

// Only marks the links and saves; the records are deleted by `deletesOwed()`. Because the mark is
// on disk first, a quit before the deletion leaves it to the next run. Ids that are unknown or no
// longer live are passed over, and if none is left nothing is saved or journalled.
void StatusLinkModel::cancel(const QStringList& ids, const QString& why)
{
    if (m_links.isEmpty())
        return;
    QList<StoredStatusLink> links = m_links;
    int count = 0;
    for (StoredStatusLink& link : links) {
        if (!link.isLive() || !ids.contains(link.id))
            continue;
        link.state = StatusLinkState::cancelPending;
        // A fresh pace: the deletion is due at once.
        m_pace.insert(link.id, Pace{});
        ++count;
    }
    if (count == 0)
        return;
    setLinks(std::move(links));
    save();
    Journal::info(JournalArea::share, u"cancelled"_s,
                  {{u"why"_s, JournalValue::word(why)},
                   {u"links"_s, JournalValue::integer(count)},
                   {u"live"_s, JournalValue::integer(liveCount())}});
    // Sends the deletion now instead of after the second of rest. If a tick is already running
    // this one returns at once, and a later pass deletes the records.
    if (m_loopStarted)
        m_owner.start(tick());
}

void StatusLinkModel::cancelAll()
{
    QStringList ids;
    for (const StoredStatusLink& link : m_links)
        if (link.isLive())
            ids.append(link.id);
    cancel(ids, u"all"_s);
}

void StatusLinkModel::note(const ShareProblem& problem)
{
    QString event = u"refused"_s;
    if (problem.kind == ShareProblem::Kind::unreachable) {
        // The flag is cleared by a successful creation or deletion, so three unreachable calls in
        // a row journal one line, and the next failure after a success journals another.
        if (m_offline)
            return;
        m_offline = true;
        emit changed();
        event = u"unreachable"_s;
    }
    Journal::info(JournalArea::share, event,
                  {{u"stage"_s, JournalValue::word(stageText(problem.stage))},
                   {u"status"_s, JournalValue::integer(problem.status)},
                   {u"code"_s, JournalValue::word(problem.code.isEmpty() ? u"NONE"_s : problem.code)}});
}

StatusRecord StatusLinkModel::record(const UploadTask& task)
{
    QList<TransferStats> stats;
    for (const std::shared_ptr<TransferJob>& job : task.jobs())
        if (job)
            stats.append(job->stats());
    const TransferFigures sum = TransferFigures::adding(stats);
    // Without a job the sums are plain zeros, which would show as 0 of 0 files; the fields are
    // left empty instead.
    const bool anyJob = !stats.isEmpty();
    const std::optional<qint64> progress =
        anyJob ? StatusRecord::progress(sum.bytes, sum.totalBytes) : std::nullopt;
    const std::optional<qint64> files = anyJob ? std::optional<qint64>(sum.files) : std::nullopt;
    const std::optional<qint64> totalFiles = anyJob ? std::optional<qint64>(sum.totalFiles) : std::nullopt;
    const qint64 transferred = task.summary().transferred();
    // Comes from the task's summary and not from the jobs, and a count of zero is left out.
    const std::optional<qint64> done = transferred >= 1 ? std::optional<qint64>(transferred) : std::nullopt;
    std::optional<qint64> speed;
    // Tested before the cast, because turning an infinite or NaN double into an integer is
    // undefined. A speed of 0.4 is left out, 2.7 becomes 2, and a larger one is held at
    // `maxSpeed`.
    if (std::isfinite(sum.speed) && sum.speed >= 1)
        speed = qint64(std::min(sum.speed, double(StatusRecord::maxSpeed)));

    switch (task.state().is) {
    case Case::scheduled:
    case Case::waitingQuiet:
        return StatusRecord(StatusWord::waiting);
    case Case::waitingConfig:
    case Case::overdue:
        return StatusRecord(StatusWord::paused);
    case Case::uploading:
        // Keeps the figures reached so far but leaves out speed and time left, which would be
        // misleading while the upload is held.
        if (task.heldToTryAgain())
            return StatusRecord(StatusWord::paused, progress, files, totalFiles);
        return StatusRecord(StatusWord::uploading, progress, files, totalFiles, speed, sum.secondsLeft);
    case Case::settling:
    case Case::verifying:
        // The same count fills both file fields, so 12 transferred files show as 12 of 12 while
        // the check runs.
        return StatusRecord(StatusWord::checking, std::nullopt, done, done);
    case Case::finished:
        // Problems are asked first, so a finished upload that has some is not shown as done.
        if (task.hasProblems())
            return StatusRecord(StatusWord::problem, std::nullopt, done, done);
        return StatusRecord(StatusWord::done, 1000, done, done, std::nullopt, std::nullopt,
                            task.isVerified());
    case Case::failed:
    case Case::cancelled:
    case Case::interrupted:
        return StatusRecord(StatusWord::stopped);
    }
    return StatusRecord(StatusWord::stopped);
}

} // namespace Ferrow
