/*
 * Turns a setting into the QVariant a store can keep and reads whole numbers back from one. Both
 * functions are stateless and choose by the held type, so a text such as "12" is never taken for a
 * number.
 */
#include "Ferrow/Settings/SettingsStore.h"

#include <cmath>
#include <limits>

namespace Ferrow::StoredValues {

QVariant toVariant(const StoredValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return QVariant::fromValue(*number);
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    // The empty alternative gives an invalid QVariant.
    return {};
}

std::optional<qint64> integerOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // A larger value, such as 9223372036854775808, would not fit the signed result.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // 2.0 gives 2, while 2.5, NaN and infinity give nothing.
        const double d = value.toDouble();
        // 2^63 itself is out of range, so the bound is exclusive.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 ||
            d >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    default:
        return std::nullopt;
    }
}

} // namespace Ferrow::StoredValues
