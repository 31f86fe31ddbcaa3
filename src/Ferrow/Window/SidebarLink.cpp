#include "Ferrow/Window/SidebarLink.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Services/Terminal.h"

using namespace RcloneKit;

namespace Ferrow {

SidebarLink::SidebarLink(AppModel& app, BrowserModel& remote, std::function<QueueReads::Jobs()> jobs)
    : m_app(app), m_remote(remote), m_jobs(std::move(jobs))
{}

RackPlan::Input SidebarLink::rackInput() const
{
    return m_app.rackInput();
}

const QList<Remote>& SidebarLink::remotes() const
{
    return m_app.remotes();
}

const QHash<QString, RemoteFacts>& SidebarLink::facts() const
{
    return m_app.facts();
}

const QHash<QString, DriveClient>& SidebarLink::driveClients() const
{
    return m_app.driveClients();
}

std::optional<QString> SidebarLink::scope(const Remote& remote) const
{
    return m_app.scope(remote);
}

SignIn SidebarLink::signIn(const Remote& remote) const
{
    return m_app.signIn(remote);
}

LampState SidebarLink::lamp(const QString& remote) const
{
    const QueueReads::Jobs jobs = m_jobs ? m_jobs() : QueueReads::Jobs();
    if (QueueReads::hasProblem(jobs, remote))
        return LampState::problem;
    if (QueueReads::isMoving(jobs, remote))
        return LampState::moving;
    return LampState::dark;
}

std::optional<MeterFigures> SidebarLink::meterFigures(const QString& account, qint64 cap,
                                                      const QDateTime& at) const
{
    return m_app.meterFigures(account, cap, at);
}

int SidebarLink::dailyLimitGB() const
{
    return m_app.settings().driveDailyLimitGB();
}

std::optional<AvatarSpec> SidebarLink::avatar(const QList<Remote>& remotes, const QString& label) const
{
    return m_app.accounts().avatar(remotes, label);
}

bool SidebarLink::hasRclone() const
{
    return m_app.install().has_value();
}

bool SidebarLink::ready() const
{
    return m_app.phase() == AppModel::Phase::ready && !m_app.isLocked();
}

bool SidebarLink::loadingRemotes() const
{
    return m_app.loadingRemotes();
}

std::optional<QString> SidebarLink::remotesError() const
{
    return m_app.remotesError();
}

QDateTime SidebarLink::now() const
{
    return m_app.now();
}

ContinuousClock& SidebarLink::clock() const
{
    return m_app.clock();
}

void SidebarLink::signInAgain(const QString& remote)
{
    if (!m_app.signInAgain(remote))
        m_remote.setSheet(BrowserSheet::message(Terminal::noTerminalSentence()));
}

TuneModel::PinMenu SidebarLink::pinMenu(const Remote& remote) const
{
    return TuneModel::pinMenu(m_app.settings(), remote, m_app.memoryBudget());
}

void SidebarLink::pin(const QString& remote, std::optional<int> filesAtOnce)
{
    m_app.pin(remote, filesAtOnce);
}

QSet<QString> SidebarLink::failedSignIns() const
{
    return m_app.failedSignIns();
}

void SidebarLink::setRenewedSignIns(const QSet<QString>& names)
{
    m_app.setRenewedSignIns(names);
}

QCoro::Task<void> SidebarLink::reloadRemotes(bool forceAccounts, QSet<QString> recheck)
{
    return m_app.reloadRemotes(forceAccounts, std::move(recheck));
}

TaskOwner& SidebarLink::tasks()
{
    return m_app.tasks();
}

} // namespace Ferrow
