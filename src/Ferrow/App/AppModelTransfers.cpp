// The root model's transfer queue: its hooks, its limit, the restore after a crash, the network it
// follows, the refusals that read its jobs and the quit road's part of it.

#include "Ferrow/App/AppModel.h"

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/ShellWords.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Transfer/DiskRoom.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/TransferTips.h"
#include "RcloneKit/Tuning/LiveRules.h"
#include "RcloneKit/Tuning/LiveRulesTuner.h"
#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// The remote of the place a job reads from or writes to: the destination of an upload, the source of
// a download or a deletion.
std::optional<QString> remoteOf(const JobPlan& plan)
{
    return RemoteLocation::remoteName(plan.kind == JobPlan::Kind::upload ? plan.destination : plan.source);
}

// Picks the jobs whose landing places whyNotUpload and landingNow must count; an upload that has
// ended no longer holds its place.
bool isActiveUpload(const TransferJob& job)
{
    return job.isActive() && job.plan().kind == JobPlan::Kind::upload;
}

// The flags with which the user takes over what live tuning steers.
const QSet<QString>& liveTuningFlags()
{
    static const QSet<QString> flags{u"--transfers"_s, u"--max-duration"_s, u"--max-transfer"_s,
                                     u"--cutoff-mode"_s};
    return flags;
}

} // namespace

// Sets every hook the queue calls back into, then applies the job limit once by hand, since the
// settings signal connected last reports later changes alone. The settings, the catalogue and both
// clocks must exist before this runs.
void AppModel::wireQueue()
{
    m_queue = std::make_unique<TransferQueue>(TransferJob::Clocks{m_wallClock.get(), m_clock.get()});
    if (m_options.runningJobs) {
        m_queue->runningJobs = *m_options.runningJobs;
        // The record of half uploads sits in the folder of the running jobs file, so a running
        // jobs file in /a/b puts it in /a/b too. With no such file the queue is given no place for
        // it.
        if (const std::optional<QString>& file = m_queue->runningJobs.file())
            m_queue->keepHalfUploadsIn(
                QFileInfo(*file).dir().filePath(QLatin1StringView(TransferQueue::halfUploadsName)));
    }
    // The queue lives inside the model and goes first, so its hooks may hold the model plainly.
    m_queue->serviceProvider = [this] { return service(); };
    m_queue->jobService = [this](const TransferJob& job, const RcloneService& base) {
        return jobService(job, base);
    };
    m_queue->accountOf = [this](const TransferJob& job) { return accountOf(job); };
    m_queue->liveSetup = [this](const TransferJob& job) { return liveSetup(job); };
    m_queue->liveOff = [this](const TransferJob& job) { return liveOff(job); };
    m_queue->onQueued = [this](const TransferQueue::Job& job) {
        // An upload leaves the remote panel where it lands, for the next launch.
        if (job->plan().kind != JobPlan::Kind::upload || job->plan().refresh.isEmpty())
            return;
        // A job may name several places to refresh; the first one is what the panel opens at next
        // time.
        const RemoteLocation& place = job->plan().refresh.first();
        if (place.sharedWithMe)
            return;
        m_settings->setLastRemote(place.remote);
        m_settings->setLastPath(place.path);
        rememberPlace(place.remote, place.path);
    };
    m_queue->onActivityChange = [this] { refreshPower(); };
    // At launch the jobs wait for the first load of the remotes, which tells whether the
    // configuration is locked; then for as long as it is.
    m_queue->configLocked = [this] { return m_launchLoad || m_catalogue->isLocked(); };
    // Pumps only on the step from locked to open: m_queueSawLock holds what the last signal saw,
    // so true then false starts the waiting jobs, while false then false does nothing.
    connect(m_catalogue.get(), &RemoteCatalogue::changed, this, [this] {
        const bool locked = m_catalogue->isLocked();
        if (m_queueSawLock && !locked)
            m_queue->pump();
        m_queueSawLock = locked;
    });
    connect(m_queue.get(), &TransferQueue::jobsChanged, this, &AppModel::changed);
    applyQueueSettings();
    connect(m_settings.get(), &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("simultaneousJobs"))
            applyQueueSettings();
    });
}

