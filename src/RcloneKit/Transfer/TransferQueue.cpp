#include "RcloneKit/Transfer/TransferQueue.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Util/EnumWords.h"
#include "RcloneKit/Util/StateFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace RcloneKit {

using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;

namespace {

JournalField field(const char* key, JournalValue value)
{
    return JournalField{QString::fromLatin1(key), std::move(value)};
}

bool isRunning(const TransferJob& job)
{
    return job.state().is == TransferJob::State::Case::running;
}

bool isQueued(const TransferJob& job)
{
    return job.state().is == TransferJob::State::Case::queued;
}

QDateTime finishTime(const TransferJob& job)
{
    return job.finishedAt().value_or(QDateTime());
}

// What a plan does, apart from its id and title: a job started again of the same plan writes the same
// files.
QString planKey(const JobPlan& plan)
{
    QStringList parts{word(plan.kind)};
    parts += plan.arguments;
    parts << (plan.filesFrom ? plan.filesFrom->join(u'\n') : u"*"_s);
    return parts.join(QChar(0));
}

// Where a plan writes a name it copies: the target itself for a single-file copy.
QString targetOf(const JobPlan& plan, const QString& name)
{
    const QString target = plan.arguments.value(2);
    if (plan.arguments.value(0) == u"copyto"_s)
        return target;
    return nameUnder(target, name);
}

// Where a plan reads a name it copies: the source itself for a single-file copy.
QString sourceOf(const JobPlan& plan, const QString& name)
{
    const QString source = plan.arguments.value(1);
    if (plan.arguments.value(0) == u"copyto"_s)
        return source;
    return nameUnder(source, name);
}

// A file's folder and its name in it: "sftp:Backup/film.bin" is "film.bin" in "sftp:Backup", "sftp:/a"
// is "a" in "sftp:/", and "sftp:a" is "a" at the remote's top, "sftp:".
std::pair<QString, QString> splitName(const QString& path)
{
    const qsizetype colon = path.startsWith(u'/') ? -1 : path.indexOf(u':');
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= colon)
        return {path.left(colon + 1), path.mid(colon + 1)};
    QString folder = path.left(slash);
    if (folder.isEmpty() || folder.endsWith(u':'))
        folder += u'/';
    return {folder, path.mid(slash + 1)};
}

// The copy of one file from `source` to `target`, and the file's name in it. A copy of its folders
// looks the file up through a list, so that rclone's errors name no file; a file whose name changed on
// the way stands for itself.
std::pair<JobPlan, QString> planOfOne(const QString& source, const QString& target)
{
    JobPlan plan;
    plan.kind = Kind::upload;
    const auto [from, name] = splitName(source);
    const auto [into, named] = splitName(target);
    if (name == named && !name.isEmpty() && nameUnder(into, named) == target) {
        plan.arguments = {u"copy"_s, from, into};
        plan.filesFrom = QStringList{name};
        return {plan, name};
    }
    plan.arguments = {u"copyto"_s, source, target};
    return {plan, target};
}

// Never more than one save every this many seconds for files that began.
constexpr std::chrono::seconds inFlightSaveEvery{2};

bool finishedEarlier(const TransferQueue::Job& a, const TransferQueue::Job& b)
{
    const QDateTime ta = finishTime(*a), tb = finishTime(*b);
    if (!ta.isValid() || !tb.isValid())
        return !ta.isValid() && tb.isValid();
    return ta < tb;
}

} // namespace

TransferQueue::TransferQueue(TransferJob::Clocks clocks, QObject* parent) : QObject(parent), m_clocks(clocks)
{
    if (!m_clocks.continuous) {
        m_ownClock = std::make_unique<BootClock>();
        m_clocks.continuous = m_ownClock.get();
    }
}

TransferQueue::~TransferQueue()
{
    *m_alive = false;
    // A run left behind would keep rclone going with nobody to hear its end.
    for (const Job& job : m_jobs)
        if (isRunning(*job))
            job->stop();
    m_tasks.drain();
}

