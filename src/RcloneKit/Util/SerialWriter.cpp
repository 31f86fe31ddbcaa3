/*
 * Runs the saves of one file in the order of their serial numbers, either on the caller's thread
 * or on a pool of one thread. m_lock guards the counters and the single waiting slot and is held
 * only briefly; m_disk is held through a whole save. write takes m_disk first, then m_lock.
 */
#include "RcloneKit/Util/SerialWriter.h"

#include <QHash>

namespace RcloneKit {

SerialWriter::SerialWriter()
{
    m_thread.setMaxThreadCount(1);
    // The thread stays between saves: the saves of a long task come every second or so.
    m_thread.setExpiryTimeout(-1);
}

SerialWriter::~SerialWriter()
{
    // Queued tasks hold a bare this, so they must end before the members go.
    m_thread.waitForDone();
}

std::shared_ptr<SerialWriter> SerialWriter::of(const QString& filePath)
{
    static std::mutex lock;
    // Weak pointers, so the map alone keeps no writer alive.
    static QHash<QString, std::weak_ptr<SerialWriter>> writers;
    const std::lock_guard guard(lock);
    std::weak_ptr<SerialWriter>& slot = writers[filePath];
    std::shared_ptr<SerialWriter> writer = slot.lock();
    if (!writer) {
        writer = std::make_shared<SerialWriter>();
        slot = writer;
    }
    return writer;
}

void SerialWriter::write(quint64 serial, const Save& save)
{
    const std::lock_guard turn(m_disk);
    {
        const std::lock_guard guard(m_lock);
        // If save 4 was taken by the thread but now wrote 5 first, 4 is dropped here.
        if (serial <= m_written)
            return;
    }
    save();
    const std::lock_guard guard(m_lock);
    m_written = serial;
}

void SerialWriter::now(Save save)
{
    quint64 serial = 0;
    {
        const std::lock_guard guard(m_lock);
        serial = ++m_asked;
        // A save waiting for the thread is older than this one, so it is never written.
        m_next.reset();
    }
    write(serial, save);
}

void SerialWriter::soon(Save save)
{
    {
        const std::lock_guard guard(m_lock);
        m_next = Next{++m_asked, std::move(save)};
    }
    // Each call queues a task, but there is one slot: after three quick calls the first task may
    // take the third save, and the others find nothing.
    m_thread.start([this] {
        std::optional<Next> taken;
        {
            const std::lock_guard guard(m_lock);
            taken.swap(m_next);
        }
        if (taken)
            write(taken->serial, taken->save);
    });
}

void SerialWriter::flush()
{
    m_thread.waitForDone();
}

bool SerialWriter::pending() const
{
    const std::lock_guard guard(m_lock);
    return m_written < m_asked && m_next.has_value();
}

} // namespace RcloneKit
