// The root model's daily meter: what the transfer queue's jobs on Drive remotes move, counted under
// their account's key, the daily cap of each type, the back-under time of a daily-limit hold, the
// figures every meter on screen reads, moving counts when an account key changes, and the notice of a
// job's first daily-limit hold.

#include "Ferrow/App/AppModel.h"

#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Transfer/HoldWords.h"
#include "RcloneKit/Transfer/LimitWait.h"

#include <algorithm>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

void AppModel::clearDailyCounts()
{
    m_quota->clear(std::nullopt, m_wallClock->now());
}

void AppModel::wireQuota()
{
    std::shared_ptr<QuotaStore> store = m_options.quotaStore;
    if (!store)
        store = std::make_shared<QuotaStore>();
    m_quota = std::make_unique<QuotaMeter>(std::move(store), m_wallClock->now());
    connect(m_quota.get(), &QuotaMeter::changed, this, &AppModel::changed);

    // The queue lives inside the model and goes first, so its hooks may hold the model plainly.
    m_queue->onActivityChange = [this] {
        refreshPower();
        m_quota->flush(m_wallClock->now());
    };
    m_queue->onUploadedBytes = [this](const TransferJob& job, qint64 bytes) {
        if (const auto key = meterKey(job))
            m_quota->add(bytes, *key, m_wallClock->now());
    };
    m_queue->onDownloadedBytes = [this](const TransferJob& job, qint64 bytes) {
        if (const auto key = meterKey(job))
            m_quota->addDownload(bytes, *key, m_wallClock->now());
    };
    m_queue->onTransferStart = [this](const TransferJob& job) {
        if (const auto key = meterKey(job))
            m_quota->noteTransferStart(*key, m_wallClock->now());
    };
    m_queue->onUploadLimit = [this](const TransferJob& job) {
        if (const auto key = meterKey(job))
            m_quota->reportLimit(*key, m_wallClock->now());
    };
    m_queue->onLimitHold = [this](const TransferJob& job) { noteLimitHold(job); };
    m_queue->nextTry = [this](const TransferJob& job, int tries, TransferQueue::Instant since,
                              TransferQueue::Instant at) {
        // The meter reads wall-clock dates, the holds run on the continuous clock: the back-under
        // date becomes the same distance from now on the hold's clock.
        const QDateTime wall = m_wallClock->now();
        std::optional<TransferQueue::Instant> under;
        if (const auto date = backUnder(job, wall))
            under = at + std::chrono::milliseconds(std::max<qint64>(0, wall.msecsTo(*date)));
        return LimitWait::next(tries, since, at, under);
    };
}

void AppModel::noteLimitHold(const TransferJob& job)
{
    // Told once a job: the later holds of the same job stay silent.
    if (job.limitTries() != 1)
        return;
    // A job of an upload task goes by the task's name, the first task that holds it.
    QString name = job.plan().title;
    if (m_uploads) {
        const QList<UploadTask*>& tasks = m_uploads->tasks();
        const auto owner = std::find_if(tasks.begin(), tasks.end(), [&job](const UploadTask* task) {
            return std::any_of(task->jobs().begin(), task->jobs().end(),
                               [&job](const TransferQueue::Job& one) { return one.get() == &job; });
        });
        if (owner != tasks.end())
            name = (*owner)->spec().name;
    }
    const QDateTime now = m_wallClock->now();
    const SystemNotice notice = SystemNotice::dailyLimit(name, HoldState::of(job, now, m_clock->now()), now);
    // A problem, so told whatever the user chose about news of finished work.
    postNotice(notice);
}

std::optional<QString> AppModel::meterKey(const TransferJob& job) const
{
    const std::optional<QString> account = accountOf(job);
    if (!account)
        return std::nullopt;
    const qsizetype colon = account->indexOf(u':');
    if (colon <= 0 || !limitedTypes().contains(account->left(colon)))
        return std::nullopt;
    return account->mid(colon + 1);
}

std::optional<qint64> AppModel::dailyLimit(const QString& type) const
{
    if (!limitedTypes().contains(type))
        return std::nullopt;
    return static_cast<qint64>(std::max(m_settings->driveDailyLimitGB(), 1)) * 1'000'000'000;
}

std::optional<QDateTime> AppModel::backUnder(const TransferJob& job, const QDateTime& at) const
{
    const std::optional<QString> account = accountOf(job);
    const std::optional<QString> key = meterKey(job);
    if (!account || !key)
        return std::nullopt;
    const std::optional<qint64> cap = dailyLimit(account->left(account->indexOf(u':')));
    if (!cap)
        return std::nullopt;
    return m_quota->ledger().reading(*key, *cap, at).backUnderAt;
}

void AppModel::rekeyingQuota(const std::function<void()>& change)
{
    const auto keys = [this] {
        QHash<QString, QString> out;
        for (const Remote& remote : remotes()) {
            const std::optional<AccountIdentity> identity = accountIdentity(remote);
            out.insert(remote.name, RemoteDirectory::accountKey(
                                        remote, identity ? std::optional(identity->label) : std::nullopt));
        }
        return out;
    };
    const QHash<QString, QString> before = keys();
    change();
    const QHash<QString, QString> after = keys();
    const QList<QString> used = after.values();
    const QDateTime now = m_wallClock->now();
    for (const Remote& remote : remotes()) {
        const auto old = before.constFind(remote.name);
        const QString key = after.value(remote.name);
        // A key another remote still signs in under keeps its counts: they are that account's too.
        if (old == before.cend() || *old == key || used.contains(*old))
            continue;
        m_quota->move(*old, key, now);
    }
}

std::optional<MeterFigures> AppModel::meterFigures(const QString& account, qint64 cap,
                                                   const QDateTime& at) const
{
    const QuotaReading reading = m_quota->ledger().reading(account, cap, at);
    MeterFigures figures;
    figures.used = reading.used;
    figures.cap = reading.cap;
    figures.downloaded = reading.downloaded;
    figures.since = reading.since;
    figures.oldestOutAt = reading.oldestOutAt;
    figures.backUnderAt = reading.backUnderAt;
    figures.stopAt = reading.limitReportedAt;
    for (const TransferQueue::Job& job : m_queue->jobs()) {
        if (job->state().is != TransferJob::State::Case::running || meterKey(*job) != account)
            continue;
        if (job->plan().kind == JobPlan::Kind::upload)
            figures.uploading = true;
        else if (job->plan().kind == JobPlan::Kind::download)
            figures.downloading = true;
    }
    return figures;
}

} // namespace Ferrow