TransferQueue::Instant TransferQueue::now() const
{
    return m_clocks.continuous->now();
}

void TransferQueue::setMaxSimultaneous(int max)
{
    if (max == m_maxSimultaneous)
        return;
    m_maxSimultaneous = max;
    emit maxSimultaneousChanged();
}

void TransferQueue::setHeld(bool held)
{
    if (held == m_isHeld)
        return;
    m_isHeld = held;
    emit isHeldChanged();
    if (!held)
        pump();
}

TransferQueue::Job TransferQueue::make(const JobPlan& plan)
{
    auto job = std::make_shared<TransferJob>(plan, m_clocks);
    const std::weak_ptr<bool> alive = m_alive;
    const std::weak_ptr<TransferJob> weakJob = job;
    auto both = [this, alive, weakJob]() -> std::shared_ptr<TransferJob> {
        return alive.expired() ? nullptr : weakJob.lock();
    };
    job->hooks.onSignInFailure = [this, both](const RcloneCause& cause) {
        if (auto j = both(); j && onSignInFailure)
            onSignInFailure(*j, cause);
    };
    if (stuckAfterLoss)
        job->stuckAfter = *stuckAfterLoss;
    job->hooks.onInFlight = [this, alive] {
        if (const auto living = alive.lock(); living && *living)
            inFlightChanged();
    };
    const auto carried = m_cutTwiceHalf.constFind(planKey(plan));
    if (carried != m_cutTwiceHalf.cend())
        job->carry(carried->first, carried->second);
    if (nextTryAfterLoss)
        job->hooks.nextTryAfterLoss = nextTryAfterLoss;
    job->hooks.onStopWhileHeld = [this, both] {
        const auto j = both();
        if (!j)
            return false;
        const std::optional<RcloneService> rclone = serviceProvider ? serviceProvider() : std::nullopt;
        if (!rclone)
            return false;
        // Not within the limit of transfers at once: it sends nothing, and the stop must not wait.
        j->begin();
        m_tasks.start(runJob(j, *rclone));
        return true;
    };
    switch (plan.kind) {
    case Kind::upload:
        job->hooks.onBytes = [this, both](qint64 n) {
            if (auto j = both(); j && onUploadedBytes)
                onUploadedBytes(*j, n);
        };
        job->hooks.onLimitMessage = [this, both] {
            if (auto j = both(); j && onUploadLimit)
                onUploadLimit(*j);
        };
        job->hooks.nextTryAfterLimit = [this, both](int tries, Instant since, Instant at) {
            if (auto j = both(); j && nextTry)
                return nextTry(*j, tries, since, at);
            return LimitWait::next(tries, since, at, std::nullopt);
        };
        break;
    case Kind::download:
        job->hooks.onBytes = [this, both](qint64 n) {
            if (auto j = both(); j && onDownloadedBytes)
                onDownloadedBytes(*j, n);
        };
        job->hooks.roomAhead = [this, both](const DiskRoom::Disk& disk) -> qint64 {
            auto j = both();
            return j ? roomTaken(disk, j.get()) : 0;
        };
        if (readDisk)
            job->hooks.readDisk = readDisk;
        break;
    case Kind::delete_:
        break;
    }
    return job;
}

QList<TransferQueue::Job> TransferQueue::add(const QList<JobPlan>& plans, bool forUpload,
                                             const QSet<QUuid>& emptyAtStart)
{
    QList<Job> made;
    for (const JobPlan& plan : plans) {
        Job job = make(plan);
        job->setBelongsToUpload(forUpload);
        job->setStartsIntoEmptyFolder(emptyAtStart.contains(plan.id));
        made.append(job);
    }
    m_jobs.append(made);
    emit jobsChanged();
    for (const Job& job : made) {
        if (onQueued)
            onQueued(job);
        const auto waiting =
            std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return isQueued(*j); });
        Journal::info(JournalArea::transfer, u"queued"_s,
                      {field("id", JournalValue::id(job->id())),
                       field("kind", JournalValue::word(word(job->plan().kind))),
                       field("waiting", JournalValue::integer(waiting)),
                       field("running", JournalValue::integer(runningCount())),
                       field("max", JournalValue::integer(m_maxSimultaneous))});
    }
    saveRunning();
    pump();
    return made;
}