void AppModel::applyQueueSettings()
{
    // Keeps a stored value outside the range from stalling or flooding the queue: 0 becomes 1, 20
    // becomes 8.
    m_queue->setMaxSimultaneous(std::clamp(m_settings->simultaneousJobs(), 1, 8));
}

void AppModel::restoreTransfers()
{
    if (m_transfersRestored)
        return;
    // Set before the work starts, so a second call, even one made from inside the restore, cannot
    // bring the same jobs back twice.
    m_transfersRestored = true;
    // The looks wait for their jobs to end, so the saved questions are on the desk before new ones.
    for (const TransferQueue::Job& job : m_queue->restoreCutOff(m_options.lastRunEndedUnclean))
        if (job->plan().keepsExisting)
            m_tasks.start(lookForClashes(job));
    m_clashes->restore();
}

// Gives the service for a job's next leg. speedPlan proposes the numbers, typed lets the words the
// user typed have their say, and applied writes the result into a copy of the settings. The plan
// goes back beside the service, so the caller knows which numbers the leg runs with.
TransferJob::NextLeg AppModel::jobService(const TransferJob& job, const RcloneService& base) const
{
    const std::optional<Remote> remote = dataRemote(job);
    // Deletions end here as well as jobs whose remote is not in the list: they run on the base
    // service, with no speed plan.
    if (!remote)
        return {base, std::nullopt};
    const JobPlan::Kind kind = job.plan().kind;
    const TuneBackend backend = tuneBackend(remote->type);
    const RcloneSettings& settings = base.settings();
    // The words the job's command line carries after the plan's own, as rclone will read them.
    QStringList words = settings.extraFlags;
    if (kind == JobPlan::Kind::upload)
        words += settings.uploadFlags;
    else if (kind == JobPlan::Kind::download)
        words += settings.downloadFlags;
    const SpeedPlan plan =
        speedPlan(*remote, job.liveNumber())
            .typed(words, speedJob(kind), backend, m_settings->simultaneousJobs(), memoryBudget());
    return {RcloneService(plan.applied(settings, speedJob(kind), backend), base.limits()), plan};
}

// Finds the remote whose speed matters for a job. It is empty for a deletion, for a place without
// a remote name and for a name the loaded list does not hold. The result is a copy, so a later
// reload of the list cannot pull it away from the caller.
std::optional<Remote> AppModel::dataRemote(const TransferJob& job) const
{
    const JobPlan& plan = job.plan();
    if (plan.kind == JobPlan::Kind::delete_)
        return std::nullopt;
    const std::optional<QString> name = remoteOf(plan);
    if (!name)
        return std::nullopt;
    const QList<Remote>& all = remotes();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Remote& r) { return r.name == *name; });
    return found == all.end() ? std::nullopt : std::optional<Remote>(*found);
}

// Tells why live tuning must leave a job alone, as a short word; an empty result means it may
// steer. The first reason found wins: an upload to a pinned remote with --transfers typed as well
// answers "pin", not "typed".
std::optional<QString> AppModel::liveOff(const TransferJob& job) const
{
    if (job.plan().kind != JobPlan::Kind::upload)
        return u"not_upload"_s;
    const std::optional<Remote> remote = dataRemote(job);
    if (!remote)
        return u"no_remote"_s;
    if (m_settings->speedPins().contains(remote->name))
        return u"pin"_s;
    // An rclone that has not been found counts as one too old for live tuning.
    if (!m_install || !RcloneFeatures::of(m_install->version).liveTuning)
        return u"old_rclone"_s;
    // "--transfers=8" takes over as well as "--transfers 8".
    for (const QString& options : {m_settings->rcloneOptions(), m_settings->uploadOptions()})
        for (const QString& word : ShellWords::split(options))
            if (liveTuningFlags().contains(word.section(u'=', 0, 0)))
                return u"typed"_s;
    return std::nullopt;
}

