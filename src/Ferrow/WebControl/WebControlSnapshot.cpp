// What the owner's page may see of this computer, made afresh on the main thread at every call: the
// remotes, the allowed folders, the upload tasks, the daily meters, the transfers and the rclone in
// use. It walks each list once and reads no file and no network.
#include "Ferrow/WebControl/WebControlApp.h"
#include "Ferrow/WebControl/WebControlModel.h"

#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Remotes/RemoteKind.h"
#include "RcloneKit/Transfer/HoldWords.h"
#include "RcloneKit/Transfer/TransferFiles.h"
#include "RcloneKit/Util/Format.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace Ferrow {

using namespace RcloneKit;

namespace {

// A finished job stays on the page this long after it ended.
constexpr qint64 kFinishedJobSeconds = 600;

// Both a missing date and an invalid one become none, so no invalid date is turned into a number
// of milliseconds.
std::optional<WebTime> webTime(const std::optional<QDateTime>& at)
{
    if (!at || !at->isValid())
        return std::nullopt;
    return WebTime(std::chrono::milliseconds(at->toMSecsSinceEpoch()));
}

// The hyphenated upper-case form, written at once: thousands of records take it at every snapshot.
QString upperID(const QUuid& id)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    // 32 digits and 4 hyphens. The string starts uninitialized, so the calls below must fill all
    // 36 places.
    QString out(36, Qt::Uninitialized);
    QChar* at = out.data();
    const auto put = [&at](quint64 value, int digits) {
        // Writes the highest digit first and keeps leading zeros: 0x1A with four digits gives
        // "001A".
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *at++ = hex[(value >> shift) & 0xF];
    };
    put(id.data1, 8);
    *at++ = u'-';
    put(id.data2, 4);
    *at++ = u'-';
    put(id.data3, 4);
    *at++ = u'-';
    // The fourth group is two separate bytes joined into one number: 0xAB and 0xCD become 0xABCD.
    // The remaining six bytes follow as the last twelve digits.
    put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    *at++ = u'-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    return out;
}

