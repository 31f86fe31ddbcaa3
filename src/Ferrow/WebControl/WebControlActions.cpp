// The checks and actions of the page's commands on this computer: finding a task or a job by the id
// the page holds, the refusals with their sentences, the count of web uploads still waiting, and the
// carrying out, with the list of uploads made from the page.
#include "Ferrow/WebControl/AppWebHost.h"
#include "Ferrow/WebControl/WebControlApp.h"
#include "Ferrow/WebControl/WebControlModel.h"

#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/WebControl/WebClip.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Ferrow {

using namespace RcloneKit;

namespace {

// The most of a refusal from the upload checks the page is given.
constexpr qsizetype kRefusalLimit = 200;

const QString kNoTask = u"That scheduled upload is not on this computer"_s;
const QString kNotWaiting = u"That upload is not waiting"_s;
const QString kNotPending = u"That upload is not pending"_s;
const QString kNotFinished = u"That upload has not finished"_s;
const QString kNoJob = u"That transfer is not on this computer"_s;
const QString kNotRunning = u"That transfer is not running"_s;
const QString kNotAllowed = u"That folder is not on the allowed list"_s;
const QString kNoDestination = u"That destination is not set up on this computer"_s;
const QString kAllFilesOff = u"Allow every file and folder is off on this computer"_s;
const QString kItemGone = u"That item is not on this computer any more"_s;
const QString kTooWide = u"That folder is too wide to upload"_s;
const QString kTaskHere = u"That upload writes to this computer's own disk"_s;
const QString kJobHere = u"That transfer writes to this computer's own disk"_s;

bool same(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// The page names tasks and jobs by their hyphenated UUID, in either letter case.
std::optional<QUuid> uuidOf(const QString& id)
{
    if (id.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

bool waitsOrRuns(const UploadTask& task)
{
    return !task.state().isEnded();
}

} // namespace

QString WebControlModel::word(const UploadTask& task)
{
    using Case = UploadTask::State::Case;
    switch (task.state().is) {
    case Case::scheduled:
        return u"scheduled"_s;
    case Case::overdue:
        return u"overdue"_s;
    case Case::waitingConfig:
    case Case::waitingQuiet:
        return u"waitingQuiet"_s;
    case Case::uploading:
        return u"uploading"_s;
    case Case::settling:
    case Case::verifying:
        return u"settling"_s;
    case Case::finished:
        return u"finished"_s;
    case Case::failed:
        return u"failed"_s;
    case Case::cancelled:
        return u"cancelled"_s;
    case Case::interrupted:
        break;
    }
    return u"interrupted"_s;
}

UploadTask* WebControlModel::task(const QString& id) const
{
    const std::optional<QUuid> uuid = uuidOf(id);
    if (!m_app || !uuid || !m_app->uploadTasks())
        return nullptr;
    return m_app->uploadTasks()->task(*uuid);
}

std::shared_ptr<TransferJob> WebControlModel::job(const QString& id) const
{
    const std::optional<QUuid> uuid = uuidOf(id);
    if (!m_app || !uuid || !m_app->transferQueue())
        return nullptr;
    for (const TransferQueue::Job& job : m_app->transferQueue()->jobs())
        if (job->plan().id == *uuid)
            return job;
    return nullptr;
}

bool WebControlModel::writesHere(const UploadTask& task) const
{
    return writesHere(task, hereByRemote());
}

bool WebControlModel::writesHere(const TransferJob& job) const
{
    return writesHere(job, hereByRemote());
}

QHash<QString, bool> WebControlModel::hereByRemote() const
{
    QHash<QString, bool> here;
    if (!m_app)
        return here;
    for (const Remote& remote : m_app->remotes())
        if (!here.contains(remote.name))
            here.insert(remote.name, m_app->writesHere(remote));
    return here;
}

bool WebControlModel::writesHere(const UploadTask& task, const QHash<QString, bool>& here) const
{
    if (!m_app)
        return true;
    return here.value(task.spec().destination.remote, true);
}

bool WebControlModel::writesHere(const TransferJob& job, const QHash<QString, bool>& here) const
{
    const JobPlan& plan = job.plan();
    if (plan.kind == JobPlan::Kind::download)
        return false;
    if (plan.kind == JobPlan::Kind::delete_ && plan.destination.isEmpty())
        return false;
    const std::optional<QStringView> name = RemoteLocation::remoteNameView(plan.destination);
    if (!m_app || !name || plan.destination.startsWith(u'/'))
        return true;
    // The name is looked up where it stands in the destination, without a copy of its own.
    return here.value(QString::fromRawData(name->data(), name->size()), true);
}

std::optional<QString> WebControlModel::refusal(const WebAction& action) const
{
    if (!m_app)
        return AppWebHost::offWords();
    const WebControlApp& app = *m_app;
    // A destination the page may name: set up under exactly this name, and not this computer's own disk.
    const auto destination = [&app](const QString& name) {
        for (const Remote& remote : app.remotes())
            if (same(remote.name, name))
                return !app.writesHere(remote);
        return false;
    };
    const auto uploadChecks = [&app](const LocalItem& item, const QString& remote,
                                     const QString& path) -> std::optional<QString> {
        const std::optional<QString> why = app.whyNotUpload({item}, RemoteLocation(remote, path, false));
        if (why)
            return WebClip::text(*why, kRefusalLimit);
        return std::nullopt;
    };

    if (const auto* start = action.as<WebAction::StartNow>()) {
        const UploadTask* found = task(start->taskID);
        if (!found)
            return kNoTask;
        if (writesHere(*found))
            return kTaskHere;
        if (found->state().is == UploadTask::State::Case::waitingConfig ||
            !WebTaskInfo::isWaiting(word(*found)))
            return kNotWaiting;
        return std::nullopt;
    }
    if (const auto* cancel = action.as<WebAction::CancelTask>()) {
        const UploadTask* found = task(cancel->taskID);
        if (!found)
            return kNoTask;
        if (writesHere(*found))
            return kTaskHere;
        return waitsOrRuns(*found) ? std::nullopt : std::optional(kNotPending);
    }
    if (const auto* stop = action.as<WebAction::StopTransfer>()) {
        const std::shared_ptr<TransferJob> found = job(stop->transferID);
        if (!found)
            return kNoJob;
        if (writesHere(*found))
            return kJobHere;
        return found->state().isActive() ? std::nullopt : std::optional(kNotRunning);
    }
    if (const auto* upload = action.as<WebAction::ScheduleUpload>()) {
        const QFileInfo info(upload->folder);
        if (!QDir::isAbsolutePath(upload->folder) || !info.isDir())
            return kNotAllowed;
        const QList<WebFolderChoice> allowed = folders();
        if (std::none_of(allowed.begin(), allowed.end(),
                         [&](const WebFolderChoice& choice) { return same(choice.path, upload->folder); }))
            return kNotAllowed;
        if (!destination(upload->remote))
            return kNoDestination;
        return uploadChecks(LocalItem(upload->folder, true), upload->remote, upload->path);
    }
    if (const auto* item = action.as<WebAction::ScheduleUploadItem>()) {
        if (!m_allFilesOn || !isOn())
            return kAllFilesOff;
        const QFileInfo info(item->item);
        // Only a full path names what the page browsed; anything else is no item of this computer.
        if (!QDir::isAbsolutePath(item->item) || !info.exists() || info.isDir() != item->isDirectory)
            return kItemGone;
        // A link is uploaded as what it leads to, so a link to "/" is as wide as "/".
        if (item->isDirectory && (isTooWide(item->item) || isTooWide(info.canonicalFilePath())))
            return kTooWide;
        if (!destination(item->remote))
            return kNoDestination;
        return uploadChecks(LocalItem(item->item, item->isDirectory), item->remote, item->path);
    }
    if (const auto* again = action.as<WebAction::RunAgain>()) {
        const UploadTask* found = task(again->taskID);
        if (!found)
            return kNoTask;
        if (writesHere(*found))
            return kTaskHere;
        return waitsOrRuns(*found) ? std::optional(kNotFinished) : std::nullopt;
    }
    return std::nullopt;
}

qint64 WebControlModel::webUploadsWaiting() const
{
    if (!m_app || !m_app->uploadTasks())
        return 0;
    const QStringList ids = m_app->settings().webUploadIDs();
    const QSet<QString> web(ids.begin(), ids.end());
    qint64 count = 0;
    for (const UploadTask* task : m_app->uploadTasks()->tasks())
        if (WebTaskInfo::isWaiting(word(*task)) &&
            web.contains(task->id().toString(QUuid::WithoutBraces).toUpper()))
            ++count;
    return count;
}

bool WebControlModel::perform(const WebAction& action)
{
    if (!m_app || !m_app->uploadTasks())
        return false;
    UploadTaskCenter& center = *m_app->uploadTasks();
    const auto webSpec = [this](const LocalItem& item, const QString& remote, const QString& path) {
        return UploadSpec(std::nullopt, {item}, RemoteLocation(remote, path, false),
                          m_app->settings().laterOptions(), true, false);
    };

    if (const auto* start = action.as<WebAction::StartNow>()) {
        UploadTask* found = task(start->taskID);
        if (!found)
            return false;
        center.startNow(*found);
        return true;
    }
    if (const auto* cancel = action.as<WebAction::CancelTask>()) {
        UploadTask* found = task(cancel->taskID);
        if (!found)
            return false;
        center.cancel(*found);
        return true;
    }
    if (const auto* stop = action.as<WebAction::StopTransfer>()) {
        const std::shared_ptr<TransferJob> found = job(stop->transferID);
        TransferQueue* queue = m_app->transferQueue();
        if (!found || !queue)
            return false;
        found->stop();
        if (!found->state().isActive())
            queue->pump();
        queue->saveRunning();
        if (queue->onActivityChange)
            queue->onActivityChange();
        return true;
    }
    if (const auto* upload = action.as<WebAction::ScheduleUpload>())
        return schedule(webSpec(LocalItem(upload->folder, true), upload->remote, upload->path),
                        upload->delaySeconds);
    if (const auto* item = action.as<WebAction::ScheduleUploadItem>()) {
        noteAllFilesUse();
        return schedule(webSpec(LocalItem(item->item, item->isDirectory), item->remote, item->path),
                        item->delaySeconds);
    }
    if (const auto* again = action.as<WebAction::RunAgain>()) {
        const UploadTask* found = task(again->taskID);
        if (!found)
            return false;
        UploadSpec spec = found->spec();
        spec.keepsExisting = true;
        return schedule(spec, again->delaySeconds);
    }
    return false;
}

bool WebControlModel::schedule(const UploadSpec& spec, qint64 delaySeconds)
{
    if (!m_app || !m_app->uploadTasks())
        return false;
    UploadTaskCenter& center = *m_app->uploadTasks();
    const std::optional<double> after =
        delaySeconds == 0 ? std::nullopt : std::optional(static_cast<double>(delaySeconds));
    const UploadTask* made = center.schedule(spec, after, false, std::nullopt);
    if (!made || made->state().is == UploadTask::State::Case::failed)
        return false;
    QSet<QString> listed;
    for (const UploadTask* task : center.tasks())
        listed.insert(task->id().toString(QUuid::WithoutBraces).toUpper());
    QStringList kept;
    for (const QString& id : m_app->settings().webUploadIDs())
        if (listed.contains(id))
            kept.append(id);
    kept.append(made->id().toString(QUuid::WithoutBraces).toUpper());
    m_app->settings().setWebUploadIDs(kept);
    return true;
}

} // namespace Ferrow
