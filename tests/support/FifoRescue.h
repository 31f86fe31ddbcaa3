#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FerrowTest {

// FIFOs made where a program expects its files, and a watcher that frees whoever still waits on one
// after `patience`: it opens each for writing (which only succeeds while a reader has it open) and
// closes it again, so the reader gets an end of file instead of hanging the test for good. A test
// asserts `rescued()` is false: a reader that waited that long would have hung without the watcher.
class FifoRescue {
public:
    explicit FifoRescue(QStringList paths, std::chrono::milliseconds patience = std::chrono::seconds(3))
        : m_paths(std::move(paths))
    {
        for (const QString& path : std::as_const(m_paths))
            m_made = m_made && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        m_watcher = std::thread([this, patience] {
            const auto start = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() - start < patience)
                    continue;
                for (const QString& path : std::as_const(m_paths)) {
                    const int fd =
                        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    // A plain file put in the FIFO's place opens too, and frees nobody.
                    struct stat status {};
                    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode))
                        m_rescued.store(true);
                    ::close(fd);
                }
            }
        });
    }
    ~FifoRescue()
    {
        m_stop.store(true);
        m_watcher.join();
    }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    bool made() const { return m_made; }
    bool rescued() const { return m_rescued.load(); }

private:
    QStringList m_paths;
    bool m_made = true;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_rescued{false};
    std::thread m_watcher;
};

} // namespace FerrowTest
