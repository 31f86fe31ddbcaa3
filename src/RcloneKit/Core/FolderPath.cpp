#include "RcloneKit/Core/FolderPath.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace RcloneKit::FolderPath {

bool makePrivate(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0 && !makePrivate(clean.left(slash)))
        return false;
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    return errno == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace RcloneKit::FolderPath
