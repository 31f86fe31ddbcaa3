#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadHost.h"

#include <QHash>
#include <QList>
#include <memory>
#include <optional>

namespace FerrowTest {

// The root model as upload tasks see it, filled by the test: the remotes and their facts, the rclone
// in use, the transfer queue and settings in memory. It refuses nothing unless told and counts the
// refreshes of the awake hold.
class UploadTestHost final : public Ferrow::UploadHost {
public:
    std::optional<QString> refusal;
    int powerRefreshes = 0;
    QList<RcloneKit::Remote> listed;
    QHash<QString, RcloneKit::RemoteFacts> known;
    std::optional<RcloneKit::RcloneService> rclone;
    RcloneKit::TransferQueue* queue = nullptr;
    std::unique_ptr<Ferrow::AppSettings> appSettings =
        std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>());

    std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>&, const RcloneKit::RemoteLocation&,
                                        const std::optional<QUuid>&) const override
    {
        return refusal;
    }
    void refreshPower() override { ++powerRefreshes; }
    const QList<RcloneKit::Remote>& remotes() const override { return listed; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override { return known; }
    std::optional<RcloneKit::RcloneService> service() const override { return rclone; }
    RcloneKit::TransferQueue* transferQueue() const override { return queue; }
    Ferrow::AppSettings& settings() const override { return *appSettings; }
};

} // namespace FerrowTest
