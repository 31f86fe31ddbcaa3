#pragma once

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"

#include <QDir>
#include <QStringList>
#include <memory>
#include <optional>

namespace FerrowTest {

// A root model that finds rclone only among `candidates` and reads the configuration at
// `configPath`, its settings in memory, the own Google client in `googleClients` when given; account
// detection is off, so nothing asks a service.
inline std::unique_ptr<Ferrow::AppModel>
setupLaunch(QStringList candidates, const QString& configPath,
            std::optional<QString> pendingSignIns = std::nullopt,
            std::shared_ptr<RcloneKit::GoogleClientStore> googleClients = nullptr)
{
    Ferrow::AppModel::Options options;
    if (googleClients)
        options.googleClients = std::move(googleClients);
    options.home = QDir::tempPath();
    options.candidates = std::move(candidates);
    options.pendingSignIns = std::move(pendingSignIns);
    return std::make_unique<Ferrow::AppModel>(
        std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>(
            QVariantHash{{QStringLiteral("configPath"), configPath}, {QStringLiteral("detectAccounts"), 0}})),
        std::nullopt, options);
}

} // namespace FerrowTest
