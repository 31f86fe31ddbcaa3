#pragma once

#include "Ferrow/Settings/SettingsLock.h"

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Ferrow {

// The saves of one settings file in this process, on a thread of their own: a save waits for another
// writer's lock and syncs the file to disk, which can take from a tenth of a second to as long as the
// other writer holds on, and the window must never wait for either. Every store of the file shares
// one saver, as every QSettings of a file in one process shares its values: changes are written in
// the order they were handed over, the last one of a key winning, and each store reads what any store
// of the file set, at once. The thread owns the one QSettings that writes the file, so that it merges
// what other processes wrote in the meantime, and no object of another thread waits on its writes.
class SettingsSaver final {
public:
    struct Change {
        QString key;
        // None removes the key.
        std::optional<QVariant> value;
    };

    // What a save tells the store whose changes it carried.
    struct Heard {
        enum class Kind { lockHeld, lockWaited, written };
        Kind kind = Kind::written;
        // For `written`: which of the store's handovers went out, and how.
        quint64 serial = 0;
        QSettings::Status status = QSettings::NoError;
        // For `lockWaited`.
        std::chrono::milliseconds waited{0};
    };

    // Where a store hears of its saves: on the store's own thread, once its event loop runs, or at
    // once when the store asks.
    class Mailbox final {
    public:
        // `inbox` lives on the store's thread and runs `hear` there.
        Mailbox(QObject* inbox, std::function<void()> hear);
        void post(Heard heard);
        QList<Heard> take();
        // No word is delivered through the event loop after this: the store is going.
        void close();

    private:
        std::mutex m_lock;
        QObject* m_inbox;
        std::function<void()> m_hear;
        QList<Heard> m_heard;
    };

    // The one saver of `filePath` in this process, shared while any store holds it.
    static std::shared_ptr<SettingsSaver> of(const QString& filePath);
    // Whether the last save of `filePath` in this process failed.
    static bool failing(const QString& filePath);

    explicit SettingsSaver(QString filePath);
    // Ends once everything handed over is written.
    ~SettingsSaver();
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;

    // What a store made now reads: the file as read, under every change handed over in this process.
    void take(QSettings::SettingsMap read);
    QVariant value(const QString& key) const;
    // Sets or removes the key for every reader at once, to be written with the next handover of any
    // store of the file; gives what it held before.
    QVariant exchange(Change change);

    // Hands every change made so far over to be written; gives the handover's serial, which its
    // `written` word names.
    quint64 hand(std::shared_ptr<Mailbox> mailbox, SettingsLock::Waits waits);
    // Returns once the handover `serial` is written, and with it every one before it.
    void settle(quint64 serial);

private:
    struct Handover {
        quint64 serial = 0;
        QList<Change> changes;
        std::shared_ptr<Mailbox> mailbox;
        SettingsLock::Waits waits;
    };

    void run();
    void write(const QList<Handover>& round);

    const QString m_filePath;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    QSettings::SettingsMap m_values;
    // Every key changed in this process with its last value, which a later read of the file may
    // not hold yet.
    QHash<QString, std::optional<QVariant>> m_changed;
    // In the order they were made, by any store of the file.
    QList<Change> m_unhanded;
    QList<Handover> m_waiting;
    quint64 m_handed = 0;
    quint64 m_written = 0;
    bool m_ending = false;
    // Of the saving thread only. What the saves that failed could not write, in order.
    QList<Change> m_unwritten;
    std::unique_ptr<QObject> m_ownSaves;
    std::unique_ptr<QSettings> m_settings;
    std::thread m_thread;
};

} // namespace Ferrow
