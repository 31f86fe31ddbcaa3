#include "RcloneKit/Journal/JournalTagKey.h"

#include "RcloneKit/Util/PrivateFolder.h"
#include "RcloneKit/Util/StateFile.h"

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

// The key in the file, when the file is a regular file of ours holding exactly one key. Anything
// else standing there is moved aside by the read, so a new key can take its place.
std::optional<QByteArray> readKey(const QByteArray& file)
{
    const StateFile::Contents read = StateFile::read(
        QFile::decodeName(file), size, StateFile::entryNamed(QLatin1StringView("journal-tags.key")));
    if (read.kind != StateFile::Contents::Kind::read || read.bytes.size() != size)
        return std::nullopt;
    struct stat st {};
    if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::fchmodat(AT_FDCWD, file.constData(), 0600, AT_SYMLINK_NOFOLLOW);
    return read.bytes;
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
    const bool written = StateFile::writeAll(fd, key) && ::fsync(fd) == 0;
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
