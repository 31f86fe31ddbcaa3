#include "RcloneKit/Tuning/TuneFiles.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::TuneFiles {

namespace {

[[noreturn]] void fail(int code, const QString& what)
{
    throw FileError(code, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Closes the descriptor when it goes; a failure to close is of no use to anyone here.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int create(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(errno, path);
    return fd;
}

void writeAll(int fd, const char* data, qint64 size, const QString& path)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, static_cast<size_t>(size));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, path);
        }
        data += wrote;
        size -= wrote;
    }
}

void makeFolder(const QString& folder)
{
    if (!PrivateFolder::makePrivate(folder))
        fail(errno ? errno : EACCES, folder);
}

// The file at `to` with the blocks of `from`: a second name for it, else a reflink of it. A full copy
// would cost a write per file, and the disk room of each.
void share(const QString& from, const QString& to)
{
    if (::link(native(from).constData(), native(to).constData()) == 0)
        return;
    const int linkError = errno;
    if (linkError == EEXIST || linkError == ENOSPC || linkError == EDQUOT)
        fail(linkError, to);
    const Descriptor source(::open(native(from).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        fail(errno, from);
    const Descriptor target(create(to));
    if (::ioctl(target.get(), FICLONE, source.get()) != 0) {
        const int cloneError = errno;
        ::unlink(native(to).constData());
        fail(cloneError == EOPNOTSUPP || cloneError == EXDEV || cloneError == EINVAL ? linkError : cloneError,
             to);
    }
}

} // namespace

FileError::FileError(int code, QString text) : m_code(code), m_text(std::move(text)), m_what(m_text.toUtf8())
{}

bool FileError::isFull() const
{
    return m_code == ENOSPC || m_code == EDQUOT;
}

QString scratchFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Ferrow/tune");
}

QString fileName(int number)
{
    return QStringLiteral("f%1.bin").arg(number, 3, 10, QLatin1Char('0'));
}

QByteArray randomBytes(qint64 count, const SecureRandom::Source& source)
{
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(count, 0)), Qt::Uninitialized);
    if (!source(std::as_writable_bytes(std::span(bytes.data(), static_cast<size_t>(bytes.size())))))
        throw RandomFailed();
    return bytes;
}

void writePiece(const QString& folder, const QString& pieceName, const SecureRandom::Source& source)
{
    makeFolder(folder);
    const QByteArray bytes = randomBytes(pieceBytes, source);
    const QString path = QDir(folder).filePath(pieceName);
    const Descriptor fd(create(path));
    writeAll(fd.get(), bytes.constData(), bytes.size(), path);
}

void makeFiles(const QString& folder, int count, qint64 bytes, const QString& piece, const QString& stock)
{
    makeFolder(folder);
    const QDir dir(folder);
    const QString first = dir.filePath(fileName(0));
    const bool fromStock = !stock.isEmpty() && QFile::exists(stock);
    if (fromStock && ::rename(native(stock).constData(), native(first).constData()) != 0)
        fail(errno, stock);
    {
        const Descriptor fd(fromStock ? ::open(native(first).constData(), O_WRONLY | O_CLOEXEC)
                                      : create(first));
        if (fd.get() < 0)
            fail(errno, first);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            fail(errno, first);
        qint64 have = fromStock ? qint64(st.st_size) : 0;
        const qint64 wanted = std::max<qint64>(bytes, 0);
        // A file made with no flush: rclone reads it through the page cache either way, and waiting
        // here for the disk would only lengthen the pass.
        if (have > wanted && ::ftruncate(fd.get(), wanted) != 0)
            fail(errno, first);
        if (have < wanted) {
            QFile pieceFile(piece);
            if (!pieceFile.open(QIODevice::ReadOnly))
                fail(ENOENT, piece);
            const qint64 pieceSize = pieceFile.size();
            if (pieceSize <= 0)
                fail(EINVAL, piece);
            const uchar* mapped = pieceFile.map(0, pieceSize);
            if (!mapped)
                fail(ENOMEM, piece);
            const char* data = reinterpret_cast<const char*>(mapped);
            if (::lseek(fd.get(), have, SEEK_SET) < 0)
                fail(errno, first);
            while (have < wanted) {
                const qint64 at = have % pieceSize;
                const qint64 now = std::min(wanted - have, pieceSize - at);
                writeAll(fd.get(), data + at, now, first);
                have += now;
            }
        }
    }
    for (int number = 1; number < count; ++number)
        share(first, dir.filePath(fileName(number)));
}

bool keepFirst(const QString& folder, const QString& stock)
{
    const QString first = QDir(folder).filePath(fileName(0));
    return ::rename(native(first).constData(), native(stock).constData()) == 0;
}

} // namespace RcloneKit::TuneFiles
