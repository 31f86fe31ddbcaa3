/*
 * Turns changes of stored settings, and what befalls the settings file, into journal events of the
 * `setting` area. `change` is the gate: it drops quiet keys and assignments that alter nothing,
 * and reduces both values to words through `describe`. `changed` records the outcome at once,
 * while a caller that must first learn how a save ended can hold the `Change` and pass it later to
 * `record` or `notKept`. The remaining functions report on the file itself and hand its path over
 * as a location, not as a word. The one state kept here is the set of quiet keys, built on first
 * use.
 */
#include "Ferrow/Settings/SettingsJournal.h"

#include "Ferrow/Settings/SettingsStore.h"
#include "Ferrow/Settings/SettingsTable.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Util/TextMeasure.h"

namespace Ferrow::SettingsJournal {

namespace {

// Bool counts as a number, so that true against 1 is no change.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool sameStoredValue(const QVariant& a, const QVariant& b)
{
    // Numbers compare by value, not by type: an int 4 and a double 4.0 are the same setting. Whole
    // ones compare as integers because a double is exact only up to 2^53; beyond it,
    // 9007199254740993 would equal 9007199254740992.
    if (isNumber(a) && isNumber(b)) {
        const auto ia = StoredValues::integerOf(a);
        const auto ib = StoredValues::integerOf(b);
        if (ia && ib)
            return *ia == *ib;
        return a.toDouble() == b.toDouble();
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    // One side is a number or a text and the other is not of that kind, so 4 becoming "4" is a
    // change.
    if (isNumber(a) || isNumber(b) || a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return false;
    return a == b;
}

} // namespace

const QSet<QString>& quiet()
{
    static const QSet<QString> keys = [] {
        // Beside the table's quiet keys: the column layout's older key, the tuning backup and the
        // once-per-store marker of the immediate report.
        QSet<QString> quietKeys{QStringLiteral("finderColumns"), QStringLiteral("tuneBackup"),
                                QStringLiteral("reportDefault237")};
// Expands once for each row of the settings table; the parameters must match the table's columns,
// though only `key` and `journal` are used.
#define FERROW_QUIET_KEY(Type, name, Name, key, fallback, read, write, journal)                              \
    if (InJournal::journal == InJournal::quiet)                                                              \
        quietKeys.insert(QStringLiteral(key));
        FERROW_APP_SETTINGS(FERROW_QUIET_KEY)
#undef FERROW_QUIET_KEY
        return quietKeys;
    }();
    return keys;
}

QString describe(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("none");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Taken before the default case, so that a fraction is not put to `integerOf`.
    case QMetaType::Double:
    case QMetaType::Float:
        return RcloneKit::JournalRedactor::decimal(value.toDouble(), 2);
    case QMetaType::QString: {
        const qsizetype count = RcloneKit::TextMeasure::characterCount(value.toString());
        return count == 0 ? QStringLiteral("empty") : QStringLiteral("text_len_%1").arg(count);
    }
    default:
        if (const auto whole = StoredValues::integerOf(value))
            return QString::number(*whole);
        // Lists, maps and the like show only that something is there; their content stays out.
        return QStringLiteral("set");
    }
}

std::optional<Change> change(const QString& key, const QVariant& old, const QVariant& now)
{
    // The only test for quiet keys: `record` and `notKept` write whatever they are given.
    if (quiet().contains(key))
        return std::nullopt;
    const bool hadOld = old.isValid() && !old.isNull();
    const bool hasNew = now.isValid() && !now.isNull();
    if (hadOld && hasNew && sameStoredValue(old, now))
        return std::nullopt;
    // With one side absent the change stands: a first 4 gives value "4" and was "none", a removal
    // the reverse.
    if (!hadOld && !hasNew)
        return std::nullopt;
    // The new value comes first here, unlike in the parameters. Equality was judged on the values
    // themselves, so "abc" becoming "xyz" is still an event, with text_len_3 on both sides.
    return Change{key, describe(now), describe(old)};
}

namespace {

RcloneKit::JournalFields fieldsOf(const Change& change)
{
    using RcloneKit::JournalValue;
    return {{QStringLiteral("key"), JournalValue::word(change.key)},
            {QStringLiteral("value"), JournalValue::word(change.value)},
            {QStringLiteral("was"), JournalValue::word(change.was)}};
}

} // namespace

void changed(const QString& key, const QVariant& old, const QVariant& now)
{
    if (const auto event = change(key, old, now))
        record(*event);
}

void record(const Change& change)
{
    RcloneKit::Journal::info(RcloneKit::JournalArea::setting, QStringLiteral("changed"), fieldsOf(change));
}

void notKept(const Change& change)
{
    RcloneKit::Journal::error(RcloneKit::JournalArea::setting, QStringLiteral("not_kept"), fieldsOf(change));
}

void unreadable(const QString& path)
{
    using RcloneKit::JournalValue;
    RcloneKit::Journal::warning(RcloneKit::JournalArea::setting, QStringLiteral("unreadable"),
                                {{QStringLiteral("file"), JournalValue::location(path)}});
}

void damaged(const QString& path, const std::optional<QString>& aside, int kept, int unread)
{
    using RcloneKit::JournalValue;
    RcloneKit::JournalFields fields{{QStringLiteral("file"), JournalValue::location(path)},
                                    {QStringLiteral("kept"), JournalValue::integer(kept)},
                                    {QStringLiteral("unread"), JournalValue::integer(unread)}};
    // A file that stayed in place is stated outright, not left to be inferred from a lacking
    // `kept_as`.
    if (aside)
        fields.append({QStringLiteral("kept_as"), JournalValue::location(*aside)});
    else
        fields.append({QStringLiteral("moved"), JournalValue::boolean(false)});
    RcloneKit::Journal::warning(RcloneKit::JournalArea::setting, QStringLiteral("damaged"), fields);
}

void saveFailed(const QString& path)
{
    using RcloneKit::JournalValue;
    RcloneKit::Journal::error(RcloneKit::JournalArea::setting, QStringLiteral("save_failed"),
                              {{QStringLiteral("file"), JournalValue::location(path)}});
}

void lockHeld(const QString& path)
{
    using RcloneKit::JournalValue;
    RcloneKit::Journal::info(RcloneKit::JournalArea::setting, QStringLiteral("lock_held"),
                             {{QStringLiteral("file"), JournalValue::location(path)}});
}

void lockWaited(const QString& path, std::chrono::milliseconds waited)
{
    using RcloneKit::JournalValue;
    // Divided as a double to keep the part below a second: 1250 ms becomes 1.25.
    RcloneKit::Journal::info(
        RcloneKit::JournalArea::setting, QStringLiteral("lock_waited"),
        {{QStringLiteral("file"), JournalValue::location(path)},
         {QStringLiteral("waited"), JournalValue::seconds(double(waited.count()) / 1000.0)}});
}

} // namespace Ferrow::SettingsJournal
