#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace FerrowTest {

// A folder of this computer mounted by the real rclone through FUSE ("rclone mount" of a local
// remote), whose daemon the test can stop: every call on the mount then hangs, as on a network share
// that stopped answering. The daemon dies with the test program, however that ends, and the mount is
// taken down lazily; a thread stuck on the mount returns once the daemon is gone.
class DeadMount {
public:
    // Mounts `source` at the empty folder `mountPoint` with `program` (a real rclone) and waits until the
    // mount answers. When the machine cannot mount (no /dev/fuse, no fusermount3), skipReason() says why.
    DeadMount(const QString& program, const QString& configPath, const QString& source,
              const QString& mountPoint);
    ~DeadMount();
    DeadMount(const DeadMount&) = delete;
    DeadMount& operator=(const DeadMount&) = delete;

    const QString& skipReason() const { return m_skip; }
    const QString& mountPoint() const { return m_mountPoint; }
    // Stops the daemon (SIGSTOP): from now on a call that reaches it never returns. Should the test
    // itself get stuck on the mount (code that looks at it on the main thread), the daemon is killed
    // after `rescueAfterSeconds` all the same, so the stuck call returns and the test can fail.
    void stop(int rescueAfterSeconds = 30);
    // Whether the daemon had to be killed that way.
    bool rescued() const { return m_rescued; }
    // Kills the daemon (a stopped one too), reaps it and unmounts lazily; idempotent.
    void end();

private:
    QString m_mountPoint;
    QString m_skip;
    std::atomic<pid_t> m_pid = -1;
    std::atomic<bool> m_rescued = false;
    std::mutex m_lock;
    std::condition_variable m_over;
    bool m_ended = false;
    std::thread m_watchdog;
};

} // namespace FerrowTest
