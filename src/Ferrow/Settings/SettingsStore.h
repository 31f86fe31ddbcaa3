#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <variant>

namespace Ferrow {

// What a setting is written as: nothing (the key is removed), a whole number or a text. Structured
// settings are texts holding their JSON form.
using StoredValue = std::variant<std::monostate, qint64, QString>;

// What went wrong with the file behind the settings: it could not be read, so the defaults apply; it
// was damaged, so it was set aside and only the values that could still be read are kept; or a change
// could not be saved, so it lasts only until the program ends.
enum class SettingsProblem { unreadable, damaged, saveFailed };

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

    // The first problem met with the stored file; none for a store that keeps nothing on disk.
    virtual std::optional<SettingsProblem> problem() const { return std::nullopt; }
    // Where the settings are kept, for the sentence that tells of a problem.
    virtual QString place() const { return {}; }
    // Where a damaged file was set aside; none when it stayed in place or nothing was damaged.
    virtual std::optional<QString> asidePlace() const { return std::nullopt; }
    // Writes what is pending now: for a record that must be on disk before the step it guards.
    virtual void flush() {}
    // Called once, when the first problem is met after the store was made.
    void onProblem(std::function<void()> listener) { m_problemListener = std::move(listener); }

protected:
    void problemMet()
    {
        if (m_problemListener)
            m_problemListener();
    }

private:
    std::function<void()> m_problemListener;
};

namespace StoredValues {
QVariant toVariant(const StoredValue& value);
// The integer reading shared by the stores: integers and flags, and fractions without a fractional
// part; never a text.
std::optional<qint64> integerOf(const QVariant& value);
} // namespace StoredValues

} // namespace Ferrow
