#include "RcloneKit/Updates/App/AppVerifier.h"

#include "RcloneKit/Updates/App/AppZip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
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

std::optional<QString> AppVerifier::treeDigest(const QString& install)
{
    const QFileInfo top(install);
    if (top.isSymLink() || !top.isDir())
        return std::nullopt;
    QStringList names;
    QDirIterator it(install, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(install);
    while (it.hasNext()) {
        it.next();
        if (names.size() >= AppZip::kMostEntries)
            return std::nullopt;
        names.append(root.relativeFilePath(it.filePath()));
    }
    // Byte order of the UTF-8 names: the same on every machine and in every locale.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    QCryptographicHash tree(QCryptographicHash::Sha256);
    for (const QString& name : std::as_const(names)) {
        const QFileInfo entry(root.filePath(name));
        QByteArray line = name.toUtf8();
        // A name cannot hold a NUL, so it ends each name without ambiguity.
        line.append('\0');
        if (entry.isSymLink()) {
            return std::nullopt;
        } else if (entry.isDir()) {
            line.append("d");
        } else if (entry.isFile()) {
            const std::optional<QString> bytes = AppZip::sha256(entry.filePath());
            if (!bytes)
                return std::nullopt;
            line.append(entry.isExecutable() ? "x" : "f");
            line.append(bytes->toLatin1());
        } else {
            return std::nullopt;
        }
        line.append('\n');
        tree.addData(line);
    }
    return QString::fromLatin1(tree.result().toHex());
}

std::optional<QString> AppVerifier::treeProblem(const QString& folder)
{
    struct stat facts {};
    if (::lstat(QFile::encodeName(folder).constData(), &facts) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(u"it cannot be looked at"_s);
    const auto entryProblem = [](const struct stat& entry) -> std::optional<QString> {
        if (entry.st_uid != ::geteuid())
            return u"something in it belongs to another user"_s;
        // A link's own mode says nothing; the hash refuses whatever it points to.
        if (!S_ISLNK(entry.st_mode) && (entry.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return u"something in it may be written by others"_s;
        return std::nullopt;
    };
    if (const std::optional<QString> found = entryProblem(facts))
        return found;
    if (!S_ISDIR(facts.st_mode))
        return std::nullopt;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lstat(QFile::encodeName(it.next()).constData(), &facts) != 0)
            return u"something in it cannot be looked at"_s;
        if (const std::optional<QString> found = entryProblem(facts))
            return found;
    }
    return std::nullopt;
}

std::optional<QString> AppVerifier::spoolProblem(const QString& install, const AppUpdateConfig& config)
{
    // The place `AppUpdateFolders::standard` looks at.
    const QString holder = QFileInfo(install).absolutePath();
    if (install.isEmpty() || !writable(holder))
        return std::nullopt;
    return AppUpdateFolders::folderProblem(QDir(holder).filePath(u'.' + config.appName + u"-update"_s));
}

std::optional<QString> AppVerifier::stagedProblem(const AppUpdateFolders& folders,
                                                  const AppUpdateConfig& config, const AppVersion& version,
                                                  const QString& package)
{
    if (const std::optional<QString> found = folders.problem())
        return found;
    const QString staged = folders.stagedApp(config);
    // Before anything of it is read or hashed: what others could change after the hash proves nothing.
    if (const std::optional<QString> found = treeProblem(staged))
        return found;
    const std::optional<AppUpdateFolders::Staged> mark = folders.staged();
    if (!mark || mark->version.text() != version.text())
        return u"it is not the version that was staged"_s;
    if (!package.isEmpty() && mark->package != package)
        return u"it is not the package the manifest names"_s;
    if (const std::optional<QString> found = problem(staged, config, version))
        return found;
    if (treeDigest(staged) != mark->tree)
        return u"it was changed after it was checked"_s;
    return std::nullopt;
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
