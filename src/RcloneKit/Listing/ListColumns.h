#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// The order and widths of the file list's two movable columns (size and modification date) to the
// right of the name, with the rules for resizing, moving, resetting and dragging them. Stored as
// JSON under the setting "columns".
class ListColumns {
public:
    enum class Column { size, modified };

    static constexpr double gap = 24;
    static constexpr double nameMinimum = 240;

    ListColumns() = default;

    static QList<Column> allColumns() { return {Column::size, Column::modified}; }
    static QString rawValue(Column column);
    static std::optional<Column> column(const QString& rawValue);
    static double standardWidth(Column column);
    static double minimumWidth(Column column);
    static double maximumWidth(Column column);
    static Column other(Column column);

    const QList<Column>& order() const { return m_order; }
    double sizeWidth() const { return m_sizeWidth; }
    double modifiedWidth() const { return m_modifiedWidth; }
    double width(Column column) const;
    // Both columns and the gap in front of each.
    double totalWidth() const { return m_sizeWidth + m_modifiedWidth + 2 * gap; }
    // What a list of `listWidth` leaves for the name column, never below 0.
    double nameWidth(double listWidth) const;

    // Within the column's limits and, when given, the room the columns have; the minimum always wins.
    void resize(Column column, double width, std::optional<double> spaceForColumns = std::nullopt);
    void move(Column column, int index);
    void reset(Column column);
    // Where a column lands when its header is dragged by `offset` points.
    int landing(Column column, double offset) const;

    QJsonObject toJson() const;
    // Forgiving field by field; nothing only when the value is not an object.
    static std::optional<ListColumns> fromJson(const QJsonValue& value);

    bool operator==(const ListColumns&) const = default;

private:
    double& widthRef(Column column) { return column == Column::size ? m_sizeWidth : m_modifiedWidth; }

    QList<Column> m_order{Column::size, Column::modified};
    double m_sizeWidth = 120;
    double m_modifiedWidth = 172;
};

} // namespace RcloneKit
