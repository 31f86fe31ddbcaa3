// The root model's part of web control: the model over this model's remotes, tasks and queue, the
// production service under web control's own identity in the desktop's secret store, the switch, and
// the goodbye on the quit road.
#include "Ferrow/App/AppModel.h"

#include "Ferrow/Services/LibSecretStore.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "RcloneKit/Remotes/ConfigFacts.h"

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

std::optional<WebControlModel::Parts> AppModel::productionWeb()
{
    const std::optional<WebControlConfig>& config = WebControlConfig::production();
    if (!config)
        return std::nullopt;
    WebControlModel::Parts parts;
    parts.config = *config;
    parts.transport = std::make_shared<NetworkWire>();
    parts.store = [] {
        return std::make_shared<SecretIdentityStore>(std::make_shared<LibSecretStore>(), u"this-mac"_s);
    };
    return parts;
}

void AppModel::wireWeb()
{
    m_web = std::make_unique<WebControlModel>(this, std::move(m_options.web),
                                              WebControlModel::Clocks{m_clock, m_wallClock});
    m_options.web.reset();
    if (m_options.journalWeb)
        m_webJournal = WebControlJournal::watch(*m_web, m_clock);
}

void AppModel::webControlSwitched()
{
    m_web->switchChanged();
}

bool AppModel::webControlOn() const
{
    return m_web && m_web->engine() && !m_web->state().is<WebControlState::Off>();
}

QCoro::Task<void> AppModel::stopWebControl()
{
    if (!m_web)
        co_return;
    QCoro::Task<void> stopping = m_web->stop();
    co_await std::move(stopping);
}

bool AppModel::writesHere(const Remote& remote) const
{
    if (remote.type.compare(u"local"_s, Qt::CaseInsensitive) == 0)
        return true;
    const auto found = facts().constFind(remote.name);
    // Until the configuration is read, a remote that keeps its data through others may end here.
    if (found == facts().constEnd())
        return ConfigFacts::storesThroughOthers(remote.type);
    return found->onThisComputer.value_or(false) || found->dataType == u"local"_s;
}

QList<RackUnit> AppModel::rackUnits() const
{
    return RackPlan::units(rackInput());
}

} // namespace Ferrow
