// The user's own Google client as the root model holds it: loaded from its store at launch and again
// on request, and handed to the remote list, which tells the Drive remotes that sign in through it.

#include "Ferrow/App/AppModel.h"

#include "Ferrow/GoogleClient/ClientSwitchModel.h"

#include <QPointer>

using namespace RcloneKit;

namespace Ferrow {

bool AppModel::takeGoogleClient(const GoogleClientLoad& loaded)
{
    const bool unavailable = loaded.answer == GoogleClientLoad::Answer::unavailable;
    // A keyring that cannot answer now says nothing about the client: one already known stays.
    std::optional<GoogleClient> client = unavailable ? m_googleClient : loaded.client;
    const bool changed = client != m_googleClient;
    if (!changed && unavailable == m_googleClientUnavailable)
        return false;
    m_googleClient = std::move(client);
    m_googleClientUnavailable = unavailable;
    m_catalogue->setOwnClientId(m_googleClient ? std::optional<QString>(m_googleClient->id) : std::nullopt);
    emit this->changed();
    return changed;
}

QCoro::Task<void> AppModel::loadGoogleClient()
{
    QPointer<AppModel> self(this);
    const GoogleClientLoad loaded = co_await m_options.googleClients->load();
    if (!self)
        co_return;
    if (takeGoogleClient(loaded) && m_install)
        co_await reloadRemotes(false, {});
}

int AppModel::switchCandidateCount() const
{
    return static_cast<int>(ClientSwitchModel::candidates(*this).size());
}

QCoro::Task<void> AppModel::setGoogleClient(std::optional<GoogleClient> client)
{
    GoogleClientLoad loaded;
    if (client)
        loaded = GoogleClientLoad{GoogleClientLoad::Answer::found, std::move(client)};
    if (takeGoogleClient(loaded) && m_install)
        co_await reloadRemotes(false, {});
}

} // namespace Ferrow
