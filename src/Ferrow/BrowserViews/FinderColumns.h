#pragma once

#include <QList>
#include <QString>

class QHeaderView;

namespace Ferrow {

// How the user arranged the file table's columns: per column id whether it shows, its width and its
// place from the left, and whether it also shows in a list under 600 px, whose own layout leaves the
// date out unless the user turned it on there. Stored as our own JSON under "finderColumns.2"; text that
// does not decode, or decodes to an arrangement that could not be shown, gives the standard one. The
// name always shows, and the size column keeps its fixed width.
struct FinderColumns {
    struct Column {
        QString id;
        bool visible = true;
        int width = 0;
        int position = 0;
        bool whenNarrow = true;
        bool operator==(const Column&) const = default;
    };
    // In the table's own column order (name, modified, size, kind).
    QList<Column> columns;

    static FinderColumns standard();
    // The least width a column is stored with or narrowed to, by its place in the table's order.
    static int leastWidth(int column);
    static FinderColumns decode(const QString& text);
    QString encode() const;

    void applyTo(QHeaderView& header) const;
    // A hidden column keeps its width from `previous`.
    static FinderColumns readFrom(const QHeaderView& header, const FinderColumns& previous);

    bool operator==(const FinderColumns&) const = default;
};

} // namespace Ferrow