void TransferQueue::addSamples(const QList<Job>& jobs)
{
    if (jobs.isEmpty())
        return;
    m_jobs.append(jobs);
    emit jobsChanged();
}

void TransferQueue::pump()
{
    if (m_isHeld || (configLocked && configLocked()))
        return;
    const std::optional<RcloneService> service = serviceProvider ? serviceProvider() : std::nullopt;
    if (!service) {
        const auto waiting =
            std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return isQueued(*j); });
        if (waiting > 0)
            Journal::warning(JournalArea::transfer, u"no_rclone"_s,
                             {field("waiting", JournalValue::integer(waiting))});
        return;
    }
    int free = std::max(m_maxSimultaneous, 1) - runningCount();
    const Instant at = now();
    QList<SpeedBook::Running<Kind>> running;
    for (const Job& job : m_jobs)
        if (isRunning(*job))
            running.append({job->plan().kind, accountOf ? accountOf(*job) : std::nullopt});

    // A copy: starting a job may change observers, never the list itself.
    const QList<Job> candidates = m_jobs;
    for (const Job& job : candidates) {
        if (!isQueued(*job))
            continue;
        if (job->waitsToTryAgain() && *job->holdUntil() > at)
            continue;
        if (job->waitsToTryAgain() && job->holdReason() == TransferJob::Hold::connection &&
            job->networkDown() && !job->triedNow())
            continue;
        if (free <= 0)
            continue;
        const std::optional<QString> account = accountOf ? accountOf(*job) : std::nullopt;
        if (SpeedBook::mustWait(job->plan().kind, account, running)) {
            if (!m_waitedTurn.contains(job->id())) {
                m_waitedTurn.insert(job->id());
                const auto waiting = std::count_if(m_jobs.begin(), m_jobs.end(), [this](const Job& j) {
                    return isQueued(*j) && m_waitedTurn.contains(j->id());
                });
                Journal::info(JournalArea::transfer, u"turn_wait"_s,
                              {field("kind", JournalValue::word(word(job->plan().kind))),
                               field("waiting", JournalValue::integer(waiting))});
            }
            continue;
        }
        running.append({job->plan().kind, account});
        if (job->legCount() == 0 && !job->live) {
            job->live = liveSetup ? liveSetup(*job) : std::nullopt;
            job->liveOff = job->live || !liveOff ? std::nullopt : liveOff(*job);
        }
        const TransferJob::NextLeg first =
            jobService ? jobService(*job, *service) : TransferJob::NextLeg{*service, std::nullopt};
        job->speed = first.plan;
        const std::weak_ptr<bool> alive = m_alive;
        const std::weak_ptr<TransferJob> weakJob = job;
        job->hooks.nextLeg = [this, alive, weakJob, base = *service]() -> TransferJob::NextLeg {
            const auto self = weakJob.lock();
            if (alive.expired() || !self)
                return {base, std::nullopt};
            const std::optional<RcloneService> now = serviceProvider ? serviceProvider() : std::nullopt;
            const RcloneService& from = now ? *now : base;
            return jobService ? jobService(*self, from) : TransferJob::NextLeg{from, std::nullopt};
        };
        job->hooks.othersRunning = [this, alive, weakJob] {
            if (alive.expired())
                return false;
            const auto self = weakJob.lock();
            return std::any_of(m_jobs.begin(), m_jobs.end(), [&](const Job& j) {
                return j != self && isRunning(*j) && j->plan().kind != Kind::delete_;
            });
        };
        const bool firstBegin = !job->startedAt();
        job->begin();
        // A file a cut-off run leaves half-written is told apart by the time its job began, so that
        // time is on disk before rclone writes anything.
        if (firstBegin)
            saveRunning();
        if (job->plan().kind != Kind::delete_ && onTransferStart)
            onTransferStart(*job);
        if (onActivityChange)
            onActivityChange();
        QCoro::Task<void> run = runJob(job, first.service);
        m_tasks.start(std::move(run));
        --free;
    }
    wakeForHolds(at);
}

