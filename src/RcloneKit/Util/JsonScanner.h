#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace RcloneKit {

// A strict pull reader of JSON text for answers too large for QJsonDocument's tree (a folder of
// 100,000 entries): the caller walks the grammar and takes only the values it wants, the rest is
// checked and skipped. Every reading call returns false on malformed input and leaves the reader
// failed; callers turn that into their own error.
class JsonScanner {
public:
    explicit JsonScanner(QByteArrayView data) : m_data(data) {}

    // Skips white space, then consumes `c` when it comes next.
    bool consume(char c);

    // A string at the cursor. The view points into the input when the string has no escapes, else
    // into the scratch buffer (valid until the next call).
    bool readString(QByteArrayView& utf8);
    bool readString(QString& text);
    // A number written as a JSON integer that fits 64 bits.
    bool readInteger(qint64& value);
    // Any JSON number, as the nearest double; false for one beyond the double range.
    bool readNumber(double& value);
    bool readBool(bool& value);
    // Consumes a null when one comes next.
    bool consumeNull();
    // Any value, checked and dropped.
    bool skipValue();

    // Nothing but white space is left.
    bool atEnd();
    // Skips white space and gives the next character without consuming it; 0 at the end.
    char peek();

    qsizetype position() const { return m_at; }

private:
    void skipSpace();
    bool skipValue(int depth);
    bool skipNumber();
    bool literal(QByteArrayView word);
    bool fail();

    QByteArrayView m_data;
    qsizetype m_at = 0;
    QByteArray m_scratch;
    bool m_failed = false;
};

} // namespace RcloneKit
