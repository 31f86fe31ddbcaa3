// The root model's part of status links: the model over the upload task center, and the production
// service under the links' own identity in the desktop's secret store.
#include "Ferrow/App/AppModel.h"

#include "Ferrow/Services/LibSecretStore.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Net/NetworkWire.h"

using namespace RcloneKit;

namespace Ferrow {

std::function<std::shared_ptr<StatusLinkService>(const ContinuousClock&)> AppModel::productionLinkService()
{
    const std::optional<WebControlConfig>& config = WebControlConfig::production();
    if (!config)
        return {};
    return [config = *config](const ContinuousClock& clock) {
        auto identity = std::make_shared<SecretIdentityStore>(
            std::make_shared<LibSecretStore>(), QString::fromLatin1(StatusLinkService::secretAccount));
        return std::make_shared<StatusLinkService>(config, std::make_shared<NetworkWire>(),
                                                   std::move(identity), clock);
    };
}

void AppModel::wireLinks()
{
    std::shared_ptr<StatusLinkService> service;
    if (m_options.statusLinkService)
        service = m_options.statusLinkService(*m_clock);
    m_links =
        std::make_unique<StatusLinkModel>(m_uploads.get(), StatusLinkStore(m_options.statusLinksFile),
                                          std::move(service), StatusLinkModel::Clocks{m_wallClock, m_clock});
}

} // namespace Ferrow
