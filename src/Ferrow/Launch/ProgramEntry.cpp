#include "Ferrow/Launch/ProgramEntry.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Launch/QuitSignals.h"
#include "Ferrow/Launch/RealLaunch.h"
#include "Ferrow/Launch/SingleInstance.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFacts.h"
#include "RcloneKit/Journal/JournalTagKey.h"
#include "RcloneKit/Util/PrivateFolder.h"

#include <QApplication>
#include <QUuid>
#include <cstdio>

using namespace RcloneKit;

namespace Ferrow::ProgramEntry {

namespace {

// Starts the journal of a real launch: its files in the log folder, the run marker and "app.launch".
// Tells whether the previous run ended without a clean quit.
bool startJournal()
{
    const AppSettings settings(std::make_shared<QSettingsStore>(QSettingsStore::standardPath()));
    Journal::install(JournalFacts::logFolder(QStringLiteral("Ferrow")), settings.detailedLog(), {},
                     JournalTagKey::loadOrCreate(JournalTagKey::path(QStringLiteral("Ferrow"))));
    const QString launch = QUuid::createUuid().toString(QUuid::Id128).left(8);
    JournalFields fields{{QStringLiteral("app"), JournalValue::word(QCoreApplication::applicationVersion())}};
    fields.append(JournalFacts::system());
    return Journal::beginRun(launch, fields).ended == Journal::PreviousRun::Ended::unclean;
}

} // namespace

std::optional<int> runModes(const QStringList& arguments, const Modes& modes)
{
    for (const Mode& mode : {modes.updateCommands, modes.journalCommands})
        if (mode)
            if (const auto status = mode(arguments))
                return status;
    return std::nullopt;
}

std::unique_ptr<AppModel> modelForThisLaunch(const QStringList& arguments)
{
    const bool real = RealLaunch::isReal(arguments);
    bool unclean = false;
    if (real)
        unclean = startJournal();
    return AppModel::live(real, unclean);
}

int run(int argc, char** argv, const Modes& modes)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto status = runModes(arguments, modes))
        return *status;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    QApplication::setApplicationVersion(QStringLiteral(FERROW_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ferrow"));

    if (!RealLaunch::hasNotRealSwitch(arguments))
        RealLaunch::markWindowRoad();
    // The brand faces and look come first, so that pictures drawn in any mode have them too.
    BrandServices brand(app);

    // Two Ferrows would restore and run the same jobs and rewrite the same files; the self-test
    // keeps everything in memory and may run beside one.
    std::unique_ptr<SingleInstance> instance;
    if (!arguments.contains(QStringLiteral("--selftest"))) {
        if (const auto folder = PrivateFolder::runtime()) {
            instance = std::make_unique<SingleInstance>(*folder);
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
    }

    brand.installDismissal();
    std::unique_ptr<AppModel> model = modelForThisLaunch(arguments);
    AppDelegate delegate;
    RootWindow window(*model, delegate);
    if (instance)
        QObject::connect(instance.get(), &SingleInstance::raiseRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, &QCoreApplication::quit);
    window.show();
    delegate.launchFinished(arguments);
    const int status = QApplication::exec();
    return status;
}

} // namespace Ferrow::ProgramEntry
