#include "Ferrow/Launch/ProgramEntry.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Diagnostics/DiagnosticsMonitor.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/Diagnostics/LogShare.h"
#include "Ferrow/Launch/JournalCommands.h"
#include "Ferrow/Launch/LegacyMigration.h"
#include "Ferrow/Launch/QuitSignals.h"
#include "Ferrow/Launch/RealLaunch.h"
#include "Ferrow/Launch/SingleInstance.h"
#include "Ferrow/SelfTest/SelfTestLaunch.h"
#include "Ferrow/Services/AppId.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Snapshots/Snapshot.h"
#include "Ferrow/Updates/AppUpdateCommands.h"
#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Window/RootWindow.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFacts.h"
#include "RcloneKit/Updates/App/AppUpdateFolders.h"
#include "RcloneKit/Util/MemoryReturn.h"
#include "VeyLogKit/VeyLog.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace RcloneKit;

namespace Ferrow::ProgramEntry {

namespace {

// The log sending of a real launch. It is made with the journal, before the root model, and must go
// while the application object still stands (its network and secret store live on the event loop),
// so the window road lets it go right after the loop ends.
std::unique_ptr<LogSending>& launchSending()
{
    static std::unique_ptr<LogSending> sending;
    return sending;
}

// Turns the journal on for a person's launch, with the log kit's bridge unless the entry brings its
// own; true when the previous run ended without a quit. The settings it reads are gone before the
// former edition's are imported.
bool startJournal(const QStringList& arguments, bool onlyFerrow, const JournalLaunch::Joins& joins)
{
    const AppSettings settings(std::make_shared<QSettingsStore>(QSettingsStore::standardPath()));
    JournalLaunch::Joins all = joins;
    // Before the run's first event, so that the launch reaches the log kit too.
    if (!all.startKit)
        all.startKit = [](const std::shared_ptr<JournalWriter>& writer, const AppSettings& launchSettings) {
            LogShare::Options share;
            share.sending = launchSettings.sendLog();
            LogShare::start(*writer, LogShare::buildInfo(), QProcessEnvironment::systemEnvironment(), share);
        };
    if (!all.crashRecorded)
        all.crashRecorded = [](const AppSettings&) {
            return LogShare::crashWaiting(LogShare::buildInfo(), QProcessEnvironment::systemEnvironment());
        };
    if (!all.startSending)
        all.startSending = [](const Journal::PreviousRun& previous, const AppSettings& launchSettings) {
            launchSending() =
                LogSending::startLive(Journal::writer(), previous.ended, launchSettings.sendLog());
        };
    return JournalLaunch::start(JournalFacts::logFolder(QStringLiteral("Ferrow")), settings,
                                JournalLaunch::Facts::current(arguments),
                                onlyFerrow ? Journal::Others::excluded : Journal::Others::mayRun, all)
               .ended == Journal::PreviousRun::Ended::unclean;
}

// What a display-less start prints instead of Qt's own abort.
const char* const kNoDisplay =
    "Ferrow needs a graphical desktop, and no display could be reached (DISPLAY or WAYLAND_DISPLAY).\n";

// The platforms that need a display server; the others ("offscreen", "vnc", …) start without one.
bool needsDisplay(const QString& platforms)
{
    if (platforms.isEmpty())
        return true;
    for (const QString& platform : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = platform.section(u':', 0, 0);
        if (!name.startsWith(QLatin1String("xcb")) && !name.startsWith(QLatin1String("wayland")) &&
            !name.startsWith(QLatin1String("eglfs")))
            return false;
    }
    return true;
}

// While the application object is made, Qt's own complaints about the display are held back; a
// fatal one becomes the one sentence above and exit status 1, the others are passed on afterwards.
struct PlatformStart {
    static inline QtMessageHandler previous = nullptr;
    static inline QList<QPair<QtMsgType, QString>> held;

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtFatalMsg) {
            std::fputs(kNoDisplay, stderr);
            std::fflush(stderr);
            std::_Exit(1);
        }
        Q_UNUSED(context);
        held.append({type, text});
    }

