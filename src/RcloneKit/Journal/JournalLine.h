#pragma once

// How one journal event becomes one line of text: local time with the offset as ±hh:mm, the process
// id, the level and the event's name, then each field as a cleaned key and a value quoted only when
// it must be, so that every line reads back the same way.

#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalTypes.h"

#include <QDateTime>
#include <QString>

namespace RcloneKit::JournalLine {

// The cleaned key: 24 scalars, ASCII letters, digits, "_" and "." kept, others "_".
QString key(const QString& key);
// Bare unless empty or holding a blank, a double quote, "=", a backslash or a line feed.
QString quote(const QString& value);
// Local time with milliseconds and the offset written as ±hh:mm.
QString stamp(const QDateTime& time);
// One journal line without its line feed; `context` marks a debug event written only because a
// problem followed it.
QString format(const JournalEvent& event, const JournalRedactor& redactor, qint64 pid, bool context);

} // namespace RcloneKit::JournalLine
