#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace FerrowTest {

// What a hostile or unlucky set-up puts where a file of the program belongs. A FIFO is made by
// `FifoRescue`, which also frees a reader left waiting on it.
enum class Odd { fifo, folder, socket, linkToZero, hugeSparse };

// Makes `odd` at `path`, in a folder that is there; false for a FIFO, or when it could not be made.
inline bool makeOdd(Odd odd, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    switch (odd) {
    case Odd::fifo:
        return false;
    case Odd::folder:
        return QDir().mkdir(path);
    case Odd::socket: {
        // Bound through /proc's name of the folder, which any depth of TMPDIR fits in an address.
        const int folder =
            ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const QByteArray shortName = "/proc/self/fd/" + QByteArray::number(folder) + '/' +
                                     QFile::encodeName(QFileInfo(path).fileName());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const bool fits = size_t(shortName.size()) < sizeof(address.sun_path);
        if (fits)
            std::memcpy(address.sun_path, shortName.constData(), size_t(shortName.size()));
        const bool bound = folder >= 0 && fd >= 0 && fits &&
                           ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            ::close(fd);
        if (folder >= 0)
            ::close(folder);
        return bound;
    }
    case Odd::linkToZero:
        return ::symlink("/dev/zero", name.constData()) == 0;
    case Odd::hugeSparse: {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool grown = fd >= 0 && ::ftruncate(fd, off_t(2) << 30) == 0;
        if (fd >= 0)
            ::close(fd);
        return grown;
    }
    }
    return false;
}

// The file type of what stands at `path`, a link not followed; 0 for nothing.
inline mode_t typeAt(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// The names beside `path` that it was set aside under ("<stem>.unreadable-<stamp><extension>").
inline QStringList asideBeside(const QString& path)
{
    return QDir(QFileInfo(path).path())
        .entryList({QFileInfo(path).completeBaseName() + QStringLiteral(".unreadable-*")},
                   QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace FerrowTest