QCoro::Task<void> TransferQueue::runJob(Job job, RcloneService service)
{
    QCoro::Task<void> running = job->run(service);
    co_await std::move(running);
    if (!*m_alive)
        co_return;
    if (job->state().is == TransferJob::State::Case::stopped ||
        job->state().is == TransferJob::State::Case::failed)
        noteHalfUploads(*job, service);
    bumpFinished(job->plan().refresh);
    if (job->waitsToTryAgain()) {
        if (job->holdReason() == TransferJob::Hold::dailyLimit) {
            if (onLimitHold)
                onLimitHold(*job);
        } else if (job->holdReason() == TransferJob::Hold::connection) {
            job->setNetworkDown(!networkIsUp());
        }
    }
    trim();
    saveRunning();
    pump();
    if (onActivityChange)
        onActivityChange();
}

void TransferQueue::bumpFinished(const QList<RemoteLocation>& places)
{
    if (m_finishedPlaces.size() >= placesKept)
        m_finishedPlaces.remove(0, m_finishedPlaces.size() - placesKept + 1);
    ++m_finishedCount;
    m_finishedPlaces.append({m_finishedCount, places});
    emit finishedCountChanged();
}

void TransferQueue::wakeForHolds(Instant at)
{
    if (m_holdWake) {
        m_holdWake->cancel();
        m_holdWake.reset();
        m_wakeAt.reset();
    }
    std::optional<Instant> earliest;
    for (const Job& job : m_jobs)
        if (isQueued(*job) && job->holdUntil() && *job->holdUntil() > at)
            if (!earliest || *job->holdUntil() < *earliest)
                earliest = job->holdUntil();
    if (!earliest)
        return;
    // Never a busy wait on a hold that ends a moment from now.
    const Instant deadline = std::max(*earliest, now() + seconds(0.01));
    const CancelToken token = m_tasks.token().child();
    m_holdWake = token;
    m_wakeAt = deadline;
    QCoro::Task<void> wake = sleepThenPump(deadline, token);
    m_tasks.start(std::move(wake));
}

QCoro::Task<void> TransferQueue::sleepThenPump(Instant deadline, CancelToken token)
{
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<bool> sleeping = m_clocks.continuous->sleepUntil(deadline, token);
    const bool reached = co_await std::move(sleeping);
    if (!reached || token.isCancelled() || alive.expired() || !*alive.lock())
        co_return;
    m_holdWake.reset();
    m_wakeAt.reset();
    pump();
}

void TransferQueue::networkChanged(bool up, Instant at)
{
    QList<Job> held;
    for (const Job& job : m_jobs)
        if (job->waitsToTryAgain() && job->holdReason() == TransferJob::Hold::connection)
            held.append(job);
    if (!held.isEmpty()) {
        for (const Job& job : held) {
            if (up) {
                job->setNetworkDown(false);
                job->setHoldUntil(at + std::chrono::seconds(10));
            } else {
                job->setNetworkDown(true);
            }
        }
        Journal::info(JournalArea::transfer, up ? u"net_back"_s : u"net_gone"_s,
                      {field("waiting", JournalValue::integer(held.size()))});
    }
    if (up && std::any_of(m_halfUploads.cbegin(), m_halfUploads.cend(),
                          [](const HalfUpload& record) { return !record.refused; }))
        retryHalfUploads(ContinuousClock::Duration::zero());
    pump();
}

void TransferQueue::trim()
{
    QList<Job> finished;
    for (const Job& job : m_jobs)
        if (job->state().isFinished())
            finished.append(job);
    if (finished.size() <= finishedKept)
        return;
    std::stable_sort(finished.begin(), finished.end(), finishedEarlier);
    QSet<QUuid> gone;
    for (qsizetype i = 0; i < finished.size() - finishedKept; ++i)
        gone.insert(finished[i]->id());
    m_jobs.removeIf([&](const Job& j) { return gone.contains(j->id()); });
    emit jobsChanged();
}