// Gathers what live tuning needs for one upload: the earlier record, the limits, whether tuning is
// still open, a way to save the outcome and a tuner of its own. It is empty whenever liveOff gives
// a reason, so the two hooks cannot disagree.
std::optional<LiveSetup> AppModel::liveSetup(const TransferJob& job)
{
    if (liveOff(job))
        return std::nullopt;
    const std::optional<Remote> remote = dataRemote(job);
    if (!remote)
        return std::nullopt;
    const QString key = SpeedBook::key(remote->name, remote->type);
    const SpeedRecords records = speedRecords();
    LiveSetup setup;
    setup.backend = tuneBackend(remote->type);
    // Without a record, setup.old keeps its default, and isOpen below judges from that.
    if (records.contains(key))
        setup.old = records.value(key);
    setup.limits = m_options.liveLimits;
    setup.open = LiveTune::isOpen(setup.old, m_wallClock->now(), setup.limits);
    // The record lands under the key of the remote as it was when the upload began.
    QPointer<AppModel> self(this);
    // Runs long after this method returned, so it holds the model weakly and reads the records
    // afresh. Inserting into the copy read above would wipe what other uploads saved in the
    // meantime; this way one key alone is replaced.
    setup.write = [self, key](const SpeedRecord& record) {
        if (!self)
            return;
        SpeedRecords now = self->speedRecords();
        now.insert(key, record);
        self->m_settings->setSpeedRecords(toJson(now));
    };
    setup.tuner = std::make_shared<LiveRulesTuner>();
    return setup;
}

SpeedPlan AppModel::speedPlan(const Remote& remote, std::optional<int> live) const
{
    return SpeedBook::plan(remote.name, remote.type, speedRecords(), m_settings->speedPins(),
                           m_settings->simultaneousJobs(), memoryBudget(), live);
}

qint64 AppModel::memoryBudget() const
{
    // physicalMemory in the options, when set, takes the place of the machine's own figure.
    return TuneRules::memoryBudget(m_options.physicalMemory ? m_options.physicalMemory()
                                                            : TuneRules::physicalMemory());
}

SpeedRecords AppModel::speedRecords() const
{
    // The namespace must stay: inside the class the bare name finds this method, which takes no
    // argument, and hides the free function that parses the stored text.
    return RcloneKit::speedRecords(m_settings->speedRecords());
}

// Sets the number of files at once for a remote, or takes the pin away when the number is empty.
// liveOff reads the same pins, so a pinned remote is no longer tuned live.
void AppModel::pin(const QString& remote, std::optional<int> filesAtOnce)
{
    QMap<QString, int> pins = m_settings->speedPins();
    const std::optional<int> old =
        pins.contains(remote) ? std::optional<int>(pins.value(remote)) : std::nullopt;
    if (filesAtOnce)
        pins.insert(remote, *filesAtOnce);
    else
        pins.remove(remote);
    m_settings->setSpeedPins(pins);
    // Setting the same number again leaves no journal entry; 4 to 4 ends here.
    if (old == filesAtOnce)
        return;
    const QList<Remote>& all = remotes();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Remote& r) { return r.name == remote; });
    // A pin may name a remote that is not in the list, so its type may be missing here.
    const TuneBackend backend =
        tuneBackend(found == all.end() ? std::nullopt : std::optional<QString>(found->type));
    // No pin is written as 0: removing a pin of 4 reads from 4 to 0, unpinned.
    Journal::info(JournalArea::setting, u"speed_pin"_s,
                  {{u"remote"_s, JournalValue::remote(remote)},
                   {u"kind"_s, JournalValue::word(word(backend))},
                   {u"from"_s, JournalValue::integer(old.value_or(0))},
                   {u"to"_s, JournalValue::integer(filesAtOnce.value_or(0))},
                   {u"why"_s, JournalValue::word(filesAtOnce ? u"pinned"_s : u"unpinned"_s)}});
}

void AppModel::rememberPlace(const QString& remote, const QString& path)
{
    const QList<Remote>& all = remotes();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Remote& r) { return r.name == remote; });
    // Places are kept just for remotes whose backend the tuning knows; an unlisted remote is
    // passed over too.
    if (found == all.end() || tuneBackend(found->type) == TuneBackend::other)
        return;
    const SpeedRecords before = speedRecords();
    const SpeedRecords after = SpeedBook::remembering(SpeedPlace{remote, path}, found->type, before);
    // Queuing another upload to the same place often changes nothing, and then the settings are
    // left alone.
    if (after != before)
        m_settings->setSpeedRecords(toJson(after));
}

