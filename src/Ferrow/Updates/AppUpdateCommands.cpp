/*
 * Answers the update modes of the command line and turns each into an exit status.
 * `runIfRequested` looks at the argument after the program name, checks how many follow and
 * reaches the running copy through the given `Context`, which lets a test replace printing,
 * folders and the hand-over. Status 0 means done, 1 a refused install and 2 arguments that are
 * missing or unreadable; `--finish-update` passes on the status of the hand-over.
 */
#include "Ferrow/Updates/AppUpdateCommands.h"

#include "Ferrow/Updates/AppUpdateSettings.h"
#include "RcloneKit/Updates/App/AppHandOver.h"
#include "RcloneKit/Updates/App/AppVerifier.h"

#include <QCoreApplication>
#include <cstdio>
#include <limits>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Ferrow {

AppUpdateCommands::Context AppUpdateCommands::Context::live()
{
    Context context;
    context.version = QStringLiteral(FERROW_VERSION);
    context.thisApp = &AppUpdateSettings::runningInstall;
    context.dataFolder = &AppUpdateSettings::dataFolder;
    // Writes UTF-8 bytes straight to the stream and flushes, so a reading process gets the line
    // without waiting for this one to end.
    context.print = [](const QString& text) {
        const QByteArray line = text.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fflush(stdout);
    };
    context.finish = [](const QString& oldApp, qint64 oldPid, const QString& thisApp) {
        // The old process's end must not take this one with it.
        ::setsid();
        // The launches and watches of the hand-over need an application object; no window is made.
        std::unique_ptr<QCoreApplication> app;
        // `QCoreApplication` keeps references to the argument count and array, so these are
        // static. The object itself is held until the hand-over below has returned.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ferrow";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        const RcloneKit::AppUpdateConfig& config = RcloneKit::AppUpdateConfig::ferrow();
        // The spool lies beside the install being replaced, not beside this staged copy.
        const auto folders =
            RcloneKit::AppUpdateFolders::standard(AppUpdateSettings::dataFolder(), oldApp, config);
        return RcloneKit::AppHandOver::finish(oldApp, oldPid, thisApp, config, folders);
    };
    return context;
}

// Stricter than Qt's own reading, which accepts surrounding spaces. "-5" gives -5 and "+7" gives
// 7, while "", "-", " 5" and "5a" give nothing.
std::optional<qint32> AppUpdateCommands::processNumber(const QString& text)
{
    qsizetype at = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        at = 1;
    if (at == text.size())
        return std::nullopt;
    for (qsizetype i = at; i < text.size(); ++i)
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = QStringView(text).mid(at).toLongLong(&ok);
    // The sign is applied in 64 bits so the range test sees the true value: "-2147483648" passes,
    // "2147483648" does not.
    const qint64 signedValue = text.startsWith(u'-') ? -value : value;
    // Digits past what 64 bits hold fail the reading itself.
    if (!ok || signedValue < std::numeric_limits<qint32>::min() ||
        signedValue > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(signedValue);
}

// Nothing is returned for an unknown mode or no mode at all, which tells the caller to start as
// usual. Arguments beyond those a mode needs are ignored.
std::optional<int> AppUpdateCommands::runIfRequested(const QStringList& arguments, const Context& context)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const QString& mode = arguments.at(1);
    const RcloneKit::AppUpdateConfig& config = RcloneKit::AppUpdateConfig::ferrow();

    if (mode == u"--finish-update"_s) {
        if (arguments.size() < 4)
            return 2;
        const std::optional<qint32> pid = processNumber(arguments.at(3));
        if (!pid)
            return 2;
        return context.finish(arguments.at(2), *pid, context.thisApp());
    }
    if (mode == u"--update-selfcheck"_s) {
        // An unknown version is printed as "?", so the line has a second word either way.
        context.print(u"ok "_s + (context.version.isEmpty() ? u"?"_s : context.version));
        return 0;
    }
    if (mode == u"--update-compare"_s) {
        if (arguments.size() < 4)
            return 2;
        const auto a = RcloneKit::AppVersion::from(arguments.at(2));
        const auto b = RcloneKit::AppVersion::from(arguments.at(3));
        if (!a || !b)
            return 2;
        // Needs only the less-than of versions; when neither is below the other they count as
        // equal and "0" is printed. The order goes to the output, the exit status stays 0.
        context.print(*a < *b ? u"-1"_s : *b < *a ? u"1"_s : u"0"_s);
        return 0;
    }
    if (mode == u"--update-verify"_s) {
        if (arguments.size() < 3)
            return 2;
        if (const auto problem = RcloneKit::AppVerifier::problem(arguments.at(2), config, std::nullopt)) {
            context.print(u"refused: "_s + *problem);
            return 1;
        }
        context.print(u"ok"_s);
        return 0;
    }
    if (mode == u"--update-config"_s) {
        // The live folders are replaced by ones worked out from the context, so the printed home
        // follows the data folder and install the caller supplied.
        AppUpdateSettings settings = AppUpdateSettings::live();
        settings.folders =
            RcloneKit::AppUpdateFolders::standard(context.dataFolder(), context.thisApp(), config);
        context.print(
            u"url="_s + (settings.manifests.isEmpty() ? u"none"_s : settings.manifests.first().toString()) +
            u"\nhome="_s + settings.folders.home() + u"\nidle="_s + QString::number(settings.idle, 'f', 1) +
            u"\nproduction="_s + (settings.production ? u"1"_s : u"0"_s));
        return 0;
    }
    return std::nullopt;
}

} // namespace Ferrow
