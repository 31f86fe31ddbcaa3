/*
 * Prepares the fixture remote and walks the remote panel over it. listingAndFilter first awaits
 * clearEarlierRuns, which works through rclone commands and not through the panel, so that the
 * listing opened afterwards no longer holds an earlier run's files. From there each move changes
 * the panel, waits a bounded time for a predicate on its state and goes on even when that time
 * runs out, so a slow panel shows up in the report lines instead of stopping the walk.
 */
#include "Ferrow/SelfTest/FixtureRoad.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Core/RcloneError.h"

#include <QStringList>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

// Each move of the panel gets this long to show its place.
constexpr double kMoveWait = 8;

const QString kFixture = QStringLiteral("fx");

QStringList names(const QList<RemoteEntry>& entries)
{
    QStringList out;
    out.reserve(entries.size());
    for (const RemoteEntry& entry : entries)
        out.append(entry.name());
    return out;
}

// A loaded phase alone is not enough: a refresh or a settling still under way could change the
// entries after they were read for the report.
bool loadedAndStill(const BrowserModel& panel)
{
    return panel.phase().kind == BrowserModel::Phase::Kind::loaded && !panel.refreshing() &&
           !panel.settling();
}

} // namespace

// Without an rclone service there is nothing to do and no line is written. Cancellation ends it
// silently as well, while an rclone error is kept and written after the try block.
QCoro::Task<void> clearEarlierRuns(SelfTestRun& run)
{
    const std::optional<RcloneService> rclone = run.app.service();
    if (!rclone)
        co_return;
    RunOptions options;
    options.flags = FlagSet::none;
    options.exact = true;
    options.token = run.token;
    options.letFinish = false;
    QString failed;
    const QString top = RemoteLocation(kFixture, QString()).argument();
    // The commands share one try block, so the first that throws an RcloneError skips the rest: if
    // the listing or the purge fails, the drops are not deleted either.
    try {
        // Purging a folder that is not there fails: the top is looked at first.
        const QStringList look{QStringLiteral("lsf"), QStringLiteral("--dirs-only"), top};
        const ProcessResult listed = co_await rclone->run(look, options);
        // lsf prints one name per line and ends directories with a slash. Whole lines are
        // compared, so a folder such as "SelfTestUpload2/" does not set off the purge.
        if (listed.stdoutText().split(u'\n').contains(QStringLiteral("SelfTestUpload/"))) {
            const QStringList purge{QStringLiteral("purge"),
                                    RemoteLocation(kFixture, QStringLiteral("SelfTestUpload")).argument()};
            co_await rclone->run(purge, options);
        }
        // The drops: one file into the first folder with its upload report beside it, one at the top.
        const QStringList drops{
            QStringLiteral("delete"),    top,
            QStringLiteral("--include"), QStringLiteral("/two.mov"),
            QStringLiteral("--include"), QStringLiteral("/sub/one.txt"),
            QStringLiteral("--include"), QStringLiteral("/sub/") + UploadReport::filePrefix() + u'*'};
        // The include patterns are all that limits this delete: without them it would take the
        // files under the whole fixture. Their leading slash ties them to the top, so "/two.mov"
        // leaves a "sub/two.mov" alone.
        co_await rclone->run(drops, options);
    } catch (const RcloneError& error) {
        failed = error.word();
    } catch (const CancellationError&) {
        co_return;
    }
    if (!failed.isEmpty())
        run.write(
            QStringLiteral("fixture: what an earlier run left could not be taken away (%1)").arg(failed));
}

QCoro::Task<void> listingAndFilter(SelfTestRun& run)
{
    BrowserModel& panel = run.browser;
    co_await clearEarlierRuns(run);
    if (run.token.isCancelled())
        co_return;
    panel.open(kFixture);
    // An empty listing does not count as ready, so the fixture needs at least one entry at its top
    // for listed=true.
    const std::function<bool()> ready = [&panel] {
        return loadedAndStill(panel) && !panel.visible().isEmpty();
    };
    const bool listed = co_await run.wait(kMoveWait, ready);
    run.write(
        QStringLiteral("open fx: listed=%1 names=%2 summary='%3'")
            .arg(ReportWords::boolean(listed), ReportWords::texts(names(panel.visible())), panel.summary()));

    // Held as a copy, because go() replaces the listing that the entry comes from.
    std::optional<RemoteEntry> folder;
    for (const RemoteEntry& entry : panel.visible())
        if (entry.isDir) {
            folder = entry;
            break;
        }
    if (folder) {
        const QString name = folder->name();
        panel.go(folder->location, true);
        // The folder lies at the top of the remote, so its path is just its name: for "sub" the
        // panel must stand at "sub" and be still.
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
        // The top of a remote has an empty path. The filter is typed after this wait, so that it
        // meets the top listing and not the folder's.
        const std::function<bool()> atRoot = [&panel] {
            return panel.location() && panel.location()->path.isEmpty() && !panel.refreshing();
        };
        co_await run.wait(kMoveWait, atRoot);
    }

    panel.setFilter(QStringLiteral("a"));
    // Becomes true once the filter hides something: with 5 entries of which 2 match, the line says
    // "shows 2 of 5". If each name matches, the wait runs its full time and the two numbers are
    // equal.
    const std::function<bool()> fewer = [&panel] { return panel.visible().size() < panel.entries().size(); };
    co_await run.wait(kMoveWait, fewer);
    run.write(
        QStringLiteral("filter 'a': shows %1 of %2").arg(panel.visible().size()).arg(panel.entries().size()));
    // Clearing the filter is waited for too, so that whatever uses the panel next does not start
    // from a shortened list.
    panel.setFilter(QString());
    const std::function<bool()> all = [&panel] { return panel.visible().size() == panel.entries().size(); };
    co_await run.wait(kMoveWait, all);
}

} // namespace Ferrow::SelfTest