void TransferQueue::saveRunning()
{
    QList<SavedJob> saved;
    for (const Job& job : m_jobs) {
        if (!job->isActive() || job->belongsToUpload() || job->plan().kind == Kind::delete_)
            continue;
        SavedJob one{job->plan(), job->crashResumes(), firstStart(*job)};
        one.inFlight = job->ownHalfNames();
        if (!one.inFlight.isEmpty()) {
            one.inFlightSince = job->halfSince();
            if (one.startedAt && (!one.inFlightSince || *one.startedAt < *one.inFlightSince))
                one.inFlightSince = one.startedAt;
        }
        saved.append(std::move(one));
    }
    runningJobs.save(saved);
    m_lastInFlightSave = now();
    m_inFlightSavePending = false;
}

void TransferQueue::inFlightChanged()
{
    // The names are what a crash may leave half written: on disk soon, but not with every file.
    if (m_inFlightSavePending)
        return;
    const Instant at = now();
    if (!m_lastInFlightSave || at - *m_lastInFlightSave >= inFlightSaveEvery) {
        saveRunning();
        return;
    }
    m_inFlightSavePending = true;
    auto later = [](TransferQueue* queue, std::weak_ptr<bool> living, Instant due,
                    CancelToken token) -> QCoro::Task<void> {
        QCoro::Task<bool> sleeping = queue->m_clocks.continuous->sleepUntil(due, token);
        const bool reached = co_await std::move(sleeping);
        const auto still = living.lock();
        if (!reached || !still || !*still || !queue->m_inFlightSavePending)
            co_return;
        queue->saveRunning();
    };
    m_tasks.start(later(this, m_alive, *m_lastInFlightSave + inFlightSaveEvery, m_tasks.token()));
}

void TransferQueue::noteHalfUploads(const TransferJob& job, const RcloneService& service)
{
    if (job.plan().kind != Kind::upload || service.settings().features.partialFiles)
        return;
    const JobPlan& plan = job.plan();
    const HalfWritten::LeftByName left = job.leftBehind();
    bool changed = false;
    // A name it began and took away is no longer there as anybody's half file: only what it left is
    // kept, with what tells that file from one put there later.
    for (const QString& name : job.ownHalfNames())
        if (!left.contains(name))
            changed = m_halfUploads.remove(targetOf(plan, name)) > 0 || changed;
    bool unsure = false;
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        m_halfUploads.insert(targetOf(plan, it.key()), {it.value(), sourceOf(plan, it.key()), false});
        changed = true;
        unsure = unsure || !it->as;
    }
    if (changed)
        saveHalfUploads();
    // Where the remote did not answer, the removal goes on once it does.
    if (unsure)
        retryHalfUploads(halfRetryFirst);
}

void TransferQueue::keepHalfUploadsIn(QString file)
{
    const StateFile::Contents contents = StateFile::read(file);
    if (contents.kind == StateFile::Contents::Kind::read) {
        const QJsonObject object = QJsonDocument::fromJson(contents.bytes).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (m_halfUploads.contains(it.key()))
                continue;
            if (const std::optional<HalfUpload> one = halfUploadOf(it.value()))
                m_halfUploads.insert(it.key(), *one);
        }
    }
    m_halfUploadsFile = std::move(file);
    if (!m_halfUploads.isEmpty())
        retryHalfUploads(ContinuousClock::Duration::zero());
}

void TransferQueue::saveHalfUploads()
{
    if (!m_halfUploadsFile)
        return;
    if (m_halfUploads.isEmpty()) {
        QFile::remove(*m_halfUploadsFile);
        return;
    }
    QJsonObject object;
    for (auto it = m_halfUploads.cbegin(); it != m_halfUploads.cend(); ++it)
        object.insert(it.key(), halfUploadJson(*it));
    if (const std::optional<QString> failure =
            StateFile::write(*m_halfUploadsFile, QJsonDocument(object).toJson(QJsonDocument::Compact)))
        Journal::warning(JournalArea::transfer, u"half_uploads_save"_s,
                         {field("err", JournalValue::message(*failure))});
}

