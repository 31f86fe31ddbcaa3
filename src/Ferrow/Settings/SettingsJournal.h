#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

namespace Ferrow {

// How a change of a stored setting reaches the journal: the key and the shapes of the new and the old
// value ("none", a number, "empty", "text_len_12"), never a text itself.
namespace SettingsJournal {

// Keys whose changes are too frequent or too personal to record.
const QSet<QString>& quiet();

// The word that stands for a stored value in the journal.
QString describe(const QVariant& value);

struct Change {
    QString key;
    QString value;
    QString was;
    bool operator==(const Change&) const = default;
};

// The event a change from `old` to `now` makes, if any: none for a quiet key, for two equal values
// (a number never equals a text) and for two absent ones.
std::optional<Change> change(const QString& key, const QVariant& old, const QVariant& now);

// Records "setting.changed" for the change, when it makes one.
void changed(const QString& key, const QVariant& old, const QVariant& now);
void record(const Change& change);
// "setting.not_kept": a change that a failed save could not keep, in the form of "setting.changed".
void notKept(const Change& change);

// "setting.unreadable" and "setting.save_failed": the settings file at `path`, by its place and shape.
void unreadable(const QString& path);
// "setting.damaged": the damaged file at `path`, where it was set aside (none: it stayed in place), how
// many values it still gave and how many it held that could not be read.
void damaged(const QString& path, const std::optional<QString>& aside, int kept, int unread);
void saveFailed(const QString& path);
// "setting.lock_held" when a save begins to wait for another writer's lock, and "setting.lock_waited"
// with how long once it has let go.
void lockHeld(const QString& path);
void lockWaited(const QString& path, std::chrono::milliseconds waited);

} // namespace SettingsJournal

} // namespace Ferrow
