#include "RcloneKit/Util/StateFile.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::StateFile {

using namespace Qt::StringLiterals;

QString folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(u"Ferrow"_s);
}

QString path(const QString& name)
{
    return QDir(folder()).filePath(name);
}

std::optional<QString> write(const QString& filePath, const QByteArray& bytes)
{
    const QString dir = QFileInfo(filePath).absolutePath();
    if (!PrivateFolder::makePrivate(dir) || !QFileInfo(dir).isDir())
        return u"The folder %1 could not be made."_s.arg(QDir::toNativeSeparators(dir));

    QSaveFile file(filePath);
    // The temporary file is made beside the target, so the final rename never crosses filesystems.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath), file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath), why);
    }
    // The rename below must not reach the disk before the data does, or a power cut could leave an
    // empty file under the real name.
    if (::fsync(static_cast<int>(file.handle())) != 0) {
        file.cancelWriting();
        return u"%1 could not be written to disk."_s.arg(QDir::toNativeSeparators(filePath));
    }
    if (!file.commit())
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath), file.errorString());
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

Contents read(const QString& filePath, qint64 cap)
{
    // Opened without waiting and read only when it is a plain file: a FIFO or a device standing in
    // a state file's place would otherwise hold the launch, deaf even to SIGTERM, until something
    // writes to it.
    const int fd =
        ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const QFileInfo info(filePath);
        return {info.exists() || info.isSymLink() ? Contents::Kind::unreadable : Contents::Kind::missing, {}};
    }
    struct stat status {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {Contents::Kind::unreadable, {}};
    }
    // One byte past the cap tells an overgrown file from one exactly at it, whatever its size says
    // (a file in /proc, or one still growing).
    QByteArray bytes = file.read(cap + 1);
    if (file.error() != QFileDevice::NoError)
        return {Contents::Kind::unreadable, {}};
    if (bytes.size() > cap) {
        bytes.truncate(cap);
        return {Contents::Kind::tooBig, std::move(bytes)};
    }
    return {Contents::Kind::read, std::move(bytes)};
}

int removeLeftovers(const QStringList& filePaths)
{
    int removed = 0;
    for (const QString& filePath : filePaths) {
        const QFileInfo target(filePath);
        if (filePath.isEmpty() || target.fileName().isEmpty())
            continue;
        const QString prefix = target.fileName() + u'.';
        const QDir folder = target.absoluteDir();
        const QStringList names =
            folder.entryList({prefix + u"??????"_s}, QDir::Files | QDir::Hidden | QDir::System |
                                                         QDir::NoSymLinks | QDir::CaseSensitive);
        for (const QString& name : names) {
            const QStringView suffix = QStringView(name).mid(prefix.size());
            const bool temporary =
                suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
                    return c.unicode() < 0x80 && c.isLetterOrNumber();
                });
            if (temporary && QFile::remove(folder.filePath(name)))
                ++removed;
        }
    }
    return removed;
}

bool remove(const QString& filePath)
{
    QFile::remove(filePath);
    return !QFileInfo::exists(filePath) && !QFileInfo(filePath).isSymLink();
}

QString asideName(const QString& filePath, const QDateTime& when, int attempt)
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString stamp = when.toUTC().toString(u"yyyyMMdd-HHmmss"_s);
    if (attempt > 1)
        stamp += u'-' + QString::number(attempt);
    return QDir(info.path()).filePath(stem + u".unreadable-"_s + stamp + extension);
}

std::optional<QString> setAside(const QString& filePath, const QDateTime& when)
{
    if (!QFileInfo::exists(filePath))
        return std::nullopt;
    const QByteArray from = QFile::encodeName(filePath);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target = asideName(filePath, when, attempt);
        const QByteArray to = QFile::encodeName(target);
        // link + unlink instead of rename: link refuses an existing name, so an older set-aside
        // file can never be overwritten, even by a second instance racing us.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return target;
        }
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

} // namespace RcloneKit::StateFile