std::optional<TransferQueue::HalfUpload> TransferQueue::halfUploadOf(const QJsonValue& value)
{
    // An older version kept only when the upload began: such a record proves no file its own.
    if (value.isString()) {
        const QDateTime since = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!since.isValid())
            return std::nullopt;
        return HalfUpload{{since, std::nullopt, std::nullopt}, QString(), false};
    }
    const QJsonObject object = value.toObject();
    HalfUpload record;
    record.left.since = QDateTime::fromString(object.value("since"_L1).toString(), Qt::ISODateWithMs);
    if (!record.left.since.isValid())
        return std::nullopt;
    const QDateTime until = QDateTime::fromString(object.value("until"_L1).toString(), Qt::ISODateWithMs);
    if (until.isValid())
        record.left.until = until;
    const QJsonValue modified = object.value("modified"_L1), size = object.value("size"_L1);
    if (modified.isDouble() && size.isDouble())
        record.left.as = HalfWritten::Facts{static_cast<qint64>(modified.toDouble()),
                                            static_cast<qint64>(size.toDouble())};
    record.source = object.value("source"_L1).toString();
    return record;
}

QJsonObject TransferQueue::halfUploadJson(const HalfUpload& record)
{
    QJsonObject object{{"since"_L1, record.left.since.toUTC().toString(Qt::ISODateWithMs)},
                       {"source"_L1, record.source}};
    if (record.left.until)
        object.insert("until"_L1, record.left.until->toUTC().toString(Qt::ISODateWithMs));
    if (record.left.as) {
        object.insert("modified"_L1, static_cast<double>(record.left.as->modified));
        object.insert("size"_L1, static_cast<double>(record.left.as->size));
    }
    return object;
}

HalfWritten::LeftByName TransferQueue::takeHalfUploads(const JobPlan& plan, const QStringList& names)
{
    HalfWritten::LeftByName found;
    if (plan.kind != Kind::upload)
        return found;
    for (const QString& name : names) {
        const auto known = m_halfUploads.constFind(targetOf(plan, name));
        if (known != m_halfUploads.cend())
            found.insert(name, known->left);
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        m_halfUploads.remove(targetOf(plan, it.key()));
    if (!found.isEmpty())
        saveHalfUploads();
    return found;
}

void TransferQueue::retryHalfUploads(ContinuousClock::Duration wait)
{
    const Instant due = now() + wait;
    if (m_halfRetryAt && *m_halfRetryAt <= due)
        return;
    if (m_halfRetry)
        m_halfRetry->cancel();
    const CancelToken token = m_tasks.token().child();
    m_halfRetry = token;
    m_halfRetryAt = due;
    m_tasks.start(removeHalfUploads(due, token));
}

QCoro::Task<void> TransferQueue::removeHalfUploads(Instant due, CancelToken token)
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto gone = [&alive, &token] { return token.isCancelled() || alive.expired() || !*alive.lock(); };
    QCoro::Task<bool> sleeping = m_clocks.continuous->sleepUntil(due, token);
    const bool reached = co_await std::move(sleeping);
    if (!reached || gone())
        co_return;
    m_halfRetry.reset();
    m_halfRetryAt.reset();
    if (m_halfUploads.isEmpty())
        co_return;
    const std::optional<RcloneService> rclone =
        serviceProvider && !configLocked() ? serviceProvider() : std::nullopt;
    if (!rclone) {
        retryHalfUploads(m_halfRetryWait);
        co_return;
    }
    if (rclone->settings().features.partialFiles)
        co_return;
    QStringList targets;
    for (auto it = m_halfUploads.cbegin(); it != m_halfUploads.cend(); ++it)
        if (!it->refused)
            targets.append(it.key());
    targets.sort();
    int removed = 0;
    bool unanswered = false;
    for (const QString& target : targets) {
        const auto known = m_halfUploads.constFind(target);
        if (known == m_halfUploads.cend())
            continue;
        const HalfUpload record = *known;
        const auto [plan, name] = planOfOne(record.source, target);
        std::optional<HalfWritten::Removal> removal;
        try {
            QCoro::Task<HalfWritten::Removal> removing =
                HalfWritten::removeLeft(*rclone, plan, {{name, record.left}}, token);
            removal = co_await std::move(removing);
        } catch (const std::exception&) {
        }
        if (gone())
            co_return;
        // Taken meanwhile by an upload of the same name, which replaces it.
        if (!m_halfUploads.contains(target))
            continue;
        if (!removal) {
            unanswered = true;
            continue;
        }
        HalfUpload& kept = m_halfUploads[target];
        if (!removal->left.isEmpty()) {
            // Seen now: from here on the file is the upload's own only while it is as it stands.
            kept.left.as = removal->leftAs.value(name);
            kept.refused = true;
            continue;
        }
        removed += removal->removed.isEmpty() ? 0 : 1;
        m_halfUploads.remove(target);
        for (const Job& job : m_jobs) {
            if (job->plan().kind != Kind::upload)
                continue;
            QStringList named;
            for (const QString& left : job->halfLeft().names)
                if (targetOf(job->plan(), left) == target)
                    named.append(left);
            if (!named.isEmpty())
                job->takenAway(named);
        }
    }
    saveHalfUploads();
    if (removed > 0)
        Journal::info(
            JournalArea::transfer, u"half_removed"_s,
            {field("files", JournalValue::integer(removed)), field("later", JournalValue::boolean(true))});
    if (unanswered) {
        const ContinuousClock::Duration wait = m_halfRetryWait;
        m_halfRetryWait = std::min<ContinuousClock::Duration>(2 * m_halfRetryWait, halfRetryLongest);
        retryHalfUploads(wait);
    } else {
        m_halfRetryWait = halfRetryFirst;
    }
}

