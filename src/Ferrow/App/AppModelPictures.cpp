#include "Ferrow/App/AppModel.h"
#include "Ferrow/Corner/CornerModel.h"

using namespace RcloneKit;

namespace Ferrow {

// Each part is replaced whole, before any view reads it: a picture's views are made afterwards.

void AppModel::showUpdates(UpdateState state, UpdateRecord record)
{
    m_updates = std::make_unique<UpdateModel>(*this, std::move(state), std::move(record));
    connect(m_updates.get(), &UpdateModel::changed, this, &AppModel::changed);
    emit changed();
}

void AppModel::showAppUpdates(std::unique_ptr<AppUpdateModel> model)
{
    m_appUpdates = std::move(model);
    emit changed();
}

void AppModel::showClients(QHash<QString, DriveClient> clients, std::optional<GoogleClient> client)
{
    m_catalogue->showClients(std::move(clients));
    update(m_googleClient, std::move(client));
}

void AppModel::showCorner(std::unique_ptr<CornerModel> corner)
{
    m_corner = std::move(corner);
    emit changed();
}

} // namespace Ferrow