// Names the account behind a job's remote, so that two remotes of one type with the same account
// key give the same text. It is empty when the job has no remote or the list does not hold it.
std::optional<QString> AppModel::accountOf(const TransferJob& job) const
{
    const std::optional<QString> name = remoteOf(job.plan());
    if (!name)
        return std::nullopt;
    const QList<Remote>& all = remotes();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Remote& r) { return r.name == *name; });
    if (found == all.end())
        return std::nullopt;
    const auto factsFound = facts().constFind(found->name);
    const std::optional<RemoteFacts> known =
        factsFound == facts().cend() ? std::nullopt : std::optional<RemoteFacts>(*factsFound);
    const std::optional<QString> label = RemoteDirectory::accountLabel(
        *found, known, m_settings->accountNames(), m_settings->detectedAccounts());
    // The type in front keeps equal account keys of two different services apart.
    return found->type + u':' + RemoteDirectory::accountKey(*found, label);
}

// Ties the queue to the network both ways: it can ask for the state at any time, and it is told of
// each change the watch reports.
void AppModel::watchNetwork(NetworkWatch& watch)
{
    QPointer<NetworkWatch> source(&watch);
    // A watch that is gone counts as a network that is up, so its end cannot hold jobs back for
    // good.
    m_queue->networkIsUp = [source] { return !source || source->isUp(); };
    QPointer<AppModel> self(this);
    watch.addListener([self](bool up) {
        if (self)
            self->m_queue->networkChanged(up, self->m_clock->now());
    });
}

// Answers with the reason to refuse a download, or with nothing when it may go. The queue is read
// before the wait, the disk is read on a disk thread, and the sum is made after it. The arguments
// come by value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<QString>> AppModel::whyNotDownload(QList<RemoteEntry> chosen, QString into) const
{
    QPointer<const AppModel> self(this);
    // Downloads that rclone has not counted yet (waiting in the queue, or just started) will write what
    // their listings counted; the disk threads say which of their folders share the target's disk.
    QHash<QString, qint64> uncounted;
    for (const TransferQueue::Job& job : m_queue->jobs()) {
        const JobPlan& plan = job->plan();
        const auto state = job->state().is;
        const bool waiting = state == TransferJob::State::Case::queued ||
                             (state == TransferJob::State::Case::running && job->stats().totalBytes == 0);
        if (plan.kind == JobPlan::Kind::download && plan.bytes && waiting)
            uncounted[plan.destination] += *plan.bytes;
    }
    struct Look {
        qint64 need = 0;
        std::optional<DiskRoom::Disk> disk;
        qint64 uncountedThere = 0;
        bool late = false;
    };
    // Everything is captured by value and the model is not: a look that is given up as late may
    // still be running on its thread when this coroutine, or the model, is gone.
    std::function<Look()> look = [chosen, into, uncounted, readDisk = m_queue->readDisk] {
        const auto diskOf = [&](const QString& path) {
            std::optional<DiskRoom::Disk> found;
            if (readDisk)
                found = readDisk(path);
            return found ? found : DiskRoom::disk(path);
        };
        Look out;
        // An entry whose size to write is unknown adds nothing to the need.
        for (const RemoteEntry& entry : chosen)
            out.need += DiskRoom::toWrite(entry, into).value_or(0);
        out.disk = diskOf(into);
        if (!out.disk)
            return out;
        // Folders are matched by volume, not by path: with 3 GB waiting for another folder of the
        // target's volume and 2 GB for a second disk, 3 GB is counted.
        for (auto going = uncounted.cbegin(); going != uncounted.cend(); ++going) {
            const std::optional<DiskRoom::Disk> its = diskOf(going.key());
            if (its && its->volume == out.disk->volume)
                out.uncountedThere += going.value();
        }
        return out;
    };
    Look late;
    late.late = true;
    const Look found = co_await DiskThreads::call<Look>(*m_clock, into, std::move(look), late);
    // The model may have ended during the wait, so no member may be touched before this check.
    if (!self)
        co_return std::nullopt;
    if (found.late)
        co_return u"The download folder did not answer within 20 seconds. Its disk or network share may be "
                  u"busy or gone, so try again later."_s;
    // Without the disk's facts nothing is refused.
    if (!found.disk)
        co_return std::nullopt;
    const qint64 need = found.need;
    const std::optional<DiskRoom::Disk>& disk = found.disk;
    // Room is taken by the jobs the queue itself accounts for and by those gathered above that
    // rclone had not counted yet.
    const qint64 ahead = m_queue->roomTaken(*disk) + found.uncountedThere;
    const std::optional<DiskRoom::Shortfall> lacking = DiskRoom::shortfall(need, ahead, *disk);
    if (!lacking)
        co_return std::nullopt;
    Journal::warning(JournalArea::transfer, u"no_room"_s,
                     {{u"running"_s, JournalValue::boolean(false)},
                      {u"picked"_s, JournalValue::boolean(true)},
                      {u"need"_s, JournalValue::bytes(lacking->need)},
                      {u"ahead"_s, JournalValue::bytes(lacking->ahead)},
                      {u"free"_s, JournalValue::bytes(disk->free)},
                      {u"keep"_s, JournalValue::bytes(disk->keep())}});
    co_return Tip::downloadRefusedNoRoom(*lacking);
}

