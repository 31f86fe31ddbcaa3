#include "Ferrow/Settings/RcloneBrowserSettings.h"

#include "Ferrow/Settings/AppSettings.h"

#include <QFileInfo>
#include <QSettings>

namespace Ferrow {

namespace {

QString text(const QSettings& file, const QString& key)
{
    const QVariant value = file.value(key);
    // A value written as a list ("a, b") comes back as a list: it is not one of the texts asked for.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return {};
    return value.toString().trimmed();
}

std::optional<int> transferCount(const QSettings& file)
{
    const QString value = text(file, QStringLiteral("Transfer/spinTransfers"));
    if (value.isEmpty() || value.size() > 2)
        return std::nullopt;
    for (const QChar c : value)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int count = value.toInt();
    return count >= 1 && count <= 32 ? std::optional<int>(count) : std::nullopt;
}

} // namespace

QString RcloneBrowserSettings::filePath(const QString& configHome)
{
    return configHome + QStringLiteral("/rclone-browser/rclone-browser.conf");
}

std::optional<RcloneBrowserSettings> RcloneBrowserSettings::read(const QString& configHome)
{
    const QString path = filePath(configHome);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return std::nullopt;
    RcloneBrowserSettings out;
    out.configPath = text(file, QStringLiteral("Settings/rcloneConf"));
    out.downloadFolder = text(file, QStringLiteral("Settings/defaultDownloadDir"));
    out.uploadFolder = text(file, QStringLiteral("Settings/defaultUploadDir"));
    out.rcloneOptions = text(file, QStringLiteral("Settings/defaultRcloneOptions"));
    out.downloadOptions = text(file, QStringLiteral("Settings/defaultDownloadOptions"));
    out.uploadOptions = text(file, QStringLiteral("Settings/defaultUploadOptions"));
    out.transfers = transferCount(file);
    return out;
}

void RcloneBrowserSettings::adoptInto(AppSettings& settings) const
{
    if (!configPath.isEmpty())
        settings.setConfigPath(configPath);
    if (!downloadFolder.isEmpty())
        settings.setDownloadFolder(downloadFolder);
    if (!uploadFolder.isEmpty())
        settings.setUploadFolder(uploadFolder);
    if (!rcloneOptions.isEmpty())
        settings.setRcloneOptions(rcloneOptions);
    if (!downloadOptions.isEmpty())
        settings.setDownloadOptions(downloadOptions);
    if (!uploadOptions.isEmpty())
        settings.setUploadOptions(uploadOptions);
    if (transfers)
        settings.setTransfers(*transfers);
}

} // namespace Ferrow
