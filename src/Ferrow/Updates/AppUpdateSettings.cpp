/*
 * Fills the self-update's settings from the build's configuration and from where the running
 * program lies. The install folder is worked out first, because the standard folders are derived
 * from it.
 */
#include "Ferrow/Updates/AppUpdateSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace Ferrow {

AppUpdateSettings AppUpdateSettings::live()
{
    const RcloneKit::AppUpdateConfig& config = RcloneKit::AppUpdateConfig::ferrow();
    AppUpdateSettings settings;
    for (const QUrl& url : config.manifestURLs)
        if (url.isValid() && !url.isRelative())
            settings.manifests.append(url);
    settings.currentApp = runningInstall();
    settings.folders = RcloneKit::AppUpdateFolders::standard(dataFolder(), settings.currentApp, config);
    return settings;
}

QString AppUpdateSettings::runningInstall()
{
    const QString program = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    if (program.isEmpty())
        return {};
    // For /opt/ferrow/bin/ferrow the inner call gives /opt/ferrow/bin and the outer one
    // /opt/ferrow.
    return QFileInfo(QFileInfo(program).absolutePath()).absolutePath();
}

QString AppUpdateSettings::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace Ferrow
