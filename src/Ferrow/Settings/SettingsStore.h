#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <variant>

namespace Ferrow {

// What a setting is written as: nothing (the key is removed), a whole number or a text. Structured
// settings are texts holding their JSON form.
using StoredValue = std::variant<std::monostate, qint64, QString>;

// The persistent key-value store behind the settings. Reads are strict about kind: a text is never
// read as a number and a number never as a text, so a value of the wrong kind reads as absent and the
// setting takes its default.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<QString> string(const QString& key) const = 0;
    // A stored whole number (a stored flag counts as 0 or 1); nothing for a text or a fraction.
    virtual std::optional<qint64> integer(const QString& key) const = 0;
    virtual void set(const StoredValue& value, const QString& key) = 0;
};

namespace StoredValues {
QVariant toVariant(const StoredValue& value);
// The integer reading shared by the stores: integers and flags, and fractions without a fractional
// part; never a text.
std::optional<qint64> integerOf(const QVariant& value);
} // namespace StoredValues

} // namespace Ferrow
