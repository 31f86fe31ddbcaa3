#pragma once

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootView.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/BrandEnv.h"

#include <QApplication>
#include <QDateTime>
#include <memory>

namespace FerrowTest {

// What a window test draws with: the brand set up once, a manual clock for tips and loops, and an
// environment for pictures or for a live view.
struct WindowEnv : BrandEnv {
    explicit WindowEnv(bool snapshot = true) : BrandEnv(snapshot) {}
};

// The sample computer's places and the window's parts for pictures, shared with the snapshot renderer.
inline QList<Ferrow::DevicePlace> samplePlaces()
{
    return Ferrow::MacDevices::samplePlaces();
}

inline Ferrow::RootView::Parts quietParts()
{
    return Ferrow::RootView::pictureParts();
}

// The remote rows the sidebar lists.
inline int remoteRows(const Ferrow::RootView& view)
{
    int count = 0;
    for (const Ferrow::SidebarRow& row : view.sidebar()->model().content().remotes)
        count += row.kind == Ferrow::SidebarRow::Kind::remote ? 1 : 0;
    return count;
}

inline RcloneKit::RemoteEntry entry(const QString& remote, const QString& path, bool dir,
                                    std::optional<qint64> size = std::nullopt)
{
    return RcloneKit::RemoteEntry(std::nullopt, RcloneKit::RemoteLocation(remote, path), dir, size,
                                  QDateTime(QDate(2026, 11, 3), QTime(14, 5), Qt::UTC));
}

// Both panels filled with a few sample rows, the remote one at a Drive folder.
inline void fillPanels(Ferrow::RootView& view)
{
    using RcloneKit::RemoteLocation;
    const RemoteLocation remote(QStringLiteral("gdrive"), QStringLiteral("Projects"));
    view.remote().loadSample(
        remote, {entry(QStringLiteral("gdrive"), QStringLiteral("Projects/Renders"), true),
                 entry(QStringLiteral("gdrive"), QStringLiteral("Projects/Stills"), true),
                 entry(QStringLiteral("gdrive"), QStringLiteral("Projects/cut_v3.mov"), false, 4'200'000'000),
                 entry(QStringLiteral("gdrive"), QStringLiteral("Projects/notes.txt"), false, 1'204)});
    const RemoteLocation local(QStringLiteral(":local"), QStringLiteral("/home/sample/Videos"));
    view.local().loadSample(
        local, {entry(QStringLiteral(":local"), QStringLiteral("/home/sample/Videos/Holiday"), true),
                entry(QStringLiteral(":local"), QStringLiteral("/home/sample/Videos/clip_0001.mp4"), false,
                      73'000'000)});
    view.local().setSampleFreeBytes(412'000'000'000);
}

} // namespace FerrowTest
