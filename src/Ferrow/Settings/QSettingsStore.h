#pragma once

#include "Ferrow/Settings/SettingsJournal.h"
#include "Ferrow/Settings/SettingsLock.h"
#include "Ferrow/Settings/SettingsSaver.h"
#include "Ferrow/Settings/SettingsStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSettings>
#include <memory>

namespace Ferrow {

// The settings of a real launch: a JSON file read and written through QSettings. JSON keeps a number
// apart from a text, which the read rules rely on; QSettings gives atomic replacement of the file and
// a lock between processes. The file is read once; what is set reads back at once, and the changes
// are gathered until the event loop next runs and saved on the file's saving thread, so that no wait
// for another writer's lock or for the disk holds up the window, and a crash loses at most the
// assignments not yet written. Every change of a value is offered to the journal. A file that cannot
// be read (a folder in its place, no access) or saved is told once, in the journal by its shape only
// ("setting.unreadable", "setting.save_failed") and through `problem()`; a change is journalled once a
// save has kept it, and one that a failed save could not keep is told as such. What a save tells
// arrives on the store's own thread. A file that is there but damaged is read first for every value
// it still holds, then set aside ("setting.damaged"), as is anything but a plain file or a folder
// standing in its place. A lock that a killed save left naming no process is cleared before each save
// instead of waited out.
class QSettingsStore final : public SettingsStore {
public:
    explicit QSettingsStore(const QString& filePath, SettingsLock::Waits waits = {});
    ~QSettingsStore() override;

    // "$XDG_CONFIG_HOME/Ferrow/ferrow.json" (normally ~/.config).
    static QString standardPath();
    static QSettings::Format jsonFormat();
    // For the other readers and writers of the same file through QSettings: whether QSettings may
    // open it without waiting on it, and the clearing of a lock left behind before a save.
    static bool opensSafely(const QString& filePath);
    static void clearLeftLock(const QString& filePath, const SettingsLock::Waits& waits = {});

    std::optional<QString> string(const QString& key) const override;
    std::optional<qint64> integer(const QString& key) const override;
    void set(const StoredValue& value, const QString& key) override;
    std::optional<SettingsProblem> problem() const override { return m_problem; }
    QString place() const override { return filePath(); }
    std::optional<QString> asidePlace() const override { return m_aside; }

    // Writes what is pending now instead of at the next turn of the event loop, and returns once it
    // is written and told.
    void flush() override;
    QString filePath() const;
    QSettings::Status status() const;

private:
    // Hands what was set to the saving thread.
    void handOver();
    // Tells what the saves of this store's changes came to; a failed save is told once.
    void hear();
    void meet(SettingsProblem problem);

    QString m_filePath;
    SettingsLock::Waits m_waits;
    QSettings::Status m_status = QSettings::NoError;
    std::shared_ptr<SettingsSaver> m_saver;
    // Of the store's own thread: what the saving thread tells arrives here.
    std::unique_ptr<QObject> m_inbox;
    std::shared_ptr<SettingsSaver::Mailbox> m_mailbox;
    // The changes made since the last handover, and those of each handover not yet written, told once
    // the save has kept them or failed to.
    QList<SettingsJournal::Change> m_unsaved;
    QHash<quint64, QList<SettingsJournal::Change>> m_unwritten;
    std::optional<SettingsProblem> m_problem;
    std::optional<QString> m_aside;
    bool m_saveFailureTold = false;
    bool m_handOverPending = false;
    bool m_setSinceHandOver = false;
    // The store's last handover: what its flush and its end wait for, and no other store's.
    quint64 m_lastHandOver = 0;
};

} // namespace Ferrow