// Checks the choice against itself first, then against what is already on its way. An upload task
// given as except does not stand in its own way.
std::optional<QString> AppModel::whyNotUpload(const QList<LocalItem>& items, const RemoteLocation& into,
                                              const std::optional<QUuid>& except) const
{
    if (const std::optional<QString> twice = JobPlanner::nameClash(items))
        return u"Two of the chosen items are called "_s + *twice + u", so send them to separate folders."_s;
    // Tasks still waiting to start count here, since they will land there later; landingNow leaves
    // them out.
    QList<RemoteLocation> going = uploadTaskPlaces(true, except);
    for (const TransferQueue::Job& job : m_queue->jobs())
        if (isActiveUpload(*job))
            going.append(job->plan().lands);
    if (const std::optional<QString> name = JobPlanner::alreadyGoing(items, into, going))
        return *name + u" is already set to go to that folder, so wait for that upload or stop it first."_s;
    return std::nullopt;
}

// Collects the places of running tasks and active upload jobs. Nothing removes doubles, so a place
// may appear twice.
QList<RemoteLocation> AppModel::landingNow() const
{
    QList<RemoteLocation> places = uploadTaskPlaces(false);
    for (const TransferQueue::Job& job : m_queue->jobs())
        if (isActiveUpload(*job))
            places.append(job->plan().lands);
    return places;
}

// --- QuitWork

int AppModel::activeTransfers() const
{
    return m_queue->activeCount();
}

void AppModel::stopAllTransfers()
{
    // The tasks first: their jobs then end as a quit's, and no task takes the stop for its end.
    m_uploads->stopForQuit();
    m_queue->stopAll();
    // The quit may end the process at any moment from here: the jobs it stopped must not come back.
    m_queue->runningJobs.flush();
}

QCoro::Task<void> AppModel::waitUntilIdle(std::chrono::milliseconds limit)
{
    // One deadline covers both waits: with a limit of 5 seconds, a queue that takes 3 leaves the
    // tasks 2.
    const ContinuousClock::Instant deadline = m_clock->now() + limit;
    QCoro::Task<void> idle = m_queue->waitUntilIdle(std::chrono::duration<double>(limit).count());
    co_await std::move(idle);
    // The stopped tasks then put right what their notes say, within the same bound.
    while (m_uploads->isStoppingForQuit() && m_clock->now() < deadline) {
        // The tasks are polled, so the wait may run past the deadline by about one pause.
        QCoro::Task<bool> pause = m_clock->sleepFor(std::chrono::milliseconds(100));
        co_await std::move(pause);
    }
}

} // namespace Ferrow
