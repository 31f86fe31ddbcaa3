#pragma once

// One journal line read back: its time, process, level, event name and fields as the written text.
// Values stay as they were rendered and scrubbed; nothing tries to rebuild a typed value from them.

#include "RcloneKit/Journal/JournalTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace RcloneKit {

struct JournalEntry {
    struct Field {
        QString key;
        QString value;
        bool operator==(const Field&) const = default;
    };

    QDateTime time;
    qint32 pid = 0;
    JournalLevel level = JournalLevel::info;
    QString area;
    QString name;
    // In the order of the line; a key may occur more than once.
    QList<Field> fields;
    QString raw;

    // "transfer.start".
    QString full() const;
    // The value of the first field with exactly this key.
    std::optional<QString> field(QStringView key) const;
    // That value as a decimal integer: an optional sign and ASCII digits only, within 64 bits.
    std::optional<qint64> integer(QStringView key) const;
    // A debug line the writer kept back and wrote only because a problem followed it.
    bool isContext() const;

    bool operator==(const JournalEntry&) const = default;
};

namespace JournalDecimal {
// An optional "+" or "-" and one or more ASCII digits, nothing else, within the signed 64-bit range.
std::optional<qint64> read(QStringView text);
std::optional<qint64> read(QByteArrayView text);
} // namespace JournalDecimal

} // namespace RcloneKit
