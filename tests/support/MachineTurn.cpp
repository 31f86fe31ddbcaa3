#include "support/MachineTurn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace FerrowTest {

namespace {

// Open lock files of the turns this test holds, by name.
QHash<QString, int>& held()
{
    static QHash<QString, int> turns;
    return turns;
}

void giveBackAll()
{
    for (const int fd : std::as_const(held()))
        ::close(fd);
    held().clear();
}

class GiveBackAtTestEnd : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { giveBackAll(); }
};

// The first turn of a program has gtest give every turn back at each test's end.
void giveBackAtEachTestEnd()
{
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new GiveBackAtTestEnd);
        return true;
    }();
    (void)listening;
}

// Opened read-only, since flock locks any descriptor and another user's lock file may not be writable to
// us; created only where none is yet, since a sticky folder may refuse to create over another's file.
int openLockFile(const QByteArray& path)
{
    for (;;) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int made = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (made >= 0) {
            // Every user of the computer takes turns through the same file.
            ::fchmod(made, 0666);
            return made;
        }
        if (errno != EEXIST)
            return -1;
    }
}

} // namespace

QString MachineTurn::lockFile(const QString& name)
{
    // /run/lock is the computer's own folder for lock files; /tmp where a system has none.
    const QString folder = QFileInfo(QStringLiteral("/run/lock")).isWritable() ? QStringLiteral("/run/lock")
                                                                               : QStringLiteral("/tmp");
    return folder + QStringLiteral("/ferrow-test-") + name + QStringLiteral(".lock");
}

bool MachineTurn::take(const QString& name, std::chrono::milliseconds limit)
{
    if (held().contains(name))
        return true;
    const int fd = openLockFile(QFile::encodeName(lockFile(name)));
    if (fd < 0) {
        ADD_FAILURE() << "cannot open the lock file " << lockFile(name).toStdString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // The loop keeps running while another suite has the turn, so this test's processes are still heard.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return false;
        }
        if (timer.elapsed() > limit.count()) {
            ::close(fd);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    giveBackAtEachTestEnd();
    held().insert(name, fd);
    return true;
}

} // namespace FerrowTest
