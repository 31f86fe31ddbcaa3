#include "Ferrow/SelfTest/SelfTestLaunch.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/SourceResources.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/SelfTest/ConfigurationSteps.h"
#include "Ferrow/SelfTest/FinderListProbe.h"
#include "Ferrow/SelfTest/FixtureChecks.h"
#include "Ferrow/SelfTest/FixtureRoad.h"
#include "Ferrow/SelfTest/FixtureTransfers.h"
#include "Ferrow/SelfTest/JournalCheck.h"
#include "Ferrow/SelfTest/ReportLines.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/SelfTest/SoftLimitCheck.h"
#include "Ferrow/SelfTest/StartLines.h"
#include "Ferrow/SelfTest/UpdaterCheck.h"
#include "Ferrow/SelfTest/WindowChecks.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Accounts/AccountTally.h"
#include "RcloneKit/Accounts/NetworkAccountHTTP.h"

#include <QDateTime>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>

using namespace RcloneKit;

namespace Ferrow {

namespace {

QString phaseWord(AppModel::Phase phase)
{
    switch (phase) {
    case AppModel::Phase::starting:
        return QStringLiteral("starting");
    case AppModel::Phase::noRclone:
        return QStringLiteral("noRclone");
    case AppModel::Phase::ready:
        return QStringLiteral("ready");
    }
    return {};
}

} // namespace

SelfTestLaunch::SelfTestLaunch(QString reportPath, SelfTest::Environment environment)
    : m_report(std::move(reportPath)), m_environment(std::move(environment)),
      m_trace(std::make_shared<AccountTrace>())
{}

SelfTestLaunch::~SelfTestLaunch()
{
    if (m_reports)
        QDir(*m_reports).removeRecursively();
}

std::unique_ptr<AppModel> SelfTestLaunch::model()
{
    AppModel::Options options;
    options.journalWeb = true;
    if (!m_reports)
        m_reports = SelfTest::scratchFolder(QStringLiteral("reports"));
    // Never the user's Reports folder: without a scratch folder reports go nowhere that exists.
    options.reportsFolder = m_reports.value_or(QStringLiteral("/nonexistent/ferrow-selftest-reports"));
    // The detector's lines are counted for the report; the services are asked only when the
    // environment says so, and then only by the accounts step.
    options.accounts.log = [trace = m_trace](const QString& line) { trace->record(line); };
    if (SelfTest::asksServices(m_environment))
        options.accounts.http = std::make_shared<NetworkAccountHTTP>();
    auto model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()),
                                            std::nullopt, std::move(options));
    model->settings().setDetectAccounts(false);
    return model;
}

RootView::AfterStart SelfTestLaunch::afterStart(AppDelegate& delegate)
{
    return [this, delegate = &delegate](AppModel& app, BrowserModel& browser, CancelToken token) {
        return runThenQuit(this, delegate, app, browser, std::move(token));
    };
}

QCoro::Task<void> SelfTestLaunch::runThenQuit(SelfTestLaunch* self, AppDelegate* delegate, AppModel& app,
                                              BrowserModel& browser, CancelToken token)
{
    co_await self->run(app, browser, token);
    if (!token.isCancelled())
        delegate->quitWithoutAsking(QStringLiteral("selftest"));
}

QCoro::Task<void> SelfTestLaunch::run(AppModel& app, BrowserModel& browser, CancelToken token)
{
    SelfTestRun run{m_report, app, browser, app.clock(), token, m_environment, true};
    namespace Lines = SelfTest::Lines;

    m_report.start();
    run.write(Lines::started(QDateTime::currentDateTimeUtc()));
    run.write(Lines::process());
    run.write(Lines::bundle());
    run.write(Lines::fonts());
    run.write(Lines::rclone(phaseWord(app.phase()), app.install(), int(app.installs().size())));

    const std::optional<QString> rclone = app.install() ? std::optional(app.install()->url) : std::nullopt;
    const std::optional<QString> legs =
        rclone ? SelfTest::scratchFolder(QStringLiteral("legs")) : std::optional<QString>();
    const QString softLimit = co_await SelfTest::softLimitLine(rclone, legs, token);
    run.write(softLimit);
    if (token.isCancelled())
        co_return;
    run.real = SelfTest::usesRealConfiguration(m_environment);
    if (SelfTest::runsUpdateCheck(m_environment)) {
        const auto from = m_environment.constFind(QStringLiteral("FR_SELFTEST_UPDATE_FROM"));
        SelfTest::UpdateCheckParts parts = SelfTest::UpdateCheckParts::build(
            QDir::homePath(), from == m_environment.cend() ? std::nullopt : std::optional(*from),
            SelfTest::scratchFolder(QStringLiteral("update")));
        const std::function<void(const QString&)> write = [&run](const QString& line) { run.write(line); };
        co_await SelfTest::updateCheck(std::move(parts), write);
        if (token.isCancelled())
            co_return;
    }

    run.write(Lines::remotes(int(app.remotes().size())));
    run.write(Lines::configuration(app.isLocked(), app.remotesError(), app.configFile(), run.real));
    run.write(Lines::logos(Logos::standard()));
    run.write(SelfTest::journalLine(SelfTest::scratchFolder(QStringLiteral("journal"))));
    run.write(Lines::resources(Fonts::folder(), Logos::standard().folder(), SourceResources::bundled()));

    co_await SelfTest::accountsStep(run, *m_trace);
    if (token.isCancelled())
        co_return;
    if (SelfTest::chooseRoad(run)) {
        co_await SelfTest::listingAndFilter(run);
        if (token.isCancelled())
            co_return;
        co_await SelfTest::finderListProbe(run);
        if (token.isCancelled())
            co_return;
        const SelfTest::FixtureUpload upload = co_await SelfTest::downloadAndUpload(run);
        if (token.isCancelled())
            co_return;
        co_await SelfTest::uploadResults(run, upload);
        if (token.isCancelled())
            co_return;
        co_await SelfTest::compareCheck(run, upload);
        if (token.isCancelled())
            co_return;
        co_await SelfTest::setupCheck(run, upload);
        if (token.isCancelled())
            co_return;
    }
    co_await SelfTest::requestedRemote(run);
    if (token.isCancelled())
        co_return;
    // A listing still under way (the remote a setup opened, say) would be cut off by the quit, and
    // the window's lines and pictures would show it loading: the panel comes to rest first.
    const std::function<bool()> atRest = [&run] {
        return run.browser.phase().kind != BrowserModel::Phase::Kind::loading && !run.browser.refreshing();
    };
    co_await run.wait(30, atRest);
    if (token.isCancelled())
        co_return;
    const auto* window = qobject_cast<const QMainWindow*>(SelfTest::mainWindow());
    run.write(SelfTest::menusLine(SelfTest::menuTitles(window ? window->menuBar() : nullptr)));
    const std::function<void(const QString&)> write = [&run](const QString& line) { run.write(line); };
    SelfTest::windowLines(run.real, m_report.path(), write);
    run.write(QStringLiteral("self-test finished"));
}

} // namespace Ferrow
