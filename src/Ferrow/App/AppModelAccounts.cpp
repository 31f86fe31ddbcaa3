// The root model's side of account detection: it makes the account checks and answers what they ask,
// hands them the transfers' sign-in failures and the panels' marks, and says which Google Drive
// remotes offer the "Shared with me" view.

#include "Ferrow/App/AppModel.h"

using namespace RcloneKit;

namespace Ferrow {

void AppModel::wireAccounts()
{
    m_accounts = std::make_unique<AccountsModel>(*this, std::move(m_options.accounts));
    m_options.accounts = {};
    connect(m_accounts.get(), &AccountsModel::changed, this, &AppModel::changed);
    m_catalogue->setAccounts(m_accounts.get());
}

void AppModel::wireSignInFailures()
{
    // The queue lives inside the model and goes first, so its hook may hold the model plainly.
    m_queue->onSignInFailure = [this](const TransferJob& job, const RcloneCause& cause) {
        m_accounts->noteSignInFailure(job, cause);
    };
}

bool AppModel::accountsMayAsk() const
{
    return m_phase == Phase::ready && !isLocked();
}

std::optional<AccountFailure> AppModel::accountProblem(const Remote& remote) const
{
    return m_accounts->accountProblem(remote);
}

void AppModel::noteSignInExpired(const QString& remote, const AccountFailure& why)
{
    m_accounts->noteSignInExpired(remote, why);
}

void AppModel::noteSignInWorks(const QString& remote)
{
    m_accounts->noteSignInWorks(remote);
}

bool AppModel::hasSharedWithMe(const QString& remote) const
{
    const auto found =
        std::find_if(remotes().cbegin(), remotes().cend(), [&](const Remote& r) { return r.name == remote; });
    if (found == remotes().cend() || found->type != QLatin1String("drive"))
        return false;
    const auto known = facts().constFind(remote);
    if (known == facts().cend())
        return true;
    return !known->sharedDrive && !known->folderRoot;
}

QStringList AppModel::remotesWithSharedWithMe() const
{
    QStringList out;
    for (const Remote& remote : remotes())
        if (hasSharedWithMe(remote.name))
            out.append(remote.name);
    return out;
}

QSet<QString> AppModel::failedSignIns() const
{
    return m_accounts->failedSignIns();
}

void AppModel::askForConfigPassword(bool wrong)
{
    m_catalogue->askForPassword(wrong ? PasswordPrompt::wrong : PasswordPrompt::needed);
}

} // namespace Ferrow
