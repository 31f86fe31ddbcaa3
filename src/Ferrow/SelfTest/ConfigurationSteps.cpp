/*
 * Writes the part of the report that concerns the configuration itself: what is known of its
 * accounts, whether the fixture steps may follow, and how one requested remote lists. The
 * functions share nothing but the `SelfTestRun`, from which they take the environment, the app's
 * models, the clock and the cancel token, and to which they write their lines. Both coroutines
 * start work in a model, poll it through `run.wait` up to a limit, and look at the token as soon
 * as a wait ends, so a cancelled run writes nothing more from here.
 */
#include "Ferrow/SelfTest/ConfigurationSteps.h"

#include "Ferrow/Accounts/PictureCounts.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/SelfTest/ReportLines.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/SelfTest/StateWords.h"
#include "RcloneKit/Accounts/AccountPolicy.h"
#include "RcloneKit/Accounts/AccountTally.h"
#include "RcloneKit/Util/Format.h"

#include <QSet>
#include <QTimeZone>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

// Limits in seconds for `run.wait`. This one is also printed in the line that announces the pass,
// so the text follows the value.
constexpr double kAccountWait = 240;
constexpr double kRemoteWait = 30;
const QString kFixture = QStringLiteral("fx");

// Compares whole names with case, so "FX" does not count as "fx"; an empty list gives false.
bool listed(const AppModel& app, const QString& name)
{
    return std::any_of(app.remotes().cbegin(), app.remotes().cend(),
                       [&name](const Remote& remote) { return remote.name == name; });
}

} // namespace

QCoro::Task<void> accountsStep(SelfTestRun& run, const AccountTrace& trace)
{
    // The variable's presence is what counts: set to an empty text or to 0 it still turns the step
    // on.
    if (!run.environment.contains(QStringLiteral("FR_SELFTEST_FACTS")))
        co_return;
    AppModel& app = run.app;
    // These two lines come before the pass so that the sidebar line at the end can be compared
    // with the one here.
    run.write(Lines::facts(app.facts(), int(app.remotes().size())));
    run.write(Lines::sidebar(app.serviceGroups()));
    if (!asksServices(run.environment)) {
        run.write(QStringLiteral("accounts: the real services were not asked (FR_SELFTEST_ACCOUNTS=0)"));
        co_return;
    }
    // Counts the remotes the policy would let the pass ask. A remote without facts is handed over
    // with an empty optional, not skipped, so the policy decides about it too.
    int askable = 0;
    for (const Remote& remote : app.remotes()) {
        const auto facts = app.facts().constFind(remote.name);
        askable += AccountPolicy::isAskable(remote, facts == app.facts().cend() ? std::nullopt
                                                                                : std::optional(*facts))
                       ? 1
                       : 0;
    }
    run.write(QStringLiteral("accounts: asking %1 of %2 remotes, one at a time, for at most %3 s")
                  .arg(askable)
                  .arg(app.remotes().size())
                  .arg(int(kAccountWait)));
    app.settings().setDetectAccounts(true);
    const ContinuousClock::Instant started = run.clock.now();
    app.accounts().detectAccounts(true, {});
    // Kept in a named variable, not written inside the `co_await`, for the reason given at
    // `accounts` below.
    const std::function<bool()> passEnded = [&app] { return !app.accounts().isAskingAccounts(); };
    // False when the limit came first. The step then goes on with the tally as it stands, and the
    // line with the elapsed time says that the check was still running.
    const bool finished = co_await run.wait(kAccountWait, passEnded);
    if (run.token.isCancelled())
        co_return;
    const double seconds = std::chrono::duration<double>(run.clock.now() - started).count();
    const AccountTally tally = app.accounts().accountTally();
    run.write(tally.line());
    run.write(tally.kindsLine());
    run.write(AccountTally::driveClientsLine(app.driveClients()));
    run.write(trace.line());
    run.write(QStringLiteral("accounts: the check %1 after %2 s")
                  .arg(finished ? QStringLiteral("finished")
                                : QStringLiteral("was still running when the report moved on"),
                       ReportWords::wholeSeconds(seconds)));
    // Named first: GCC 12 destroys a temporary made inside a co_await twice.
    QList<DetectedAccount> accounts = app.settings().detectedAccounts().values();
    AccountPictureStore::Parts fetching;
    // A copy of its own, so the picture count is handed a token that does not hang on a temporary.
    const CancelToken token = run.token;
    const PictureCounts counts = co_await PictureCounts::of(std::move(accounts), std::move(fetching), token);
    if (run.token.isCancelled())
        co_return;
    // Numbers alone go into the report here, not the people or addresses that were counted.
    run.write(Lines::pictures(counts.people, counts.withAddress, counts.readAsImages));
    run.write(Lines::sidebar(app.serviceGroups()));
}

