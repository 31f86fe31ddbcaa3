/*
 * Makes folders and judges whether they are private, through plain stat and mkdir calls.
 * makePrivate builds a whole path and accepts any folder already there, while ensurePrivate makes
 * one level and also checks what stands there. runtime tries ensurePrivate on two candidates in
 * turn and remembers nothing between calls.
 */
#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::PrivateFolder {

bool makePrivate(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = clean.lastIndexOf(u'/');
    // Parents come first, since mkdir makes one level only: with just /a there, /a/b/c makes /a/b,
    // then itself.
    if (slash > 0 && !makePrivate(clean.left(slash)))
        return false;
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    // Another process may have made the folder since the stat above, which counts as success.
    return errno == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ensurePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(native.constData(), 0700) != 0)
            return false;
        if (::lstat(native.constData(), &info) != 0)
            return false;
    }
    // lstat does not follow a link, so a link to a folder fails S_ISDIR. Mode 0750 leaves 050
    // under the mask and is refused.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> runtime()
{
    const QString runtimeRoot = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeRoot.isEmpty() && QDir::isAbsolutePath(runtimeRoot)) {
        const QString candidate = QDir(runtimeRoot).filePath(QStringLiteral("Ferrow"));
        if (ensurePrivate(candidate))
            return candidate;
    }
    const QString fallback = QDir(QDir::tempPath()).filePath(QStringLiteral("Ferrow-%1").arg(::getuid()));
    if (ensurePrivate(fallback))
        return fallback;
    return std::nullopt;
}

} // namespace RcloneKit::PrivateFolder