std::optional<std::pair<QDateTime, QDateTime>> TransferQueue::cutOffWindow(const TransferJob& job) const
{
    const auto found = m_cutOffStarts.constFind(job.id());
    if (found == m_cutOffStarts.cend() || !m_restoredAt)
        return std::nullopt;
    return std::pair{*found, *m_restoredAt};
}

std::optional<QDateTime> TransferQueue::firstStart(const TransferJob& job) const
{
    const auto found = m_cutOffStarts.constFind(job.id());
    if (found != m_cutOffStarts.cend())
        return *found;
    return job.startedAt();
}

QList<TransferQueue::Job> TransferQueue::restoreCutOff(bool afterCrash)
{
    const QList<SavedJob> saved = runningJobs.read();
    QList<Job> restored;
    int cutTwice = 0;
    if (afterCrash) {
        m_restoredAt = m_clocks.wall ? m_clocks.wall->now() : QDateTime::currentDateTimeUtc();
        for (const SavedJob& one : saved) {
            if (one.plan.kind == Kind::delete_ ||
                std::any_of(m_jobs.begin(), m_jobs.end(),
                            [&](const Job& j) { return j->id() == one.plan.id; }))
                continue;
            Job job = make(one.plan);
            job->setCrashResumes(one.crashResumes + 1);
            if (one.startedAt)
                m_cutOffStarts.insert(job->id(), *one.startedAt);
            const std::optional<QDateTime> halfSince = one.inFlightSince ? one.inFlightSince : one.startedAt;
            if (halfSince)
                job->carry(one.inFlight, *halfSince);
            if (one.crashResumes <= 0) {
                restored.append(job);
            } else {
                job->cutOffAgain();
                // It never runs again here, so what its killed run left is cleared now.
                if (const std::optional<RcloneService> rclone =
                        serviceProvider ? serviceProvider() : std::nullopt)
                    m_tasks.start(PartialFiles::remove(*rclone, one.plan, m_tasks.token()));
                // The user starts it again: that job must know what this one left half written.
                if (halfSince && !one.inFlight.isEmpty())
                    m_cutTwiceHalf.insert(planKey(one.plan), {one.inFlight, *halfSince});
                ++cutTwice;
            }
            m_jobs.append(job);
            emit jobsChanged();
        }
    }
    if (!saved.isEmpty()) {
        const auto ofKind = [&](Kind kind) {
            return std::count_if(restored.begin(), restored.end(),
                                 [kind](const Job& j) { return j->plan().kind == kind; });
        };
        Journal::log(afterCrash ? JournalLevel::warning : JournalLevel::info, JournalArea::transfer,
                     u"restored"_s,
                     {field("saved", JournalValue::integer(saved.size())),
                      field("after_crash", JournalValue::boolean(afterCrash)),
                      field("resumed", JournalValue::integer(restored.size())),
                      field("cut_off_twice", JournalValue::integer(cutTwice)),
                      field("uploads", JournalValue::integer(ofKind(Kind::upload))),
                      field("downloads", JournalValue::integer(ofKind(Kind::download)))});
    }
    saveRunning();
    pump();
    return restored;
}