    PlatformStart() { previous = qInstallMessageHandler(handler); }
    ~PlatformStart()
    {
        qInstallMessageHandler(previous);
        for (const auto& [type, text] : std::as_const(held))
            if (previous)
                previous(type, QMessageLogContext(), text);
        held.clear();
    }
};

const char* const kHelp =
    "Usage: ferrow [--help] [--version]\n"
    "       ferrow --shot [FILE] [--scene NAME] [--tip KEY] [--size WxH] [--scale N] [--brief]\n"
    "       ferrow --selftest REPORT\n"
    "       ferrow --diag-report [--folder FOLDER]\n"
    "       ferrow --diag-tags\n"
    "Ferrow puts a window on rclone: your remotes, their files, uploads and downloads.\n"
    "Without a switch it opens its window; each switch below starts another mode instead.\n"
    "\n"
    "  -h, --help           Show this help and exit.\n"
    "  -v, --version        Show Ferrow's version and exit.\n"
    "\n"
    "Pictures (nothing of yours is read or changed; no rclone runs):\n"
    "  --shot [FILE]        Draw one screen from sample data into a PNG file (shot.png) and exit.\n"
    "  --scene NAME         The screen to draw (main); an unknown name lists the names and exits 4.\n"
    "  --tip KEY            Draw that hover tip open.\n"
    "  --size WxH           The picture's size in points (1180x780); one number sets the width.\n"
    "  --scale N            Pixels per point (2); any other value draws the lists' picture form.\n"
    "  --brief              Draw the status panel without the details of each transfer.\n"
    "\n"
    "Self-test (drives the real window over settings held in memory, writes its findings, quits):\n"
    "  --selftest REPORT    Write one line per finding to the file REPORT.\n"
    "  Read from the environment:\n"
    "    RCLONE_CONFIG            the rclone configuration to use\n"
    "    FR_SELFTEST_FIXTURE=1    it may change that configuration, when its first line is\n"
    "                             \"# ferrow-selftest-fixture\"\n"
    "    FR_SELFTEST_FACTS        ask the real services about the remotes (read only)\n"
    "    FR_SELFTEST_ACCOUNTS=0   with FR_SELFTEST_FACTS, do not ask who is signed in\n"
    "    FR_SELFTEST_REMOTE=NAME  open that remote and list it (read only)\n"
    "    FR_SELFTEST_UPDATE=1     also check for a newer rclone\n"
    "    FR_SELFTEST_UPDATE_FROM  where that check finds rclone programs: a path, or none\n"
    "    FR_SELFTEST_FRONT=1      also try the steps that need the window in front\n"
    "\n"
    "Diagnostics (print and exit; they change nothing):\n"
    "  --diag-report        Print the diagnostic report of Ferrow's journal.\n"
    "  --folder FOLDER      With --diag-report: read the journal in FOLDER instead.\n"
    "  --diag-tags          Print each rclone remote of this computer with its tag in the journal.\n"
    "\n"
    "Used by Ferrow's own updates, not by hand: --finish-update, --after-update, --update-selfcheck,\n"
    "--update-compare, --update-verify, --update-config, --update-testrun.\n";

// The switches that take the argument after them, as their readers do: only the first occurrence
// counts, and the argument is taken as it is, even "-h" or "--version".
const char* const kValueSwitches[] = {"--shot", "--scene", "--tip", "--size", "--scale", "--selftest"};

