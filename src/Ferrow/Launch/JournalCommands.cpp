#include "Ferrow/Launch/JournalCommands.h"

#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Journal/JournalFacts.h"
#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalTagKey.h"
#include "RcloneKit/Journal/ReadBack/JournalReader.h"
#include "RcloneKit/Journal/ReadBack/JournalReport.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Updates/RcloneStore.h"
#include "RcloneKit/Util/StateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <qcoro/qcorotask.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow::JournalCommands {

namespace {

const QString kSupportFolder = u"Ferrow"_s;

void printLine(const Options& options, const QString& text)
{
    if (options.print) {
        options.print(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

int report(const QStringList& arguments, const Options& options)
{
    QString folder =
        options.logFolder.isEmpty() ? JournalFacts::logFolder(kSupportFolder) : options.logFolder;
    // The first "--folder" alone counts; its folder is taken as given, a relative one from here.
    const qsizetype at = arguments.indexOf(u"--folder"_s);
    if (at >= 0 && at + 1 < arguments.size())
        folder = QDir::current().absoluteFilePath(arguments.at(at + 1));
    const QString version =
        options.appVersion.isEmpty() ? QStringLiteral(FERROW_VERSION) : options.appVersion;
    const QDateTime now = options.now ? options.now() : QDateTime::currentDateTimeUtc();
    printLine(options, JournalReport::make(JournalReader::entries(folder), now, version, 120));
    return 0;
}

struct Tags {
    QStringList lines;
    int code = 0;
};

QCoro::Task<Tags> listTags(QStringList extra, QString appCopy, QStringList candidates,
                           std::optional<QString> configPath, QByteArray key)
{
    const QList<RcloneInstall> found = co_await RcloneLocator::discover(extra, appCopy, candidates);
    if (found.isEmpty())
        co_return Tags{{u"rclone was not found."_s}, 1};
    RcloneSettings settings;
    settings.executable = found.first().url;
    settings.configPath = configPath;
    settings.features = RcloneFeatures::of(found.first().version);
    try {
        const QList<Remote> remotes = co_await RemoteCommands::listRemotes(RcloneService(settings));
        if (remotes.isEmpty())
            co_return Tags{{u"no remotes"_s}, 0};
        Tags tags;
        for (const Remote& remote : remotes)
            tags.lines.append(JournalRedactor::tag(remote.name, remote.type, key) + u'\t' + remote.type +
                              u'\t' + remote.name);
        co_return tags;
    } catch (const RcloneError& error) {
        co_return Tags{{u"could not list the remotes: "_s + error.errorDescription()}, 1};
    }
}

int tags(const Options& options)
{
    // Tags made with any other key would match nothing in this computer's journal, so the key is
    // only read, never made here.
    const QString keyFile =
        options.tagKeyFile.isEmpty() ? JournalTagKey::path(kSupportFolder) : options.tagKeyFile;
    const std::optional<QByteArray> key = JournalTagKey::load(keyFile);
    if (!key) {
        printLine(options, u"no journal on this computer has tagged a remote yet."_s);
        return 1;
    }
    const AppSettings settings(options.settings
                                   ? options.settings
                                   : std::make_shared<QSettingsStore>(QSettingsStore::standardPath()));
    QStringList extra;
    if (settings.rclonePath())
        extra.append(*settings.rclonePath());
    std::optional<QString> configPath = settings.configPath();
    if (configPath && configPath->isEmpty())
        configPath.reset();
    const QString home = options.home.isEmpty() ? QDir::homePath() : options.home;
    const QString appCopy =
        options.appCopy.isEmpty() ? RcloneStore(StateFile::path(u"rclone"_s)).live() : options.appCopy;
    const QStringList candidates = options.candidates
                                       ? *options.candidates
                                       : RcloneLocator::searchedPaths(home, qEnvironmentVariable("PATH"));

    // The programs are probed and listed as children, which need an event loop; the switch runs
    // before the application object, so it brings a plain one of its own.
    std::unique_ptr<QCoreApplication> loop;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ferrow";
        static char* argv[] = {name, nullptr};
        loop = std::make_unique<QCoreApplication>(argc, argv);
    }
    const Tags found = QCoro::waitFor(listTags(extra, appCopy, candidates, configPath, *key));
    for (const QString& line : found.lines)
        printLine(options, line);
    return found.code;
}

} // namespace

std::optional<int> runIfRequested(const QStringList& arguments, const Options& options)
{
    const QString first = arguments.value(1);
    if (first == u"--diag-report"_s)
        return report(arguments, options);
    if (first == u"--diag-tags"_s)
        return tags(options);
    return std::nullopt;
}

} // namespace Ferrow::JournalCommands
