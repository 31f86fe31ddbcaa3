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
#include "Ferrow/Services/AwakeHold.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Accounts/AccountTally.h"
#include "RcloneKit/Accounts/NetworkAccountHTTP.h"

#include "RcloneKit/Async/AsyncEvent.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDateTime>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

using namespace RcloneKit;

namespace Ferrow {

namespace {

constexpr std::chrono::seconds kInterruptBound{20};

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

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// The desktop portal runs on the session bus, or the bus starts it when asked.
bool offersIdleInhibitor(const QDBusConnection& session)
{
    if (!session.isConnected() || !session.interface())
        return false;
    if (session.interface()->isServiceRegistered(kPortal).value())
        return true;
    const QDBusReply<QStringList> startable =
        session.interface()->call(QStringLiteral("ListActivatableNames"));
    return startable.isValid() && startable.value().contains(kPortal);
}

} // namespace

SelfTestLaunch::SelfTestLaunch(QString reportPath, SelfTest::Environment environment)
    : m_report(std::move(reportPath)), m_environment(std::move(environment)),
      m_trace(std::make_shared<AccountTrace>()), m_awake(std::make_shared<AwakeRecord>())
{}

SelfTestLaunch::~SelfTestLaunch()
{
    if (m_reports)
        QDir(*m_reports).removeRecursively();
    // After the models have gone, and with them every rclone that read or wrote a scratch folder.
    SelfTest::removeScratchFolders();
}

bool SelfTestLaunch::begin()
{
    if (!m_report.writable())
        return false;
    SelfTest::sweepScratchFolders();
    return true;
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
    // The desktop's own idle inhibitor where the session offers one, so that the report can tell
    // what the desktop was told; logind's on the system bus is never asked for a test's sake.
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (offersIdleInhibitor(session)) {
        m_awake->offered = true;
        options.awakeHold = [session, record = m_awake]() -> std::unique_ptr<AwakeHold> {
            SystemAwakeHold::Watch watch;
            watch.taken = [record] { ++record->taken; };
            watch.released = [record] { ++record->released; };
            return std::make_unique<SystemAwakeHold>(
                session, QDBusConnection(QStringLiteral("ferrow-selftest-no-system-bus")), std::move(watch));
        };
    }
    auto model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()),
                                            std::nullopt, std::move(options));
    model->settings().setDetectAccounts(false);
    return model;
}

RootView::AfterStart SelfTestLaunch::afterStart(AppDelegate& delegate)
{
    m_delegate = &delegate;
    // From here on a quit signal ends the report, even while the model's start is still under way.
    m_running = true;
    return [this, delegate = &delegate](AppModel& app, BrowserModel& browser, CancelToken token) {
        return runThenQuit(this, delegate, app, browser, std::move(token));
    };
}

int SelfTestLaunch::status() const
{
    if (m_signal != 0)
        return 128 + m_signal;
    return m_report.lost() > 0 ? 1 : 0;
}

bool SelfTestLaunch::interrupt(int signal)
{
    if (!m_running || m_ended)
        return false;
    if (m_signal == 0)
        m_signal = signal;
    m_stop.cancel();
    // Every step ends its waits and its rclone on the cancel; one that does not within this bound
    // is left to the quit road, which stops what it started.
    QTimer::singleShot(kInterruptBound, m_delegate, [this] {
        if (m_ended)
            return;
        endInterrupted();
        quitSoon();
    });
    return true;
}

void SelfTestLaunch::endInterrupted()
{
    // A run stopped before its first line still leaves a report of its own, not an earlier run's.
    if (!m_begun)
        m_report.start();
    m_report.write(QStringLiteral("self-test interrupted"));
    m_ended = true;
}

void SelfTestLaunch::quitSoon()
{
    // Asked for from the event loop: a quit asked for before the loop runs is dropped by Qt.
    QTimer::singleShot(0, m_delegate,
                       [delegate = m_delegate] { delegate->quitWithoutAsking(QStringLiteral("selftest")); });
}

QCoro::Task<void> SelfTestLaunch::runThenQuit(SelfTestLaunch* self, AppDelegate* delegate, AppModel& app,
                                              BrowserModel& browser, CancelToken token)
{
    Q_UNUSED(delegate);
    // The window's first showing starts the launch, inside show() and before the event loop runs: the
    // run begins from the loop, so that its end is heard whether or not a step ever waits.
    {
        AsyncEvent turn;
        turn.setSoon();
        co_await turn.wait();
    }
    const CancelToken stop = token.child();
    const CancelRegistration stopped(self->m_stop, [stop] { stop.cancel(); });
    if (!token.isCancelled() && !self->m_stop.isCancelled())
        co_await self->run(app, browser, stop);
    // The window went first: its own quit road is under way.
    if (token.isCancelled() || self->m_ended)
        co_return;
    // The scratch folders go with the launch, once the quit road has stopped what read them.
    if (self->m_stop.isCancelled())
        self->endInterrupted();
    self->m_ended = true;
    self->quitSoon();
}

QCoro::Task<void> SelfTestLaunch::run(AppModel& app, BrowserModel& browser, CancelToken token)
{
    SelfTestRun run{m_report, app, browser, app.clock(), token, m_environment, true, m_awake};
    namespace Lines = SelfTest::Lines;

    m_report.start();
    m_begun = true;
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
    // A listing still under way (the remote a setup opened, the local panel back from the probe's
    // folder) would be cut off by the quit, and the window's lines and pictures would show it
    // loading: both panels come to rest first.
    const std::function<bool()> atRest = [&run] {
        const auto still = [](const BrowserModel* panel) {
            return !panel ||
                   (panel->phase().kind != BrowserModel::Phase::Kind::loading && !panel->refreshing());
        };
        return still(&run.browser) && still(run.browser.partner.data());
    };
    co_await run.wait(30, atRest);
    if (token.isCancelled())
        co_return;
    const auto* window = qobject_cast<const QMainWindow*>(SelfTest::mainWindow());
    run.write(SelfTest::menusLine(SelfTest::menuTitles(window ? window->menuBar() : nullptr)));
    const std::function<void(const QString&)> write = [&run](const QString& line) { run.write(line); };
    SelfTest::windowLines(run.real, m_report.path(), write);
    if (token.isCancelled())
        co_return;
    run.write(QStringLiteral("self-test finished"));
}

} // namespace Ferrow
