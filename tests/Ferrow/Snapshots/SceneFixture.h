#pragma once

// The scenes of the snapshot renderer as the tests build and look at them.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Snapshots/SceneTable.h"
#include "Ferrow/Window/RootView.h"
#include "support/BrandEnv.h"
#include "support/pictures/Picture.h"

#include <QStringList>

namespace FerrowTest {

struct Built {
    Ferrow::Snapshot::Scene scene;
    Ferrow::AppModel& app() const { return *qobject_cast<Ferrow::AppModel*>(scene.models.front().get()); }
    Ferrow::RootView& view() const { return *scene.window; }
};

inline Built build(const QString& name, QSizeF size = {1180, 780}, bool windowRoad = false,
                   bool brief = false)
{
    static BrandEnv brand(true);
    Ferrow::Snapshot::Request request;
    request.name = name;
    request.size = size;
    request.env = brand.env;
    request.env.drawsAppKit = windowRoad;
    request.brief = brief;
    return {Ferrow::Snapshot::makeScene(request)};
}

// What a still picture may not show, and a name cut below its room. A list longer than its scroll
// area, an account page longer than its panel and a settings page longer than the window's fixed
// height are cut at their foot, as the views mean them to be.
inline QStringList stillFaults(const Picture& shot, const QWidget& widget)
{
    QStringList out;
    for (const QString& fault : faults(shot, widget))
        if (!fault.contains(QStringLiteral("in qt_scrollarea_viewport")) &&
            !fault.contains(QStringLiteral("in pageClip")) &&
            !fault.startsWith(QStringLiteral("pageColumn ")))
            out.append(fault);
    return out + shot.cutBelowTheirRoom();
}

inline QStringList names(const QList<RcloneKit::RemoteEntry>& entries)
{
    QStringList out;
    for (const RcloneKit::RemoteEntry& entry : entries)
        out.append(entry.name());
    return out;
}

inline QStringList selectedNames(const Ferrow::BrowserModel& panel)
{
    QStringList out;
    for (const RcloneKit::RemoteEntry& row : panel.rows())
        if (panel.selection().ids.contains(row.id))
            out.append(row.name());
    return out;
}

} // namespace FerrowTest
