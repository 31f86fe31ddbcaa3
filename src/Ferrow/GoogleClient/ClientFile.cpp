#include "Ferrow/GoogleClient/ClientFile.h"

#include "RcloneKit/Util/DiskThreads.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferrow::ClientFile {

std::optional<QByteArray> readNow(const QString& path)
{
    // Non-blocking, so opening a FIFO does not wait for a writer; what was opened is then checked, not
    // the path, which another program could swap between a look and the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size > largest) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew after the look from one that fits.
    QByteArray bytes(largest + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > largest)
        return std::nullopt;
    bytes.truncate(got);
    return bytes;
}

QCoro::Task<RcloneKit::GoogleClient::Checked> take(RcloneKit::ContinuousClock& clock, QUrl address)
{
    if (!address.isLocalFile())
        co_return RcloneKit::GoogleClientProblem::notAFile;
    const QString path = address.toLocalFile();
    std::function<std::optional<QByteArray>()> work = [path] { return readNow(path); };
    std::optional<QByteArray> late;
    const std::optional<QByteArray> bytes = co_await RcloneKit::DiskThreads::call<std::optional<QByteArray>>(
        clock, path, std::move(work), std::move(late));
    if (!bytes)
        co_return RcloneKit::GoogleClientProblem::notAFile;
    co_return RcloneKit::GoogleClient::read(*bytes);
}

} // namespace Ferrow::ClientFile
