// The root model's side of the client switch: the flag that holds the transfer queue while a run
// goes, the records and marks of each remote being switched, one account check for the run, and the
// launch recovery of a switch the end of the process cut off.

#include "Ferrow/App/AppModel.h"

#include "Ferrow/GoogleClient/ClientSwitchModel.h"
#include "Ferrow/GoogleClient/ClientSwitchRecovery.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Setup/SetupCommands.h"

#include <QPointer>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

void AppModel::setClientSwitchRunning(bool running)
{
    // Every assignment holds or frees the queue, so a recovery that ended meanwhile never frees it
    // under a running switch.
    m_queue->setHeld(running);
    update(m_clientSwitchRunning, running);
}

void AppModel::beginSwitch(const QString& remote, const QString& backup)
{
    QMap<QString, QString> backups = m_settings->clientSwitchBackups();
    backups.insert(backup, remote);
    m_settings->setClientSwitchBackups(backups);
    // On disk before rclone copies anything, so that a process killed from here on leaves the record.
    m_settings->store().flush();
    m_catalogue->setSwitching(remote, true);
    m_catalogue->setSwitching(backup, true);
}

void AppModel::endSwitch(const QString& remote, const QString& backup, bool keepingRecord)
{
    m_catalogue->setSwitching(remote, false);
    m_catalogue->setSwitching(backup, false);
    if (keepingRecord)
        return;
    QMap<QString, QString> backups = m_settings->clientSwitchBackups();
    if (backups.remove(backup) > 0)
        m_settings->setClientSwitchBackups(backups);
}

QCoro::Task<void> AppModel::endAccountPass()
{
    m_accounts->cancelPass();
    co_await m_accounts->passEnded();
}

QCoro::Task<Detection> AppModel::askAccount(Remote remote, CancelToken cancel)
{
    co_return co_await m_accounts->askOne(std::move(remote), std::move(cancel));
}

QCoro::Task<void> AppModel::reloadRemotes(bool forceAccounts, QSet<QString> recheck)
{
    QPointer<AppModel> self(this);
    const quint64 before = m_catalogue->listingsTaken();
    co_await m_catalogue->reload(forceAccounts, std::move(recheck));
    if (!self || !m_orphansFromLoad || m_catalogue->listingsTaken() == before)
        co_return;
    m_orphansFromLoad = false;
    const QStringList orphans = m_catalogue->backupCopies();
    if (!orphans.isEmpty())
        Journal::warning(JournalArea::remote, u"client_switch_orphans"_s,
                         {{u"count"_s, JournalValue::integer(orphans.size())}});
    update(m_orphanCopies, orphans);
}

QCoro::Task<void> AppModel::recoverClientSwitch()
{
    const std::optional<RcloneService> rclone = service();
    if (m_recovering || m_clientSwitchRunning || !switching().isEmpty() || !rclone)
        co_return;
    // With no record of a cut-off switch, all the recovery could find is backup copies that nothing
    // names; the load that follows lists every remote anyway, so they come from it rather than from two
    // rclone starts of the recovery's own.
    if (m_settings->clientSwitchBackups().isEmpty() && m_settings->clientSwitchLeftovers().isEmpty()) {
        m_orphansFromLoad = true;
        co_return;
    }
    m_orphansFromLoad = false;
    QPointer<AppModel> self(this);
    m_recovering = true;
    m_queue->setHeld(true);
    const CancelToken token = m_tasks.token();
    std::function<QString()> letters = &ClientSwitchModel::randomLetters;
    const std::optional<QStringList> orphans =
        co_await ClientSwitchRecovery::run(*m_settings, *rclone, token, std::move(letters));
    if (!self)
        co_return;
    if (orphans)
        update(m_orphanCopies, *orphans);
    m_queue->setHeld(m_clientSwitchRunning);
    m_recovering = false;
}

QCoro::Task<bool> AppModel::removeOrphanCopy(QString name)
{
    const std::optional<RcloneService> rclone = service();
    // Only a copy the recovery found, so no other remote is ever deleted through this.
    if (!rclone || !m_orphanCopies.contains(name) || !SetupCommands::isBackup(name))
        co_return false;
    QPointer<AppModel> self(this);
    bool gone = true;
    try {
        co_await RemoteSetup::removeRemote(*rclone, name, m_tasks.token());
    } catch (const RemoteSetupFailure& failure) {
        gone = failure.kind() == RemoteSetupFailure::Case::notThere;
    } catch (...) {
        gone = false;
    }
    if (!self || !gone)
        co_return false;
    Journal::info(JournalArea::remote, u"client_switch_copy_deleted"_s,
                  {{u"at_launch"_s, JournalValue::boolean(false)}});
    QStringList orphans = m_orphanCopies;
    orphans.removeAll(name);
    update(m_orphanCopies, orphans);
    co_return true;
}

} // namespace Ferrow
