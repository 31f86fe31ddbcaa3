#include "Ferrow/Browser/LocalChange.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferrow {

QString LocalChangeError::errorDescription() const
{
    switch (m_code) {
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("There is already an item of that name in this folder.");
    case EACCES:
    case EPERM:
        return QStringLiteral("The system did not let Ferrow change this folder.");
    case EROFS:
        return QStringLiteral("This disk is read-only.");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("The disk is full.");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("That is not on this computer any more.");
    case ENAMETOOLONG:
        return QStringLiteral("That name is too long for this disk.");
    case EINVAL:
    case EILSEQ:
        return QStringLiteral("This disk does not take that name.");
    case EBUSY:
        return QStringLiteral("The system is using that item, so it cannot be renamed now.");
    default:
        return QStringLiteral("The system could not make that change.");
    }
}

namespace LocalChange {

void makeFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        throw LocalChangeError(errno);
}

void rename(const QByteArray& source, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    const int refused = errno;
    // Some disks (network and FAT ones) do not take the flag: rename only when nothing stands at the
    // target, or when it is the item itself under a name in other letter case.
    if (refused != EINVAL)
        throw LocalChangeError(refused);
    struct stat src {};
    struct stat dst {};
    if (::lstat(source.constData(), &src) != 0)
        throw LocalChangeError(errno);
    if (::lstat(target.constData(), &dst) == 0 && (dst.st_dev != src.st_dev || dst.st_ino != src.st_ino))
        throw LocalChangeError(EEXIST);
    if (::rename(source.constData(), target.constData()) != 0)
        throw LocalChangeError(errno);
}

void remove(const QByteArray& native)
{
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw LocalChangeError(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.constData()) != 0)
            throw LocalChangeError(errno);
        return;
    }
    // Depth first and physical: what a folder holds goes before it, and a link goes as a link.
    const auto one = [](const char* item, const struct stat*, int kind, struct FTW*) -> int {
        const int done = kind == FTW_DP ? ::rmdir(item) : ::unlink(item);
        return done == 0 ? 0 : errno;
    };
    const int refused = ::nftw(native.constData(), one, 16, FTW_DEPTH | FTW_PHYS);
    if (refused != 0)
        throw LocalChangeError(refused > 0 ? refused : errno);
}

} // namespace LocalChange

} // namespace Ferrow
