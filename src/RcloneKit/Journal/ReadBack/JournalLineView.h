#pragma once

// One journal line taken apart in place, over the UTF-8 bytes it was read as. The leading words
// (time, process, level, event name) are checked at once; a field is looked for only when asked
// for, so reading a large journal back copies no text for the lines nobody looks at. The view
// borrows the bytes: it lives no longer than the buffer it was parsed from.

#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Journal/ReadBack/JournalEntry.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace RcloneKit {

struct JournalLineView {
    // One field as it stands in the line: the value without its quotes, escapes still in it.
    struct Field {
        QByteArrayView key;
        QByteArrayView value;
        bool quoted = false;
        // The value as text, escapes resolved.
        QString text() const;
        bool equals(QByteArrayView plain) const;
    };

    QByteArrayView raw;
    // The instant of the time stamp, in milliseconds since 1970 UTC.
    qint64 msecs = 0;
    qint32 pid = 0;
    JournalLevel level = JournalLevel::info;
    QByteArrayView area;
    QByteArrayView name;
    // The fields part: the rest of the line after the event name.
    QByteArrayView rest;

    // None when the bytes are not a journal line. The bytes must be valid UTF-8 (`isUtf8`).
    static std::optional<JournalLineView> parse(QByteArrayView line);
    static bool isUtf8(QByteArrayView bytes);
    // "yyyy-MM-ddTHH:mm:ss.SSS±hh:mm", read by hand: the digits, the calendar and the offset must
    // all be right.
    static std::optional<qint64> stamp(QByteArrayView word);

    bool is(QByteArrayView areaWord, QByteArrayView nameWord) const
    {
        return area == areaWord && name == nameWord;
    }
    QString full() const;
    QDateTime time() const;
    QString text() const;

    // The first field with exactly this key.
    std::optional<Field> find(QByteArrayView key) const;
    std::optional<QString> field(QByteArrayView key) const;
    std::optional<qint64> integer(QByteArrayView key) const;
    bool isContext() const;

    // Every field in the order of the line. `next` starts at 0 and moves on; false at the end.
    bool next(qsizetype& at, Field& out) const;

    JournalEntry entry() const;
};

// The fields of one line taken apart once, for a reader that asks a line for several of them.
// Reused from line to line, it keeps its storage.
class JournalLineFields final {
public:
    void read(const JournalLineView& line);

    // The first field with exactly this key.
    const JournalLineView::Field* find(QByteArrayView key) const;
    std::optional<QString> field(QByteArrayView key) const;
    std::optional<qint64> integer(QByteArrayView key) const;
    bool is(QByteArrayView key, QByteArrayView value) const;
    bool isContext() const { return is("ctx", "1"); }

private:
    std::vector<JournalLineView::Field> m_fields;
};

} // namespace RcloneKit
