#pragma once

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "support/RunTask.h"

#include <QRect>
#include <QStringList>
#include <memory>

namespace FerrowTest {

// The window on a large screen, open at `tab`.
inline Ferrow::SettingsWindow::Options onLargeScreen(Ferrow::SettingsTab tab, const QString& configHome = {})
{
    Ferrow::SettingsWindow::Options o;
    o.tab = tab;
    o.configHome = configHome;
    o.screenArea = [] { return std::optional<QRect>(QRect(0, 0, 1920, 1080)); };
    return o;
}

inline QStringList headings(const QList<Ferrow::SettingsSection*>& sections)
{
    QStringList out;
    for (const Ferrow::SettingsSection* section : sections)
        out.append(section->heading());
    return out;
}

// A root model over a real rclone that read the configuration file `configPath` at its start; `home`
// holds its fixed places.
inline std::unique_ptr<Ferrow::AppModel> startedModel(const QString& program, const QString& home,
                                                      const QString& configPath)
{
    Ferrow::AppModel::Options options;
    options.home = home;
    options.candidates = QStringList{program};
    auto model = std::make_unique<Ferrow::AppModel>(
        std::make_unique<Ferrow::AppSettings>(
            std::make_shared<Ferrow::MemoryStore>(QVariantHash{{QStringLiteral("configPath"), configPath}})),
        std::nullopt, options);
    runTask(model->start(), std::chrono::seconds(60));
    return model;
}

inline QStringList remoteNames(const Ferrow::AppModel& model)
{
    QStringList out;
    for (const auto& remote : model.remotes())
        out.append(remote.name);
    return out;
}

} // namespace FerrowTest
