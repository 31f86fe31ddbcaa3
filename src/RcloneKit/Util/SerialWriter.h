#pragma once

#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace RcloneKit {

// One state file's saves, off the caller's thread: a save and its syncs to disk can take a tenth of a
// second on a busy disk, which the window must never wait for. Each save is numbered when it is asked
// for; saves asked for while one is on its way go as one, the newest, and a save is never written over
// a later one. Copies of a store share one writer, and the last copy's end waits for what was asked.
class SerialWriter {
public:
    using Save = std::function<void()>;

    SerialWriter();
    ~SerialWriter();
    // The one writer of `filePath` in this process, shared by every store of that file while one
    // holds it, so that two stores of one file never write out of order.
    static std::shared_ptr<SerialWriter> of(const QString& filePath);
    SerialWriter(const SerialWriter&) = delete;
    SerialWriter& operator=(const SerialWriter&) = delete;

    // Writes on the calling thread, after the save on its way, unless a later one was written first.
    void now(Save save);
    // Writes soon on the writer's own thread.
    void soon(Save save);
    // Returns once every save asked for is written.
    void flush();
    // Whether a save is asked for and not yet written (for tests).
    bool pending() const;

private:
    void write(quint64 serial, const Save& save);

    std::mutex m_disk;
    mutable std::mutex m_lock;
    quint64 m_asked = 0;
    quint64 m_written = 0;
    struct Next {
        quint64 serial = 0;
        Save save;
    };
    std::optional<Next> m_next;
    QThreadPool m_thread;
};

} // namespace RcloneKit
