#include "Ferrow/Settings/SettingsLock.h"

#include "RcloneKit/Util/StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QTimeZone>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferrow::SettingsLock {

namespace {

using namespace Qt::StringLiterals;
namespace StateFile = RcloneKit::StateFile;

// QLockFile writes three short lines; a lock far longer is not QLockFile's.
constexpr qint64 kMostLockBytes = 4096;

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

// What stands at `lockPath`, its flock tried through `fd`'s own open file.
Found judgeOpen(int fd, const QDateTime& now, std::chrono::milliseconds grace)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return Found::odd;
    QByteArray bytes(kMostLockBytes, Qt::Uninitialized);
    const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
    if (got < 0)
        return Found::named;
    bytes.truncate(got);
    const bool names = namesProcess(bytes);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK && !names ? Found::held : Found::named;
    ::flock(fd, LOCK_UN);
    // Its line is written under the flock: a lock that names a process and is not held was let go,
    // whatever runs under that id now.
    if (names || grace.count() <= 0)
        return Found::left;
    const qint64 age = modified(status).msecsTo(now);
    return age >= grace.count() ? Found::left : Found::young;
}

int openLock(const QString& lockPath)
{
    return ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

// Moves what is odd at `path` aside; true when something odd still stands there.
bool stillOdd(const QString& path, const char* entry)
{
    if (!StateFile::oddKind(path, kMostLockBytes))
        return false;
    return StateFile::clear(path, kMostLockBytes, StateFile::entryNamed(QLatin1StringView(entry))) !=
           StateFile::Standing::setAside;
}

// Removes the lock open at `fd` when it is still the file at `lockPath`.
void removeLeft(int fd, const QString& lockPath, const char* entry)
{
    struct stat open {};
    struct stat there {};
    const QByteArray path = QFile::encodeName(lockPath);
    if (::fstat(fd, &open) != 0 || ::lstat(path.constData(), &there) != 0 || open.st_dev != there.st_dev ||
        open.st_ino != there.st_ino || ::unlink(path.constData()) != 0)
        return;
    StateFile::note({QString::fromLatin1(entry), u"unheld"_s, StateFile::Notice::Done::removed});
}

// Whether a living writer holds the lock at `lockPath`: its flock is taken by another open file.
bool heldByWriter(const QString& lockPath)
{
    const int fd = openLock(lockPath);
    if (fd < 0)
        return false;
    struct stat status {};
    bool held = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!held)
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

} // namespace

Found judge(const QString& lockPath, const QDateTime& now, std::chrono::milliseconds grace)
{
    if (StateFile::oddKind(lockPath, kMostLockBytes))
        return Found::odd;
    const int fd = openLock(lockPath);
    if (fd < 0)
        return errno == ENOENT ? Found::nothing : Found::named;
    const Found found = judgeOpen(fd, now, grace);
    ::close(fd);
    return found;
}

Found clearLeftLock(const QString& settingsPath, const Waits& waits)
{
    return clearLock(QFileInfo(settingsPath).absoluteFilePath() + QStringLiteral(".lock"),
                     {"ferrow.json.lock", "ferrow.json.lock.rmlock"}, waits);
}

Found clearLock(const QString& lockPath, const Names& names, const Waits& waits)
{
    const QString removalPath = lockPath + QStringLiteral(".rmlock");
    const auto now = [&waits] { return waits.now ? waits.now() : QDateTime::currentDateTimeUtc(); };
    // QLockFile would wait on either for good.
    stillOdd(removalPath, names.removal);
    Found found = judge(lockPath, now());
    if (found == Found::odd) {
        if (stillOdd(lockPath, names.lock))
            return Found::odd;
        found = judge(lockPath, now());
        if (found == Found::nothing)
            return Found::setAside;
    }
    constexpr std::chrono::milliseconds step{25};
    constexpr int rounds = int(kGrace / step);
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
    // writer makes a new lock while the old one stands. A remover killed while it held it left it
    // behind like any other lock.
    QLockFile removal(removalPath);
    if (!removal.tryLock(0)) {
        if (judge(removalPath, now()) != Found::left)
            return found;
        ::unlink(QFile::encodeName(removalPath).constData());
        if (!removal.tryLock(0))
            return found;
    }
    const int fd = openLock(lockPath);
    if (fd < 0)
        return Found::nothing;
    const Found again = judgeOpen(fd, now(), found == Found::young ? std::chrono::milliseconds(0) : kGrace);
    if (again == Found::left)
        removeLeft(fd, lockPath, names.lock);
    ::close(fd);
    return again;
}

std::chrono::milliseconds waitForWriter(const QString& settingsPath, const Waits& waits,
                                        const std::function<void()>& began)
{
    const QString lockPath = QFileInfo(settingsPath).absoluteFilePath() + QStringLiteral(".lock");
    if (!heldByWriter(lockPath))
        return std::chrono::milliseconds(0);
    const auto now = [&waits] { return waits.now ? waits.now() : QDateTime::currentDateTimeUtc(); };
    const QDateTime start = now();
    if (began)
        began();
    do {
        if (waits.pause)
            waits.pause(kHeldStep);
        else
            QThread::msleep(kHeldStep.count());
    } while (heldByWriter(lockPath));
    return std::max(std::chrono::milliseconds(start.msecsTo(now())), kHeldStep);
}

} // namespace Ferrow::SettingsLock
