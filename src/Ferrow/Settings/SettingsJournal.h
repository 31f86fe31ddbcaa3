#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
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

// "setting.unreadable" and "setting.save_failed": the settings file at `path`, by its place and shape.
void unreadable(const QString& path);
// "setting.damaged": the damaged file at `path`, where it was set aside (none: it stayed in place) and
// how many values it still gave.
void damaged(const QString& path, const std::optional<QString>& aside, int kept);
void saveFailed(const QString& path);

} // namespace SettingsJournal

} // namespace Ferrow
