#include "Ferrow/App/AppModel.h"

#include "Ferrow/Services/Terminal.h"
#include "RcloneKit/Setup/PendingSignIns.h"

#include <QPointer>

using namespace RcloneKit;

namespace Ferrow {

void AppModel::remoteRemoved(const QString& remote)
{
    m_catalogue->unhide(remote);
    rekeyingQuota([&] {
        m_settings->setAccountName(QString(), remote);
        auto detected = m_settings->detectedAccounts();
        if (detected.remove(remote) > 0)
            m_settings->setDetectedAccounts(detected);
    });
    m_accounts->forget({remote});
    m_catalogue->dropFacts(remote);
}

bool AppModel::addRemote()
{
    if (!m_install)
        return false;
    const QString config = m_settings->configPath().value_or(QString());
    const std::optional<QString> configPath =
        config.isEmpty() ? std::nullopt : std::optional<QString>(config);
    return Terminal::runRcloneConfig(m_install->url, configPath);
}

QCoro::Task<void> AppModel::recoverPendingSignIns()
{
    const std::optional<RcloneService> rclone = service();
    const std::optional<QString> path = m_options.pendingSignIns;
    if (!rclone || !path)
        co_return;
    co_await PendingSignIns::recover(*rclone, *path);
}

} // namespace Ferrow
