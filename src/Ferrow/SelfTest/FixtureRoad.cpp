#include "Ferrow/SelfTest/FixtureRoad.h"

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestRun.h"

#include <QStringList>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

// Each move of the panel gets this long to show its place.
constexpr double kMoveWait = 8;

QStringList names(const QList<RemoteEntry>& entries)
{
    QStringList out;
    out.reserve(entries.size());
    for (const RemoteEntry& entry : entries)
        out.append(entry.name());
    return out;
}

bool loadedAndStill(const BrowserModel& panel)
{
    return panel.phase().kind == BrowserModel::Phase::Kind::loaded && !panel.refreshing() &&
           !panel.settling();
}

} // namespace

QCoro::Task<void> listingAndFilter(SelfTestRun& run)
{
    BrowserModel& panel = run.browser;
    const std::function<bool()> ready = [&panel] {
        return loadedAndStill(panel) && !panel.visible().isEmpty();
    };
    const bool listed = co_await run.wait(kMoveWait, ready);
    run.write(
        QStringLiteral("open fx: listed=%1 names=%2 summary='%3'")
            .arg(ReportWords::boolean(listed), ReportWords::texts(names(panel.visible())), panel.summary()));

    std::optional<RemoteEntry> folder;
    for (const RemoteEntry& entry : panel.visible())
        if (entry.isDir) {
            folder = entry;
            break;
        }
    if (folder) {
        const QString name = folder->name();
        panel.go(folder->location, true);
        const std::function<bool()> inside = [&panel, name] {
            return panel.location() && panel.location()->path == name && loadedAndStill(panel);
        };
        const bool ok = co_await run.wait(kMoveWait, inside);
        QStringList trail;
        if (panel.location())
            for (const RemoteLocation& place : panel.location()->trail())
                trail.append(place.path);
        run.write(QStringLiteral("open %1: ok=%2 names=%3 trail=%4")
                      .arg(name, ReportWords::boolean(ok), ReportWords::texts(names(panel.visible())),
                           ReportWords::texts(trail)));
        panel.goBack();
        const std::function<bool()> atRoot = [&panel] {
            return panel.location() && panel.location()->path.isEmpty() && !panel.refreshing();
        };
        co_await run.wait(kMoveWait, atRoot);
    }

    panel.setFilter(QStringLiteral("a"));
    const std::function<bool()> fewer = [&panel] { return panel.visible().size() < panel.entries().size(); };
    co_await run.wait(kMoveWait, fewer);
    run.write(
        QStringLiteral("filter 'a': shows %1 of %2").arg(panel.visible().size()).arg(panel.entries().size()));
    panel.setFilter(QString());
    const std::function<bool()> all = [&panel] { return panel.visible().size() == panel.entries().size(); };
    co_await run.wait(kMoveWait, all);
}

} // namespace Ferrow::SelfTest
