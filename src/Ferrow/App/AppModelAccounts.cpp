// The root model's account marks, as the browser panels and the transfers set and read them, and
// which Google Drive remotes offer the "Shared with me" view.

#include "Ferrow/App/AppModel.h"

#include "RcloneKit/Journal/Journal.h"

using namespace RcloneKit;

namespace Ferrow {

namespace {

bool isDeadOrStale(AccountFailure::Case c)
{
    return c == AccountFailure::Case::signedOut || c == AccountFailure::Case::staleToken ||
           c == AccountFailure::Case::clientRefused;
}

} // namespace

std::optional<AccountFailure> AppModel::accountProblem(const Remote& remote) const
{
    const auto check = m_accountChecks.constFind(remote.name);
    if (check == m_accountChecks.cend() || check->kind != AccountCheck::Kind::failed)
        return std::nullopt;
    return check->failure;
}

void AppModel::noteSignInExpired(const QString& remote, const AccountFailure& why)
{
    const bool known =
        std::any_of(remotes().cbegin(), remotes().cend(), [&](const Remote& r) { return r.name == remote; });
    if (!known)
        return;
    m_accountFailures.insert(remote, AccountFailureRecord{m_wallClock->now(), why});
    QHash<QString, AccountCheck> checks = m_accountChecks;
    checks.insert(remote, AccountCheck::failed(why));
    update(m_accountChecks, std::move(checks));
    Journal::warning(JournalArea::account, QStringLiteral("sign_in_marked"),
                     {{QStringLiteral("remote"), JournalValue::remote(remote)},
                      {QStringLiteral("why"), JournalValue::word(why.word())}});
}

void AppModel::noteSignInWorks(const QString& remote)
{
    const auto check = m_accountChecks.constFind(remote);
    if (check == m_accountChecks.cend() || check->kind != AccountCheck::Kind::failed || !check->failure ||
        !isDeadOrStale(check->failure->kind()))
        return;
    QHash<QString, AccountCheck> checks = m_accountChecks;
    checks.remove(remote);
    m_accountFailures.remove(remote);
    update(m_accountChecks, std::move(checks));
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
    QSet<QString> out;
    for (auto it = m_accountChecks.cbegin(); it != m_accountChecks.cend(); ++it) {
        if (it->kind != AccountCheck::Kind::failed || !it->failure)
            continue;
        switch (it->failure->kind()) {
        case AccountFailure::Case::signedOut:
        case AccountFailure::Case::staleToken:
        case AccountFailure::Case::noToken:
        case AccountFailure::Case::clientRefused:
            out.insert(it.key());
            break;
        default:
            break;
        }
    }
    return out;
}

void AppModel::askForConfigPassword(bool wrong)
{
    m_catalogue->askForPassword(wrong ? PasswordPrompt::wrong : PasswordPrompt::needed);
}

} // namespace Ferrow
