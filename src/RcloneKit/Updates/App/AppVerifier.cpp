#include "RcloneKit/Updates/App/AppVerifier.h"

#include "RcloneKit/Updates/App/AppZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr qint64 kMostInfoBytes = 65'536;

bool writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

std::optional<QString> AppVerifier::problem(const QString& install, const AppUpdateConfig& config,
                                            const std::optional<AppVersion>& wantVersion)
{
    const QString another = u"it is another program"_s;
    QFile file(QDir(install).filePath(u"app-info.json"_s));
    const QFileInfo fileInfo(file.fileName());
    if (fileInfo.isSymLink() || !fileInfo.isFile() || fileInfo.size() > kMostInfoBytes ||
        !file.open(QIODevice::ReadOnly))
        return another;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject info = document.object();
    if (!document.isObject() || info.value(u"identifier"_s) != config.identifier ||
        info.value(u"executable"_s) != config.executable)
        return another;
    const QFileInfo program(QDir(install).filePath(u"bin/"_s + config.executable));
    if (program.isSymLink() || !program.isFile() || !program.isExecutable())
        return another;

    const QJsonValue said = info.value(u"version"_s);
    const std::optional<AppVersion> version =
        said.isString() ? AppVersion::from(said.toString()) : std::nullopt;
    // Texts, not numbers: a package that says 1.4 is not the 1.4.0 the manifest promised.
    if (!version || (wantVersion && version->text() != wantVersion->text())) {
        return u"it says version "_s + (said.isString() ? said.toString() : u"none"_s) + u", not "_s +
               (wantVersion ? wantVersion->text() : u"a version"_s);
    }
    return std::nullopt;
}

bool AppVerifier::canReplace(const QString& install)
{
    const QFileInfo folder(install);
    if (!folder.isDir() || !QFileInfo(QDir(install).filePath(u"app-info.json"_s)).isFile())
        return false;
    // A running AppImage is a read-only mount; its runtime names the mount in APPDIR.
    const QString mount = qEnvironmentVariable("APPDIR");
    if (!mount.isEmpty()) {
        const QString at = QDir::cleanPath(folder.absoluteFilePath());
        const QString root = QDir::cleanPath(QDir(mount).absolutePath());
        if (at == root || at.startsWith(root + u'/'))
            return false;
    }
    return writable(folder.absolutePath()) && writable(folder.absoluteFilePath());
}

bool AppVerifier::runningIsOurs(qint64 pid, const QString& executable)
{
    const QString link = u"/proc/"_s + QString::number(pid) + u"/exe"_s;
    const QString target = QFileInfo(link).symLinkTarget();
    const QString expected = QFileInfo(executable).canonicalFilePath();
    if (target.isEmpty() || expected.isEmpty() || target != expected)
        return false;
    const std::optional<QString> running = AppZip::sha256(link);
    return running && running == AppZip::sha256(expected);
}

} // namespace RcloneKit