// "--help" and "--version" print and end the program, as every Linux program's do; given as the
// value of a switch they are that value.
std::optional<int> answerAsked(const QStringList& arguments)
{
    QList<qsizetype> values;
    for (const char* name : kValueSwitches) {
        const qsizetype at = arguments.indexOf(QLatin1String(name), 1);
        if (at > 0)
            values.append(at + 1);
    }
    const auto asks = [&](const char* longName, const char* shortName) {
        for (qsizetype i = 1; i < arguments.size(); ++i)
            if ((arguments.at(i) == QLatin1String(longName) || arguments.at(i) == QLatin1String(shortName)) &&
                !values.contains(i))
                return true;
        return false;
    };
    if (asks("--help", "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (asks("--version", "-v")) {
        std::fputs("Ferrow " FERROW_VERSION "\n", stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace

static bool handedOverAtLaunch(const QStringList& arguments)
{
    const RcloneKit::AppUpdateConfig& config = RcloneKit::AppUpdateConfig::ferrow();
    const AppUpdateSettings settings = AppUpdateSettings::live();
    if (!config.isAvailable())
        return false;
    const bool enabled =
        AppSettings(std::make_shared<QSettingsStore>(QSettingsStore::standardPath())).keepFerrowUpdated();
    QStringList passOn;
    if (!settings.production && arguments.contains(QStringLiteral("--update-testrun")))
        passOn.append(QStringLiteral("--update-testrun"));
    return AppUpdateModel::applyStagedAtLaunch(
        enabled, settings, QStringLiteral(FERROW_VERSION), [&](RcloneKit::AppVersion version) {
            auto task = RcloneKit::AppHandOver::start(std::move(version), settings.currentApp, config,
                                                      settings.folders, passOn);
            return QCoro::waitFor(task);
        });
}

Modes liveModes()
{
    Modes modes;
    modes.updateCommands = [](const QStringList& arguments) {
        return AppUpdateCommands::runIfRequested(arguments);
    };
    modes.journalCommands = [](const QStringList& arguments) {
        return JournalCommands::runIfRequested(arguments);
    };
    return modes;
}

std::optional<int> runModes(const QStringList& arguments, const Modes& modes)
{
    for (const Mode& mode : {modes.updateCommands, modes.journalCommands})
        if (mode)
            if (const auto status = mode(arguments))
                return status;
    return std::nullopt;
}

std::unique_ptr<AppModel> modelForThisLaunch(const QStringList& arguments, bool onlyFerrow,
                                             const JournalLaunch::Joins& joins)
{
    const bool real = RealLaunch::isReal(arguments);
    bool unclean = false;
    if (real) {
        unclean = startJournal(arguments, onlyFerrow, joins);
        // The look at a staged version ran before the journal: what it noted (a refusal) joins it now.
        RcloneKit::AppUpdateFolders::journalHeldNotes();
        // Before the root model reads any setting or state file, so that it reads what was imported.
        LegacyMigration::atLaunch();
    }
    std::unique_ptr<AppModel> model = AppModel::live(real, unclean);
    if (real) {
        LogShare::follow(model->settings());
        if (launchSending()) {
            launchSending()->follow(model->settings());
            model->setLogSending(launchSending().get());
        }
    }
    return model;
}

int run(int argc, char** argv, const Modes& modes, const JournalLaunch::Joins& joins)
{
    // The crash handler comes later, on another thread; an overflow of this thread's stack needs an
    // alternate stack of its own to be caught at all.
    VeyLogKit::VeyLog::guardThread();
    // Before any thread starts: an ended upload of many files gives its memory back.
    RcloneKit::MemoryReturn::keepHeapsSmall();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto status = runModes(arguments, modes))
        return *status;
    if (const auto status = answerAsked(arguments))
        return *status;
    const qsizetype platformSwitch = arguments.indexOf(QStringLiteral("-platform"));
    const bool shot = arguments.contains(QStringLiteral("--shot"));
    // A picture needs no screen: without any, it is drawn offscreen.
    if (shot && platformSwitch <= 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString platforms =
        platformSwitch > 0 ? arguments.value(platformSwitch + 1) : qEnvironmentVariable("QT_QPA_PLATFORM");
    if (needsDisplay(platforms) && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }

    std::optional<PlatformStart> platformStart(std::in_place);
    QApplication app(argc, argv);
    platformStart.reset();
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    QApplication::setApplicationVersion(QStringLiteral(FERROW_VERSION));
    QApplication::setDesktopFileName(AppId::name());

    if (!RealLaunch::hasNotRealSwitch(arguments))
        RealLaunch::markWindowRoad();
    // The brand faces and look, which every window and picture has. Made here, so that they outlive
    // every model and window of the launch, as they always did.
    std::optional<BrandServices> brand;
    // Before the one-per-user name, the journal and any model: a picture touches nothing of a running
    // Ferrow or of the user's.
    if (shot)
        return Snapshot::run(arguments, brand.emplace(app).env());

    // Two Ferrows would restore and run the same jobs and rewrite the same files; the self-test
    // keeps everything in memory and may run beside one.
    std::optional<SelfTestLaunch> selfTest;
    if (const std::optional<QString> report = SelfTest::reportPath(arguments))
        selfTest.emplace(*report, SelfTest::environment());
    // A report that would go nowhere is refused before any rclone runs or any fixture changes.
    if (selfTest && !selfTest->begin())
        return 1;
    std::unique_ptr<SingleInstance> instance;
    if (!selfTest) {
        instance =
            std::make_unique<SingleInstance>(SingleInstance::dataFolder(), SingleInstance::sessionBus());
        switch (instance->claim()) {
        case SingleInstance::Claim::first:
            break;
        case SingleInstance::Claim::handedOver:
            std::fputs("Ferrow is already running; its window was brought to the front.\n", stdout);
            return 0;
        case SingleInstance::Claim::unreachable:
            std::fputs("Ferrow is already running but does not answer.\n", stderr);
            return 1;
        }
    }

    // A version an earlier run staged takes over before any window; this copy then just ends.
    if (RealLaunch::isReal(arguments) && handedOverAtLaunch(arguments))
        return 0;

    // A claimed bus name and lock mean no other Ferrow of this user runs: the marker left behind is a
    // crash's, even while its process waits to be reaped or its id went to another program.
    std::unique_ptr<AppModel> model =
        selfTest ? selfTest->model() : modelForThisLaunch(arguments, instance != nullptr, joins);
    // The first rclone runs need no window: they go on while it is built.
    if (!selfTest)
        model->searchEarly();
    // The brand before any window, but after the first rclone run has started: reading the system's
    // font configuration for its faces is one of the longest steps of a launch.
    brand.emplace(app).installDismissal();
    AppDelegate delegate;
    RootView::Parts viewParts = RootView::standardParts();
    if (selfTest)
        viewParts.afterStart = selfTest->afterStart(delegate);
    RootWindow window(*model, delegate, brand->env(), std::move(viewParts));
    if (instance)
        QObject::connect(instance.get(), &SingleInstance::raiseRequested, &window, &RootWindow::bringToFront);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
    // The session's end asks nobody: a logout's Quit event and the signals go down the quit road
    // without the question, which no one would be there to answer.
    delegate.followSession(app);
    QuitSignals quitSignals;
    // A self-test under way ends its report first, and then quits by itself.
    QObject::connect(&quitSignals, &QuitSignals::received, &delegate, [&delegate, &selfTest](int signal) {
        if (!selfTest || !selfTest->interrupt(signal))
            delegate.quitWithoutAsking(QuitSignals::word(signal));
    });
    window.show();
    // Only a launch with a journal has the system monitor; its watchdog hears what the model has at work.
    std::unique_ptr<DiagnosticsMonitor> monitor;
    if (Journal::isOn()) {
        DiagnosticsMonitor::Parts parts = DiagnosticsMonitor::live(model->networkWatch());
        parts.networkChanged = [](bool up, bool metered) { VeyLogKit::VeyLog::networkChanged(up, metered); };
        monitor = std::make_unique<DiagnosticsMonitor>(std::move(parts));
        model->busyNow = [watched = QPointer<DiagnosticsMonitor>(monitor.get())](bool busy) {
            if (watched)
                watched->watchdog().setBusy(busy);
        };
        monitor->start();
        monitor->watchdog().setBusy(model->busy().isBusy());
    }
    // The new copy waits for this process to end: the quit then asks nothing and stops nothing.
    QObject::connect(model.get(), &AppModel::quitForHandOverAsked, &delegate, [&delegate] {
        AppDelegate::isHandingOver = true;
        QTimer::singleShot(std::chrono::milliseconds(400), &delegate,
                           [&delegate] { delegate.requestQuit(); });
    });
    delegate.launchFinished(arguments);
    const int status = QApplication::exec();
    launchSending().reset();
    return status == 0 && selfTest ? selfTest->status() : status;
}

} // namespace Ferrow::ProgramEntry
