/*
 * Holds the layout rules for the two movable columns: limits, resizing, reordering and the JSON
 * form. While a header is dragged, landing turns the offset into an index, which has the meaning
 * move expects: a place among the columns without the dragged one. Widths pass through the same
 * limits whether they come from a resize or from stored JSON, so a bad stored value cannot give a
 * column an impossible width.
 */
#include "RcloneKit/Listing/ListColumns.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>

namespace RcloneKit {

QString ListColumns::rawValue(Column column)
{
    // These words are written to the stored JSON order; changing one makes orders saved earlier
    // unreadable, and they fall back to the default.
    return column == Column::size ? QStringLiteral("size") : QStringLiteral("modified");
}

std::optional<ListColumns::Column> ListColumns::column(const QString& rawValue)
{
    for (Column c : allColumns())
        if (ListColumns::rawValue(c) == rawValue)
            return c;
    return std::nullopt;
}

double ListColumns::standardWidth(Column column)
{
    return column == Column::size ? 120 : 172;
}
double ListColumns::minimumWidth(Column column)
{
    return column == Column::size ? 84 : 150;
}
double ListColumns::maximumWidth(Column column)
{
    return column == Column::size ? 260 : 360;
}

ListColumns::Column ListColumns::other(Column column)
{
    return column == Column::size ? Column::modified : Column::size;
}

double ListColumns::width(Column column) const
{
    return column == Column::size ? m_sizeWidth : m_modifiedWidth;
}

double ListColumns::nameWidth(double listWidth) const
{
    return std::max(0.0, listWidth - totalWidth());
}

void ListColumns::resize(Column column, double width, std::optional<double> spaceForColumns)
{
    // With modified at 172 and 400 for the columns, size may grow to 400 - 172 - 48 = 180 rather
    // than its own 260. With only 250 the room is 30, which is raised to the minimum of 84.
    double upper = maximumWidth(column);
    if (spaceForColumns)
        upper = std::min(upper, *spaceForColumns - this->width(other(column)) - 2 * gap);
    upper = std::max(upper, minimumWidth(column));
    widthRef(column) = std::min(upper, std::max(width, minimumWidth(column)));
}

void ListColumns::move(Column column, int index)
{
    // Removed first, so the index counts the remaining columns: with one left, 0 puts the column
    // before it and 1 or more after it.
    m_order.removeAll(column);
    const qsizetype at = std::clamp<qsizetype>(index, 0, m_order.size());
    m_order.insert(at, column);
}

void ListColumns::reset(Column column)
{
    widthRef(column) = standardWidth(column);
}

int ListColumns::landing(Column column, double offset) const
{
    // Walks the header from the end of the name column, noting each column's centre. By default
    // size is centred at 24 + 60 = 84 and modified at 168 + 86 = 254.
    double x = 0;
    std::optional<double> dragged;
    QList<std::pair<Column, double>> centres;
    for (Column c : m_order) {
        x += gap;
        const double centre = x + width(c) / 2;
        x += width(c);
        if (c == column && !dragged)
            dragged = centre;
        else
            centres.append({c, centre});
    }
    if (m_order.isEmpty() || !dragged)
        return static_cast<int>(std::max<qsizetype>(0, m_order.indexOf(column)));
    // The index is the number of other centres passed. Size dragged by 170 reaches 254 exactly and
    // stays at 0; by 171 it lands at 1.
    const double moved = *dragged + offset;
    return static_cast<int>(std::count_if(centres.cbegin(), centres.cend(),
                                          [&](const auto& entry) { return entry.second < moved; }));
}

QJsonObject ListColumns::toJson() const
{
    QJsonArray order;
    for (Column c : m_order)
        order.append(rawValue(c));
    return {{QStringLiteral("order"), order},
            {QStringLiteral("sizeWidth"), m_sizeWidth},
            {QStringLiteral("modifiedWidth"), m_modifiedWidth}};
}

std::optional<ListColumns> ListColumns::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ListColumns out;

    const QJsonValue order = object.value(QLatin1String("order"));
    if (order.isArray()) {
        QList<Column> read;
        bool readable = true;
        for (const QJsonValue& item : order.toArray()) {
            const auto c = item.isString() ? column(item.toString()) : std::nullopt;
            if (!c) {
                readable = false;
                break;
            }
            read.append(*c);
        }
        // The set comparison turns away a repeated column such as size twice, which the length
        // check alone would let through.
        const QSet<Column> both{Column::size, Column::modified};
        if (readable && read.size() == 2 && QSet<Column>(read.cbegin(), read.cend()) == both)
            out.m_order = read;
    }

    auto width = [&](const char* key, Column c) {
        const QJsonValue v = object.value(QLatin1String(key));
        // A missing or non-numeric width becomes the standard one, while a number out of range is
        // clamped: a stored size width of 500 gives 260.
        const double read = v.isDouble() ? v.toDouble() : standardWidth(c);
        return std::clamp(read, minimumWidth(c), maximumWidth(c));
    };
    out.m_sizeWidth = width("sizeWidth", Column::size);
    out.m_modifiedWidth = width("modifiedWidth", Column::modified);
    return out;
}

} // namespace RcloneKit
