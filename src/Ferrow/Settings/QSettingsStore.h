#pragma once

#include "Ferrow/Settings/SettingsJournal.h"
#include "Ferrow/Settings/SettingsLock.h"
#include "Ferrow/Settings/SettingsStore.h"

#include <QList>
#include <QObject>
#include <QSettings>
#include <memory>

namespace Ferrow {

// The settings of a real launch: a JSON file read and written through QSettings. JSON keeps a number
// apart from a text, which the read rules rely on; QSettings gives atomic replacement of the file,
// a lock between processes and writes that are gathered until the event loop next runs, so a crash
// loses at most the assignments not yet flushed. Every change of a value is offered to the journal. A
// file that cannot be read (a folder in its place, no access) or saved is told once, in the journal by
// its shape only ("setting.unreadable", "setting.save_failed") and through `problem()`; a change is
// journalled once a save has kept it, and one that a failed save could not keep is told as such. A file that
// is there but damaged is read first for every value it still holds, then set aside
// ("setting.damaged"), as is anything but a plain file or a folder standing in its place. A lock that a
// killed save left naming no process is cleared before each save instead of waited out.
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

    // Writes what is pending now instead of at the next turn of the event loop.
    void flush() override;
    QString filePath() const;
    QSettings::Status status() const;

private:
    // Writes now and notes a failure; a failed save is told once.
    void save();
    void meet(SettingsProblem problem);

    QString m_filePath;
    SettingsLock::Waits m_waits;
    // Keeps QSettings from saving on its own; outlives it.
    std::unique_ptr<QObject> m_ownSaves;
    std::unique_ptr<QSettings> m_settings;
    // The changes made since the last save, told once the save has kept them or failed to.
    QList<SettingsJournal::Change> m_unsaved;
    std::optional<SettingsProblem> m_problem;
    std::optional<QString> m_aside;
    bool m_saveFailureTold = false;
    bool m_savePending = false;
    // Tells a save that was put off whether the store is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Ferrow