// "/data/photos/" gives "photos", and a text without a slash is returned whole. "/" is left uncut
// by the size test, and its empty last part falls back to "/" itself.
QString lastComponent(const QString& path)
{
    QStringView trimmed(path);
    if (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QStringView last = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    return (last.isEmpty() ? trimmed : last).toString();
}

WebTaskInfo taskRecord(const WebControlModel& model, const UploadTask& task, const QSet<QString>& fromWeb,
                       const QDateTime& now)
{
    WebTaskInfo out;
    out.id = upperID(task.id());
    out.name = WebControlModel::label(task.spec().items);
    out.state = WebControlModel::word(task);
    out.startsAt = webTime(task.fireDate());
    // The origin is the same short label as the name, so the record does not give the folder's
    // full path.
    out.from = out.name;
    out.to = model.place(task.spec().destination);
    const qint64 files = task.summary().transferred();
    const qint64 bytes = task.summary().bytes();
    // Counts of zero are not copied, so the record keeps its default for them until something has
    // been transferred.
    if (files > 0)
        out.files = files;
    if (bytes > 0)
        out.bytes = bytes;
    out.startedAt = webTime(task.startedAt());
    out.finishedAt = webTime(task.finishedAt());
    out.message = model.message(task, now);
    // An exact text lookup: the stored identifiers match only in the upper-case form that
    // upperID() writes.
    out.fromWeb = fromWeb.contains(out.id);
    return out;
}

// Cuts the fraction, so 1536.7 becomes 1536; a negative, infinite or undefined speed becomes 0.
qint64 wholeSpeed(double speed)
{
    if (!std::isfinite(speed) || speed <= 0)
        return 0;
    // The largest qint64 is about 9.22e18, and converting a double beyond it is undefined
    // behaviour, so such speeds are capped before the cast.
    if (speed >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(speed);
}

} // namespace

WebSnapshot WebControlModel::emptySnapshot()
{
    WebSnapshot out;
    // The same word makeSnapshot() uses when there is no rclone install.
    out.rcloneVersion = u"none"_s;
    return out;
}

QString WebControlModel::label(const QList<LocalItem>& items)
{
    // A single folder is shown by its last path part, while a single file shows only as "1 file",
    // without its name. Any other number of items is given as a count.
    if (items.size() == 1)
        return items.first().isDirectory ? lastComponent(items.first().path) : u"1 file"_s;
    return Format::count(items.size(), u"item"_s);
}

QString WebControlModel::place(const RemoteLocation& location) const
{
    // Without a root model the remote's own name stands in for its label. A label "Work" with the
    // path "Docs/2024" gives "Work: Docs/2024".
    const QString name = m_app ? m_app->label(location.remote) : location.remote;
    return location.path.isEmpty() ? name : name + u": "_s + location.path;
}

std::optional<QString> WebControlModel::message(const UploadTask& task, const QDateTime& now) const
{
    using Case = UploadTask::State::Case;
    switch (task.state().is) {
    case Case::waitingConfig:
        return u"Waiting for rclone's configuration file"_s;
    case Case::uploading:
        // An upload in progress has a message only while one of its jobs is held to try again. The
        // kind of hold chooses between the network wording and the limit wording.
        if (const TransferJob* held = task.heldToTryAgain()) {
            // Both clocks are passed: the wall time the snapshot is made for and the present
            // reading of the continuous clock.
            const HoldState hold = HoldState::of(*held, now, m_clocks.continuous->now());
            if (held->holdReason() == TransferJob::Hold::connection)
                return NetWords::sentence(hold, now);
            return LimitWords::sentence(hold, now);
        }
        return std::nullopt;
    case Case::failed:
        return task.state().text;
    case Case::overdue:
        return u"Its time came while the app was closed"_s;
    case Case::finished:
        if (task.hasProblems())
            return u"Finished, with something to look at"_s;
        return std::nullopt;
    case Case::interrupted:
        return u"The app was closed while it ran"_s;
    default:
        return std::nullopt;
    }
}

// Builds the texts from the plan alone, which is why makeSnapshot() can keep them by job. A list
// of files is tested before a single "copyto"; in both of these cases the origin stays empty.
WebControlModel::PlanWords WebControlModel::planWords(const JobPlan& plan)
{
    PlanWords out;
    out.id = upperID(plan.id);
    if (plan.filesFrom) {
        out.name = Format::count(plan.filesFrom->size(), u"file"_s);
    } else if (!plan.arguments.isEmpty() && plan.arguments.first() == u"copyto") {
        out.name = u"1 file"_s;
    } else {
        out.name = plan.title;
        // A local source is reduced to its last part, so the folders above it are not shown. A
        // remote source is kept whole.
        out.from = plan.source.startsWith(u'/') ? lastComponent(plan.source) : plan.source;
    }
    if (plan.destination.startsWith(u'/')) {
        out.to = lastComponent(plan.destination);
    } else {
        const QStringView destination(plan.destination);
        const qsizetype colon = destination.indexOf(u':');
        if (colon < 0) {
            out.to = plan.destination;
        } else {
            // Room for one more character, the space put after the colon. Only the first colon
            // splits, so "work:a:b" becomes "work: a:b".
            out.to.reserve(destination.size() + 1);
            out.to.append(destination.left(colon)).append(u": ").append(destination.mid(colon + 1));
        }
    }
    return out;
}

std::optional<WebTransferInfo> WebControlModel::transfer(const TransferJob& job, const QDateTime& now)
{
    // Builds the words anew at each call; makeSnapshot() uses the other overload with its kept
    // words instead.
    return transfer(job, now, planWords(job.plan()));
}

std::optional<WebTransferInfo> WebControlModel::transfer(const TransferJob& job, const QDateTime& now,
                                                         const PlanWords& words)
{
    using Kind = JobPlan::Kind;
    using Case = TransferJob::State::Case;
    const JobPlan& plan = job.plan();
    // Delete jobs get no record, which also lets the choice of kind below treat everything but an
    // upload as a download.
    if (plan.kind == Kind::delete_)
        return std::nullopt;
    // A job that ended exactly 600 seconds ago still shows, and one millisecond later it does not.
    // An inactive job without an end time is not dropped here.
    if (!job.state().isActive() && job.finishedAt() &&
        job.finishedAt()->msecsTo(now) > kFinishedJobSeconds * 1000)
        return std::nullopt;
    WebTransferInfo out;
    out.id = words.id;
    out.name = words.name;
    out.from = words.from;
    out.to = words.to;
    // A finished job's word is the journal's; the page also tells a waiting job from a running one.
    switch (job.state().is) {
    case Case::queued:
        out.state = u"queued"_s;
        break;
    case Case::running:
        out.state = u"running"_s;
        break;
    default:
        out.state = job.state().word();
        break;
    }
    out.kind = plan.kind == Kind::upload ? u"upload"_s : u"download"_s;
    const TransferStats& stats = job.stats();
    out.bytes = stats.bytes;
    out.totalBytes = stats.totalBytes;
    out.files = stats.transfers;
    out.totalFiles = stats.totalTransfers;
    out.bytesPerSecond = wholeSpeed(stats.speed);
    out.secondsLeft = TransferFigures::of(stats).secondsLeft;
    return out;
}

// Although const, this fills and prunes the mutable m_planWords, so it counts as a write when
// thinking about threads.
WebSnapshot WebControlModel::makeSnapshot(const QDateTime& now) const
{
    // After detach() there is no root model to ask, so the page gets the empty snapshot.
    if (!m_app)
        return emptySnapshot();
    const WebControlApp& app = *m_app;
    WebSnapshot out;

    const QSet<QString>& hidden = app.hiddenRemotes();
    for (const Remote& remote : app.remotes()) {
        // Hidden remotes and those that write onto this computer are left out; tasks and jobs get
        // their own writesHere() test further down.
        if (hidden.contains(remote.name) || app.writesHere(remote))
            continue;
        std::optional<QString> account;
        if (const std::optional<AccountIdentity> identity = app.accountIdentity(remote))
            account = identity->label;
        out.remotes.append(WebRemoteInfo(remote.name, RemoteKind::of(remote, app.scope(remote)).title,
                                         std::move(account), remote.label()));
    }

    for (const WebFolderChoice& choice : folders())
        out.folders.append(WebFolderInfo{choice.label, choice.path});

    // Each remote answers once for the many tasks and jobs that name it.
    const QHash<QString, bool> here = hereByRemote();
    if (const UploadTaskCenter* center = app.uploadTasks()) {
        const QStringList ids = app.settings().webUploadIDs();
        // A set, because taskRecord() looks up every task in it.
        const QSet<QString> fromWeb(ids.begin(), ids.end());
        // Each task's date read once: the sorts compare every task many times.
        using Keyed = std::pair<qint64, const UploadTask*>;
        std::vector<Keyed> waiting;
        std::vector<Keyed> ended;
        // A missing date takes the smallest value. It therefore sorts first among the waiting
        // tasks, which ascend, and last among the ended ones, which descend.
        const auto key = [](const std::optional<QDateTime>& at) {
            return at && at->isValid() ? at->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        };
        for (const UploadTask* task : center->tasks()) {
            if (writesHere(*task, here))
                continue;
            if (task->state().isEnded())
                ended.emplace_back(key(task->finishedAt()), task);
            else
                waiting.emplace_back(key(task->fireDate()), task);
        }
        // Waiting tasks come soonest first and ended ones latest first. The stable sort keeps the
        // centre's order where dates are equal, so rows do not swap between snapshots.
        std::stable_sort(waiting.begin(), waiting.end(),
                         [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
        std::stable_sort(ended.begin(), ended.end(),
                         [](const Keyed& a, const Keyed& b) { return a.first > b.first; });
        out.tasks.reserve(qsizetype(waiting.size() + ended.size()));
        // All waiting tasks go before all ended ones, whatever their dates.
        for (const Keyed& task : waiting)
            out.tasks.append(taskRecord(*this, *task.second, fromWeb, now));
        for (const Keyed& task : ended)
            out.tasks.append(taskRecord(*this, *task.second, fromWeb, now));
    }

    for (const RackUnit& unit : app.rackUnits()) {
        // A meter needs both its source and its cap; a unit lacking either has nothing to show.
        if (!unit.meter || !unit.cap)
            continue;
        const std::optional<MeterFigures> figures = app.meterFigures(*unit.meter, *unit.cap, now);
        if (!figures)
            continue;
        out.meters.append(WebMeterInfo{.label = unit.head,
                                       .used = figures->used,
                                       .cap = figures->cap,
                                       .since = webTime(figures->since),
                                       .oldestFallsOutAt = webTime(figures->oldestOutAt),
                                       .downloaded = figures->downloaded,
                                       .googleSaidStopAt = webTime(figures->stopAt)});
    }

    if (const TransferQueue* queue = app.transferQueue()) {
        const QList<TransferQueue::Job> ordered = queue->ordered();
        out.transfers.reserve(ordered.size());
        for (const TransferQueue::Job& job : ordered) {
            if (writesHere(*job, here))
                continue;
            // The words are made at the first snapshot that reaches this job and reused
            // afterwards. The iterator is used up within this turn of the loop, before another
            // insert could rehash the table.
            auto words = m_planWords.find(job->id());
            if (words == m_planWords.end())
                words = m_planWords.insert(job->id(), planWords(job->plan()));
            // None for a delete job or one that ended too long ago, so the list may be shorter
            // than the queue.
            if (std::optional<WebTransferInfo> record = transfer(*job, now, *words))
                out.transfers.append(std::move(*record));
        }
        // The words of jobs gone from the queue go once they outnumber those of the jobs in it.
        if (m_planWords.size() > 2 * ordered.size() + 64) {
            // With 10 jobs in the queue this runs once more than 2 * 10 + 64 = 84 entries are
            // held. The slack spares small queues a rebuild each time a job leaves.
            QHash<QUuid, PlanWords> kept;
            kept.reserve(ordered.size());
            // Copies only words that already exist; a job skipped above has none, and none are
            // made for it here.
            for (const TransferQueue::Job& job : ordered)
                if (const auto words = m_planWords.constFind(job->id()); words != m_planWords.cend())
                    kept.insert(job->id(), *words);
            m_planWords = std::move(kept);
        }
    }

    const std::optional<RcloneInstall>& install = app.install();
    out.rcloneVersion = install ? install->version : u"none"_s;
    // isOn() reads the setting itself, so the page sees the mode as off as soon as the setting is,
    // even before switchChanged() has cleared m_allFilesOn.
    out.browse = m_allFilesOn && isOn();
    return out;
}

} // namespace Ferrow
