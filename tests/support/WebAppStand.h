#pragma once

// The root model with web control over the stand-in cloud on a manual clock: its settings in memory,
// the engine's identity in memory, already paired with "owner-1" when asked.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "support/CloudStand.h"

#include <memory>

namespace FerrowTest {

struct WebAppStand {
    // Without clocks in `options` the model runs on the stand's manual clock.
    explicit WebAppStand(std::optional<QString> pairedWith = QStringLiteral("owner-1"),
                         Ferrow::AppModel::Options options = {}, const QVariantHash& settings = {})
        : settingsStore(std::make_shared<Ferrow::MemoryStore>(settings))
    {
        using namespace Qt::StringLiterals;
        if (pairedWith) {
            const RcloneKit::WebIdentity identity = runTask(stand.session->ensureIdentity());
            uid = identity.uid;
            runTask(stand.session->setOwner(*pairedWith));
            stand.cloud.setValue(u"devices/"_s + uid + u"/owner"_s, QJsonObject{{u"uid"_s, *pairedWith}});
        }
        // The clock is the stand's: it outlives the model, which goes first; the pointers own nothing.
        const auto keepAlive = std::make_shared<int>(0);
        if (!options.clock) {
            options.clock = std::shared_ptr<RcloneKit::ManualClock>(keepAlive, &stand.clock);
            options.wallClock = std::shared_ptr<RcloneKit::WallClock>(keepAlive, &stand.clock.wall());
        }
        Ferrow::WebControlModel::Parts parts;
        parts.config = stand.config();
        parts.transport = stand.wire;
        parts.store = [store = stand.store] { return store; };
        parts.jitter = [] { return 0; };
        parts.device = [] { return RcloneKit::WebDeviceInfo{u"desk"_s, u"1.0"_s, u"Debian GNU/Linux 12"_s}; };
        options.web = std::move(parts);
        app = std::make_unique<Ferrow::AppModel>(std::make_unique<Ferrow::AppSettings>(settingsStore),
                                                 std::nullopt, std::move(options));
        web().openLink = [this](const QUrl& url) { opened.append(url); };
    }

    // As the quit road does: the page is told and the engine's loop has ended before the model goes.
    ~WebAppStand()
    {
        if (app)
            runTask(app->stopWebControl());
    }

    Ferrow::WebControlModel& web() const { return app->web(); }
    Ferrow::AppSettings& settings() const { return app->settings(); }
    bool reach(const RcloneKit::WebControlState& state)
    {
        return spinUntil([&] { return web().state() == state; });
    }
    QString devicePath(const QString& below) const { return QStringLiteral("devices/") + uid + u'/' + below; }

    CloudStand stand;
    QString uid;
    std::shared_ptr<Ferrow::MemoryStore> settingsStore;
    QList<QUrl> opened;
    // Last, so it goes first.
    std::unique_ptr<Ferrow::AppModel> app;
};

} // namespace FerrowTest
