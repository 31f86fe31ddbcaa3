#pragma once

#include <QString>
#include <sys/types.h>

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
    // Stops the daemon (SIGSTOP): from now on a call that reaches it never returns.
    void stop();
    // Kills the daemon (a stopped one too), reaps it and unmounts lazily; idempotent.
    void end();

private:
    QString m_mountPoint;
    QString m_skip;
    pid_t m_pid = -1;
};

} // namespace FerrowTest
