#include "RcloneKit/Journal/JournalTagKey.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::JournalTagKey {

namespace {

// The key in the file, when the file is a regular file of ours holding exactly one key.
std::optional<QByteArray> readKey(const QByteArray& file)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> key;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size == size) {
        QByteArray bytes(size, '\0');
        if (::read(fd, bytes.data(), size_t(size)) == size) {
            key = bytes;
            if ((st.st_mode & 077) != 0)
                ::fchmod(fd, 0600);
        }
    }
    ::close(fd);
    return key;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QByteArray random()
{
    QByteArray key(size, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), size / 4);
    return key;
}

std::optional<QByteArray> load(const QString& path)
{
    return readKey(QFile::encodeName(path));
}

QByteArray loadOrCreate(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    if (auto key = readKey(file))
        return *key;
    const QByteArray key = random();
    if (!PrivateFolder::makePrivate(QFileInfo(path).path()))
        return key;

    // Written whole under a name of its own, then linked into place: a reader never sees half a
    // key, and of two processes making the key at once, the second to link reads the first's.
    const QByteArray temp =
        file + ".new-" + QByteArray::number(qint64(::getpid())) + '-' + random().toHex().left(8);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return key;
    const bool written = writeAll(fd, key) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        return key;
    }
    if (::link(temp.constData(), file.constData()) == 0) {
        ::unlink(temp.constData());
        return key;
    }
    if (errno == EEXIST) {
        if (auto theirs = readKey(file)) {
            ::unlink(temp.constData());
            return *theirs;
        }
    }
    // No key of ours stands there, or the file system makes no links: put this one in its place.
    if (::rename(temp.constData(), file.constData()) != 0)
        ::unlink(temp.constData());
    return key;
}

QString path(const QString& supportFolder)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + supportFolder +
           QStringLiteral("/journal-tags.key");
}

} // namespace RcloneKit::JournalTagKey
