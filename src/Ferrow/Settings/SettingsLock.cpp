#include "Ferrow/Settings/SettingsLock.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferrow::SettingsLock {

namespace {

// QLockFile's own reading of a lock: at least three lines, the first a process id above 0.
bool namesProcess(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 3)
        return false;
    bool ok = false;
    const qint64 pid = lines.first().trimmed().toLongLong(&ok);
    return ok && pid > 0;
}

QDateTime modified(const struct stat& status)
{
    return QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000, QTimeZone::utc());
}

// What stands at `lockPath`, its flock tried through `fd`'s own open file when it names no process.
Found judgeOpen(int fd, const QDateTime& now, std::chrono::milliseconds grace)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return Found::named;
    QByteArray bytes(4096, Qt::Uninitialized);
    const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
    if (got < 0)
        return Found::named;
    bytes.truncate(got);
    if (namesProcess(bytes))
        return Found::named;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Found::held : Found::named;
    ::flock(fd, LOCK_UN);
    if (grace.count() <= 0)
        return Found::left;
    const qint64 age = modified(status).msecsTo(now);
    return age >= grace.count() ? Found::left : Found::young;
}

int openLock(const QString& lockPath)
{
    return ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

Found judge(const QString& lockPath, const QDateTime& now, std::chrono::milliseconds grace)
{
    const int fd = openLock(lockPath);
    if (fd < 0)
        return errno == ENOENT ? Found::nothing : Found::named;
    const Found found = judgeOpen(fd, now, grace);
    ::close(fd);
    return found;
}

Found clearLeftLock(const QString& settingsPath, const Waits& waits)
{
    const QString lockPath = QFileInfo(settingsPath).absoluteFilePath() + QStringLiteral(".lock");
    const auto now = [&waits] { return waits.now ? waits.now() : QDateTime::currentDateTimeUtc(); };
    constexpr std::chrono::milliseconds step{25};
    constexpr int rounds = int(kGrace / step);
    Found found = judge(lockPath, now());
    // A writer alive between making its lock and writing its line is there for microseconds; one
    // still silent after the whole grace is gone, whatever the file's time says.
    for (int round = 0; found == Found::young && round < rounds; ++round) {
        if (waits.pause)
            waits.pause(step);
        else
            QThread::msleep(step.count());
        found = judge(lockPath, now());
    }
    if (found != Found::young && found != Found::left)
        return found;
    // QLockFile removes a stale lock only under this second lock, so no two removers race, and no
    // writer makes a new lock while the old one stands.
    QLockFile removal(lockPath + QStringLiteral(".rmlock"));
    if (!removal.tryLock(0))
        return found;
    const int fd = openLock(lockPath);
    if (fd < 0)
        return Found::nothing;
    const Found again = judgeOpen(fd, now(), found == Found::young ? std::chrono::milliseconds(0) : kGrace);
    if (again == Found::left)
        ::unlink(QFile::encodeName(lockPath).constData());
    ::close(fd);
    return again;
}

} // namespace Ferrow::SettingsLock
