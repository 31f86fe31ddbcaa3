#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <string>

namespace RcloneKit {

// One named event of a server-sent event stream.
struct ServerEvent {
    QString name;
    // The block's data lines joined with line feeds, "null" when the block had none: valid UTF-8, an
    // invalid sequence of the stream replaced by U+FFFD. Kept as UTF-8 since every reader parses it as
    // JSON, which reads bytes; a put of a large subtree is then never turned to UTF-16 and back.
    QByteArray data;

    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

// Turns the bytes of a "text/event-stream" body, in whatever chunks they arrive, into events: only
// the fields event and data count, and only a block with an event name is delivered. Every byte is
// looked at once: a chunk is searched for line feeds by itself, so the start of a line that waits for
// the rest holds no line feed and is never searched again, and the chunks of a long data line are
// searched in the same pass that copies them into its data, and the blanks that open a data line are
// dropped as they come. Owned by the one reader of a stream.
class ServerEventParser {
public:
    // The events whose blocks this chunk ended, in order. Any bytes are accepted.
    QList<ServerEvent> feed(QByteArrayView chunk);

private:
    enum class Mode {
        // The line's start is kept in `m_head` until its line feed or until it is long.
        head,
        // A long data line: its bytes after the field name go straight into `m_long`.
        longData,
        // A long line of no field that counts: its bytes are dropped until its line feed.
        skip,
    };
    void decideLongLine();
    void endLongData();
    void takeLine(QByteArrayView line, QList<ServerEvent>& out);

    Mode m_mode = Mode::head;
    // A plain buffer: a byte-by-byte stream appends to it once per byte.
    std::string m_head;
    QByteArray m_long;
    bool m_longAscii = true;
    std::optional<QString> m_event;
    QByteArrayList m_lines;
};

} // namespace RcloneKit