QList<TransferQueue::Job> TransferQueue::ordered() const
{
    QList<Job> result, finished;
    for (const Job& job : m_jobs)
        if (isRunning(*job))
            result.append(job);
    for (const Job& job : m_jobs)
        if (isQueued(*job))
            result.append(job);
    for (const Job& job : m_jobs)
        if (job->state().isFinished())
            finished.append(job);
    std::stable_sort(finished.begin(), finished.end(),
                     [](const Job& a, const Job& b) { return finishedEarlier(b, a); });
    result.append(finished);
    return result;
}

int TransferQueue::activeCount() const
{
    return static_cast<int>(
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return j->isActive(); }));
}

int TransferQueue::runningCount() const
{
    return static_cast<int>(
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return isRunning(*j); }));
}

bool TransferQueue::hasFinished() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return j->state().isFinished(); });
}

void TransferQueue::clearFinished()
{
    if (m_jobs.removeIf([](const Job& j) { return j->state().isFinished(); }) > 0)
        emit jobsChanged();
}

void TransferQueue::remove(const Job& job)
{
    if (!job || job->isActive())
        return;
    const QUuid id = job->id();
    if (m_jobs.removeIf([&](const Job& j) { return j->id() == id; }) > 0)
        emit jobsChanged();
}

void TransferQueue::stopAll()
{
    const QList<Job> all = m_jobs;
    for (const Job& job : all)
        if (job->isActive())
            job->stop();
    runningJobs.save({});
}

QCoro::Task<void> TransferQueue::waitUntilIdle(double timeout)
{
    const Instant deadline = now() + seconds(timeout);
    while (runningCount() > 0 && now() < deadline) {
        QCoro::Task<bool> pause = m_clocks.continuous->sleepFor(seconds(0.1));
        co_await std::move(pause);
    }
}

qint64 TransferQueue::roomTaken(const DiskRoom::Disk& on, const TransferJob* before) const
{
    qsizetype end = m_jobs.size();
    if (before)
        for (qsizetype i = 0; i < m_jobs.size(); ++i)
            if (m_jobs[i].get() == before) {
                end = i;
                break;
            }
    qint64 total = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const TransferJob& job = *m_jobs[i];
        if (&job == before || !isRunning(job) || job.plan().kind != Kind::download ||
            job.diskVolume() != on.volume || job.noRoom())
            continue;
        const qint64 remaining = std::max<qint64>(job.stats().totalBytes - job.stats().bytes, 0);
        if (!DiskRoom::shortfall(remaining, total, on))
            total += remaining;
    }
    return total;
}

void TransferQueue::noteChanged(const QList<RemoteLocation>& places)
{
    ++m_finishedCount;
    m_finishedPlaces.append({m_finishedCount, places});
    emit finishedCountChanged();
}

QList<RemoteLocation> TransferQueue::placesChanged(int since) const
{
    QList<RemoteLocation> result;
    for (const Places& entry : m_finishedPlaces)
        if (entry.count > since)
            result.append(entry.places);
    return result;
}

} // namespace RcloneKit
