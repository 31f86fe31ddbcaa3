#include "support/DeadMount.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace FerrowTest {

namespace {

bool mounted(const QString& point)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = ' ' + QFile::encodeName(point) + ' ';
    return table.readAll().contains(needle);
}

void runQuietly(const QByteArrayList& arguments)
{
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (child > 0)
        ::waitpid(child, nullptr, 0);
}

} // namespace

DeadMount::DeadMount(const QString& program, const QString& configPath, const QString& source,
                     const QString& mountPoint)
    : m_mountPoint(QDir::cleanPath(mountPoint))
{
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        m_skip = QStringLiteral("this machine has no /dev/fuse that the tests may open");
        return;
    }
    ::close(fuse);
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty()) {
        m_skip = QStringLiteral("fusermount3 is not installed (package fuse3, which scripts/setup installs)");
        return;
    }
    if (program.isEmpty()) {
        m_skip = QStringLiteral("there is no rclone to mount with");
        return;
    }
    // No caches of names or facts in the kernel: every look goes to the daemon.
    const QByteArrayList arguments{QFile::encodeName(program),
                                   "--config",
                                   QFile::encodeName(configPath),
                                   "mount",
                                   "local:" + QFile::encodeName(source),
                                   QFile::encodeName(m_mountPoint),
                                   "--attr-timeout",
                                   "0s",
                                   "--dir-cache-time",
                                   "0s",
                                   "--poll-interval",
                                   "0s"};
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // The daemon dies with the test program, so no crash of a test leaves a hung mount behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (m_pid < 0) {
        m_skip = QStringLiteral("the mount could not be started");
        return;
    }
    // The mount appears in the table once rclone has set it up; the wait is for that condition.
    QDeadlineTimer deadline(20'000);
    while (!mounted(m_mountPoint) && !deadline.hasExpired()) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_skip = QStringLiteral("rclone mount ended at once (exit %1)").arg(WEXITSTATUS(status));
            return;
        }
        QThread::msleep(10);
    }
    if (!mounted(m_mountPoint)) {
        end();
        m_skip = QStringLiteral("rclone mount did not mount within 20 seconds");
    }
}

DeadMount::~DeadMount()
{
    end();
}

void DeadMount::stop(int rescueAfterSeconds)
{
    if (m_pid <= 0 || m_watchdog.joinable())
        return;
    ::kill(m_pid, SIGSTOP);
    m_watchdog = std::thread([this, rescueAfterSeconds] {
        std::unique_lock guard(m_lock);
        if (m_over.wait_for(guard, std::chrono::seconds(rescueAfterSeconds), [this] { return m_ended; }))
            return;
        const pid_t daemon = m_pid;
        if (daemon > 0) {
            m_rescued = true;
            ::kill(daemon, SIGKILL);
        }
    });
}

void DeadMount::end()
{
    if (m_watchdog.joinable()) {
        {
            std::lock_guard guard(m_lock);
            m_ended = true;
        }
        m_over.notify_all();
        m_watchdog.join();
    }
    if (m_pid > 0) {
        // A stopped process dies of SIGKILL too; with it the mount's connection ends, and every call
        // waiting on it returns with an error.
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (mounted(m_mountPoint))
        runQuietly({"fusermount3", "-uz", QFile::encodeName(m_mountPoint)});
}

} // namespace FerrowTest