bool chooseRoad(SelfTestRun& run)
{
    // Asked before the name: a real configuration ends here even if it has a remote called fx.
    if (run.real) {
        run.write(
            QStringLiteral("a real configuration: no remote is opened, downloaded from or uploaded to"));
        return false;
    }
    if (!listed(run.app, kFixture)) {
        run.write(QStringLiteral("no remote called fx: only the list of remotes was read"));
        return false;
    }
    return true;
}

QCoro::Task<void> requestedRemote(SelfTestRun& run)
{
    // The iterator is read again after the wait, when the label is looked up, so the entry has to
    // stay in the environment until then.
    const auto requested = run.environment.constFind(QStringLiteral("FR_SELFTEST_REMOTE"));
    if (requested == run.environment.cend())
        co_return;
    if (!listed(run.app, *requested)) {
        run.write(QStringLiteral("the requested remote is not in the list of remotes"));
        co_return;
    }
    BrowserModel& panel = run.browser;
    // Taken before `open`, so the seconds reported include whatever the opening does before it
    // returns.
    const ContinuousClock::Instant asked = run.clock.now();
    panel.open(*requested);
    // Ends on whatever phase follows loading, an error as well as a listing. `finished=true`
    // therefore says that the panel came to rest, and the phase on the same line says how.
    const std::function<bool()> loaded = [&panel] {
        return panel.phase().kind != BrowserModel::Phase::Kind::loading && !panel.refreshing() &&
               !panel.settling();
    };
    const bool finished = co_await run.wait(kRemoteWait, loaded);
    if (run.token.isCancelled())
        co_return;
    const double seconds = std::chrono::duration<double>(run.clock.now() - asked).count();
    // The report names the remote by its type. The question mark stays if the remote has left the
    // list during the wait.
    QString label = QStringLiteral("?");
    for (const Remote& remote : run.app.remotes())
        if (remote.name == *requested) {
            label = remote.type;
            break;
        }
    run.write(QStringLiteral("the requested remote (%1): finished=%2 in %3 s, phase=%4")
                  .arg(label, ReportWords::boolean(finished), QString::number(seconds, 'f', 1),
                       Lines::phase(panel.phase(), true)));
    int folders = 0;
    int foldersWithSize = 0;
    int filesWithSize = 0;
    // Both stay empty until an entry with a date turns up; with none, the line shows "-" for each.
    std::optional<QDateTime> oldest;
    std::optional<QDateTime> newest;
    int withDate = 0;
    QSet<QString> ids;
    for (const RemoteEntry& entry : panel.entries()) {
        folders += entry.isDir ? 1 : 0;
        (entry.isDir ? foldersWithSize : filesWithSize) += entry.size ? 1 : 0;
        // Fewer ids than entries means that some share one: five entries of which two have the
        // same id give uniqueIds=4.
        ids.insert(entry.id);
        if (entry.modified) {
            ++withDate;
            oldest = oldest ? std::min(*oldest, *entry.modified) : *entry.modified;
            newest = newest ? std::max(*newest, *entry.modified) : *entry.modified;
        }
    }
    const int entries = int(panel.entries().size());
    const auto date = [](const std::optional<QDateTime>& moment) {
        return moment ? Format::dateTime(*moment, QTimeZone::systemTimeZone()) : QStringLiteral("-");
    };
    run.write(
        QStringLiteral("  entries=%1 folders=%2 files=%3 foldersWithSize=%4 filesWithSize=%5 withDate=%6 "
                       "oldest=%7 newest=%8 uniqueIds=%9")
            .arg(QString::number(entries), QString::number(folders), QString::number(entries - folders),
                 QString::number(foldersWithSize), QString::number(filesWithSize), QString::number(withDate),
                 date(oldest), date(newest), QString::number(ids.size())));
    // From here on the rows are read from `visible()`, the order the panel shows, where the counts
    // above came from `entries()`. -1 stands for no folder among the rows.
    int firstFolder = -1;
    for (qsizetype i = 0; i < panel.visible().size(); ++i)
        if (panel.visible().at(i).isDir) {
            firstFolder = int(i);
            break;
        }
    // With n folders in the listing the first n shown rows must all be folders. For two folders
    // shown as folder, file, folder, the second row breaks the rule and the result is false; with
    // no folders it stays true.
    bool foldersFirst = true;
    // Fewer rows may be shown than were listed, so the smaller number bounds the index.
    for (qsizetype i = 0; i < std::min<qsizetype>(folders, panel.visible().size()); ++i)
        foldersFirst = foldersFirst && panel.visible().at(i).isDir;
    run.write(QStringLiteral("  shown in order: first folder index=%1, folders before files=%2")
                  .arg(QString::number(firstFolder), ReportWords::boolean(foldersFirst)));
}

} // namespace Ferrow::SelfTest
