/*
 * Drives the compare and remote-setup models directly, without their windows, and writes how each
 * attempt ended as report lines. The pattern is the same in both checks: start something on a
 * model, hand run.wait a predicate over live state, then word the outcome whether or not the
 * predicate held in time. Both checks read the FixtureUpload of the earlier upload, and
 * compareCheck has to come first, because setupCheck ends by removing the folder that is compared.
 * A cancelled run returns at the next look at run.token, without writing the line that would
 * follow.
 */
#include "Ferrow/SelfTest/FixtureChecks.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/SelfTest/StateWords.h"
#include "Ferrow/Setup/RemoteSetupModel.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

constexpr double kCompareWait = 40;
constexpr double kSetupWait = 30;

// Made up, and never reachable: ".invalid" names never resolve.
const QString kServer = QStringLiteral("SelfTestServer");
const QString kHostOne = QStringLiteral("first.invalid");
const QString kHostTwo = QStringLiteral("second.invalid");
const QString kUser = QStringLiteral("selftester");
const QString kPassword = QStringLiteral("not-a-secret1");
const QString kPort = QStringLiteral("2200");

// The line has three shapes: the stage alone while the model is not Done, a short one with the
// verdict, and with `full` the counts too. `finished` is the answer of the wait and not of the
// model, so a model that is Done but still has its runner gives finished=false next to a real
// verdict.
QString compareLine(const CompareModel& model, bool finished, bool full)
{
    const auto* done = model.stageAs<CompareModel::Done>();
    if (!done)
        return QStringLiteral("finished=%1 stage=%2")
            .arg(ReportWords::boolean(finished), Lines::compareStage(model.stage()));
    const CompareResult& result = done->result;
    if (!full)
        return QStringLiteral("finished=%1 verdict=%2 missing=%3 trash offered=%4")
            .arg(ReportWords::boolean(finished), Lines::verdict(result.verdict().kind),
                 QString::number(result.counts().missing), ReportWords::boolean(model.canTrash()));
    // A path in the model is not enough: the report counts as here when a regular file stands at
    // that path.
    const bool reportHere = model.reportPath() && QFileInfo(*model.reportPath()).isFile();
    return QStringLiteral(
               "finished=%1 verdict=%2 matched=%3 differ=%4 missing=%5 notCompared=%6 by=%7 report on "
               "this computer=%8 trash offered=%9")
        .arg(ReportWords::boolean(finished), Lines::verdict(result.verdict().kind),
             QString::number(result.counts().matched), QString::number(result.counts().differ),
             QString::number(result.counts().missing), QString::number(result.counts().notCompared),
             result.hash().value_or(QStringLiteral("size")), ReportWords::boolean(reportHere),
             ReportWords::boolean(model.canTrash()));
}

// Looks the remote up afresh by name, so it can serve as a wait's condition. The answer is a copy
// and stays usable while app.remotes() changes during later waits.
std::optional<Remote> serverRemote(const AppModel& app)
{
    for (const Remote& remote : app.remotes())
        if (remote.name == kServer)
            return remote;
    return std::nullopt;
}

} // namespace

// Both parameters are references held across suspensions, so the caller must keep the run and the
// upload alive until the task has ended.
QCoro::Task<void> compareCheck(SelfTestRun& run, const FixtureUpload& upload)
{
    // Without a render folder this is empty: the added file is then skipped, but both comparisons
    // are still started and their lines written.
    const QString folder = upload.renderFolder.value_or(QString());
    CompareDraft draft;
    draft.id = QUuid::createUuid();
    draft.local = folder;
    // The remote side takes the local folder's own name: a local folder ending in "/render" is
    // compared with "fx:SelfTestUpload/render".
    draft.remote = QStringLiteral("fx:SelfTestUpload/") + QFileInfo(folder).fileName();
    CompareModel model(run.app, draft);
    // Done, with its report written and its run let go: only then does `again` start afresh.
    const std::function<bool()> done = [&model] {
        return model.stageAs<CompareModel::Done>() != nullptr && !model.hasRunner();
    };
    model.start();
    bool finished = co_await run.wait(kCompareWait, done);
    if (run.token.isCancelled())
        co_return;
    run.write(QStringLiteral("compare: ") + compareLine(model, finished, true));

    if (!folder.isEmpty()) {
        // QSaveFile puts the file under its final name at commit(), so the second comparison
        // cannot meet it half written. Nothing uploads it, which is what should raise the missing
        // count.
        QSaveFile third(QDir(folder).filePath(QStringLiteral("A003.mov")));
        if (third.open(QIODevice::WriteOnly)) {
            third.write("take three\n");
            third.commit();
        }
    }
    // `done` accepts a Done stage from either comparison, so the second wait relies on again()
    // having dropped the first result before start().
    model.again();
    model.start();
    finished = co_await run.wait(kCompareWait, done);
    if (run.token.isCancelled())
        co_return;
    run.write(QStringLiteral("compare: a file added here: ") + compareLine(model, finished, false));
    run.write(
        QStringLiteral("compare: computer may sleep again=%1 comparisons=%2")
            .arg(ReportWords::boolean(!run.app.power().isHolding()), QString::number(run.app.comparisons())));
}

