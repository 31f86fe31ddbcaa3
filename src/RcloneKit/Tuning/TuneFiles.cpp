#include "RcloneKit/Tuning/TuneFiles.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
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

namespace {

qint64 sizeOf(const QString& path)
{
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// Writes the run of pieces on from `have` to `wanted` bytes; stops early, between writes, when `stop`
// says so. The bytes the file then has.
qint64 writeOn(int fd, qint64 have, qint64 wanted, const QString& piece, const QString& path,
               const std::atomic<bool>* stop = nullptr)
{
    if (have >= wanted)
        return have;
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
    if (::lseek(fd, have, SEEK_SET) < 0)
        fail(errno, path);
    // Small writes when another may stop the writing, so it never waits long for the one under way.
    const qint64 most = stop ? qint64(8) << 20 : pieceSize;
    while (have < wanted && !(stop && stop->load())) {
        const qint64 at = have % pieceSize;
        const qint64 now = std::min({wanted - have, pieceSize - at, most});
        writeAll(fd, data + at, now, path);
        have += now;
    }
    return have;
}

} // namespace

void makeFiles(const QString& folder, int count, qint64 bytes, const QString& piece, const QString& stock,
               const QString& ahead)
{
    makeFolder(folder);
    const QDir dir(folder);
    const QString first = dir.filePath(fileName(0));
    const qint64 wanted = std::max<qint64>(bytes, 0);
    // Of the two files kept for this, the one that spares the most writing: the smaller one that is
    // big enough (the bigger stays for a later try), else the bigger one.
    const qint64 stockSize = stock.isEmpty() ? -1 : sizeOf(stock);
    const qint64 aheadSize = ahead.isEmpty() ? -1 : sizeOf(ahead);
    QString from;
    if (stockSize >= wanted && aheadSize >= wanted)
        from = stockSize <= aheadSize ? stock : ahead;
    else if (stockSize >= 0 || aheadSize >= 0)
        from = stockSize >= aheadSize ? stock : ahead;
    if (!from.isEmpty() && ::rename(native(from).constData(), native(first).constData()) != 0)
        fail(errno, from);
    {
        const Descriptor fd(!from.isEmpty() ? ::open(native(first).constData(), O_WRONLY | O_CLOEXEC)
                                            : create(first));
        if (fd.get() < 0)
            fail(errno, first);
        const qint64 have = from.isEmpty() ? 0 : sizeOf(first);
        // A file made with no flush: rclone reads it through the page cache either way, and waiting
        // here for the disk would only lengthen the pass.
        if (have > wanted && ::ftruncate(fd.get(), wanted) != 0)
            fail(errno, first);
        writeOn(fd.get(), have, wanted, piece, first);
    }
    for (int number = 1; number < count; ++number)
        share(first, dir.filePath(fileName(number)));
}

QFuture<bool> removeLater(const QString& folder)
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, folder] {
        promise->addResult(QDir(folder).removeRecursively());
        promise->finish();
    });
    return future;
}

struct Ahead::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    std::atomic<bool> stop = false;
};

Ahead::Ahead(QString path, QString piece)
    : m_path(std::move(path)), m_piece(std::move(piece)), m_state(std::make_shared<State>())
{}

Ahead::~Ahead()
{
    stop();
}

void Ahead::start(qint64 target)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->running)
            return;
        m_state->running = true;
        m_state->stop = false;
    }
    QThreadPool::globalInstance()->start([state = m_state, path = m_path, piece = m_piece, target] {
        try {
            const int raw = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (raw >= 0) {
                const Descriptor fd(raw);
                struct stat st {};
                if (::fstat(fd.get(), &st) == 0)
                    writeOn(fd.get(), qint64(st.st_size), target, piece, path, &state->stop);
            }
        } catch (const FileError&) {
            // Only speculation: whatever is missing is written when a try needs it.
        }
        std::lock_guard lock(state->mutex);
        state->running = false;
        state->ended.notify_all();
    });
}

qint64 Ahead::stop()
{
    m_state->stop = true;
    return wait();
}

qint64 Ahead::wait()
{
    std::unique_lock lock(m_state->mutex);
    m_state->ended.wait(lock, [this] { return !m_state->running; });
    return std::max<qint64>(sizeOf(m_path), 0);
}

bool keepFirst(const QString& folder, const QString& stock)
{
    const QString first = QDir(folder).filePath(fileName(0));
    return ::rename(native(first).constData(), native(stock).constData()) == 0;
}

} // namespace RcloneKit::TuneFiles
