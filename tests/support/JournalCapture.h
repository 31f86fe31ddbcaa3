#pragma once

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalForwarded.h"
#include "RcloneKit/Journal/JournalWriter.h"

#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <utility>

namespace FerrowTest {

// Installs a journal writer in a temporary folder for the test's life and keeps every event it is
// handed, recorded or send-only, in order.
class JournalCapture {
public:
    struct Seen {
        RcloneKit::JournalEvent event;
        bool sendOnly = false;
    };

    // `folder`: where the journal's files go, when not a temporary folder of the system's.
    explicit JournalCapture(const QString& folder = {})
        : m_dir(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/journal-XXXXXX")
                                 : folder + QStringLiteral("/journal-XXXXXX"))
    {
        m_writer = std::make_shared<RcloneKit::JournalWriter>(
            m_dir.path(), RcloneKit::JournalWriter::Limits(), true, m_dir.path(), m_dir.path());
        m_writer->setForward([this](const RcloneKit::JournalForwarded& f) {
            std::lock_guard lock(m_mutex);
            m_seen.append({f.event, f.sendOnly});
        });
        RcloneKit::Journal::install(m_writer);
    }
    ~JournalCapture()
    {
        RcloneKit::Journal::uninstall();
        // The writer's thread may still forward events: it must end before the list it fills.
        m_writer->flush();
        m_writer.reset();
    }
    JournalCapture(const JournalCapture&) = delete;
    JournalCapture& operator=(const JournalCapture&) = delete;

    QList<Seen> all()
    {
        m_writer->flush();
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // The recorded events (not the send-only ones) with this full name ("transfer.end").
    QList<RcloneKit::JournalEvent> named(const QString& full, bool sendOnly = false)
    {
        QList<RcloneKit::JournalEvent> out;
        for (const Seen& s : all())
            if (s.sendOnly == sendOnly && s.event.full() == full)
                out.append(s.event);
        return out;
    }
    // The recorded events so far, emptying the list.
    QList<RcloneKit::JournalEvent> take()
    {
        m_writer->flush();
        std::lock_guard lock(m_mutex);
        QList<RcloneKit::JournalEvent> out;
        for (const Seen& s : std::exchange(m_seen, {}))
            if (!s.sendOnly)
                out.append(s.event);
        return out;
    }
    // The recorded events so far with this full name, emptying the whole list.
    QList<RcloneKit::JournalEvent> take(const QString& full)
    {
        QList<RcloneKit::JournalEvent> out;
        for (RcloneKit::JournalEvent& event : take())
            if (event.full() == full)
                out.append(std::move(event));
        return out;
    }
    void clear()
    {
        m_writer->flush();
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

    static const RcloneKit::JournalValue* field(const RcloneKit::JournalEvent& event, const QString& key)
    {
        for (const auto& f : event.fields)
            if (f.key == key)
                return &f.value;
        return nullptr;
    }
    static QStringList keys(const RcloneKit::JournalEvent& event)
    {
        QStringList out;
        for (const auto& f : event.fields)
            out.append(f.key);
        return out;
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<RcloneKit::JournalWriter> m_writer;
    std::mutex m_mutex;
    QList<Seen> m_seen;
};

// The value of a field of an event; an empty word when it has none.
inline RcloneKit::JournalValue fieldOf(const RcloneKit::JournalEvent& event, const QString& key)
{
    const RcloneKit::JournalValue* value = JournalCapture::field(event, key);
    return value ? *value : RcloneKit::JournalValue::word(QString());
}

} // namespace FerrowTest