// Adds, edits and removes one remote in turn, each step waiting for the application's own state to
// show the change. Edit and removal depend on the remote having been listed; if it never was, both
// stay false and the line is still written.
QCoro::Task<void> setupCheck(SelfTestRun& run, const FixtureUpload& upload)
{
    AppModel& app = run.app;
    const int before = int(app.remotes().size());
    const auto add = RemoteSetupModel::make(app, run.browser, RemoteSetupModel::Mode::add());
    add->setKind(NewRemoteKind::server);
    add->setStep(RemoteSetupModel::Step::of(RemoteSetupModel::Step::Case::form));
    add->setName(kServer);
    add->setHost(kHostOne);
    add->setUser(kUser);
    add->setPassword(kPassword);
    // Asked before go(), to tell two failures apart: offered=false means the form objected to the
    // details, while offered=true with added=false means that the remote did not turn up after
    // go().
    const bool offered = !add->whyNot().has_value();
    add->go();
    const std::function<bool()> listed = [&app] { return serverRemote(app).has_value(); };
    const bool added = co_await run.wait(kSetupWait, listed);
    if (run.token.isCancelled())
        co_return;
    bool edited = false;
    bool removed = false;
    if (const std::optional<Remote> remote = serverRemote(app)) {
        const std::function<bool()> hasFacts = [&app] {
            const auto facts = app.facts().constFind(kServer);
            return facts != app.facts().cend() && facts->host.has_value();
        };
        // The edit model is made after the remote's host is known or the time is up. The answer is
        // dropped on purpose: the edit is tried either way, and its own wait decides what is
        // reported.
        co_await run.wait(kSetupWait, hasFacts);
        const auto edit = RemoteSetupModel::make(app, run.browser, RemoteSetupModel::Mode::edit(*remote));
        edit->setHost(kHostTwo);
        edit->setPort(kPort);
        edit->go();
        // Host and port must both show the new values, so facts that carry just one of them do not
        // count as edited. The comparison with cend() comes first because a missing entry must not
        // be dereferenced.
        const std::function<bool()> changed = [&app] {
            const auto facts = app.facts().constFind(kServer);
            return facts != app.facts().cend() && facts->host == kHostTwo && facts->port == kPort;
        };
        edited = co_await run.wait(kSetupWait, changed);
        // Runs whether or not the edit showed, and before the token is looked at, so that a failed
        // or cancelled edit still has the removal asked for. The edit left the name alone, so
        // `gone` can look for the same one.
        const auto remove = RemoteSetupModel::make(app, run.browser, RemoteSetupModel::Mode::remove(*remote));
        remove->remove();
        const std::function<bool()> gone = [&app] { return !serverRemote(app).has_value(); };
        removed = co_await run.wait(kSetupWait, gone);
        if (run.token.isCancelled())
            co_return;
    }
    // A full round trip leaves the count where it began: with 2 remotes before, the add makes 3
    // and the removal brings back after=2.
    run.write(
        QStringLiteral("remote setup: offered=%1 added=%2 edited=%3 removed=%4 remotes before=%5 after=%6")
            .arg(ReportWords::boolean(offered), ReportWords::boolean(added), ReportWords::boolean(edited),
                 ReportWords::boolean(removed), QString::number(before),
                 QString::number(app.remotes().size())));
    run.browser.setSheet(std::nullopt);
    co_await run.settle(kSetupWait);
    if (run.token.isCancelled())
        co_return;
    if (upload.renderFolder)
        QDir(*upload.renderFolder).removeRecursively();
    const CancelToken token = run.token;
    const ContinuousClock::Duration pause = std::chrono::milliseconds(600);
    co_await run.clock.sleepFor(pause, token);
}

} // namespace Ferrow::SelfTest
