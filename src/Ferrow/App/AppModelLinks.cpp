// The root model's part of status links: the model over the upload task center, and the production
// service under the links' own identity in the desktop's secret store.
#include "Ferrow/App/AppModel.h"

#include "Ferrow/Services/LibSecretStore.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Net/NetworkWire.h"

using namespace RcloneKit;

namespace Ferrow {

namespace {

// The links' identity in the secret store, with the store it lives in: the service is its only owner.
class OwnedSecretIdentity final : public IdentityStore {
public:
    explicit OwnedSecretIdentity(std::shared_ptr<SecretStore> secrets)
        : m_secrets(std::move(secrets)),
          m_identity(*m_secrets, QString::fromLatin1(StatusLinkService::secretAccount))
    {}
    QCoro::Task<IdentityLoad> load() override { return m_identity.load(); }
    QCoro::Task<void> save(WebIdentity identity) override { return m_identity.save(std::move(identity)); }
    QCoro::Task<void> remove() override { return m_identity.remove(); }

private:
    std::shared_ptr<SecretStore> m_secrets;
    SecretIdentityStore m_identity;
};

} // namespace

std::function<std::shared_ptr<StatusLinkService>(const ContinuousClock&)> AppModel::productionLinkService()
{
    const std::optional<WebControlConfig>& config = WebControlConfig::production();
    if (!config)
        return {};
    return [config = *config](const ContinuousClock& clock) {
        auto identity = std::make_shared<OwnedSecretIdentity>(std::make_shared<LibSecretStore>());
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
