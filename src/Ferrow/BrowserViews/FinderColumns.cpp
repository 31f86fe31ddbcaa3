#include "Ferrow/BrowserViews/FinderColumns.h"

#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderText.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace Ferrow {

int FinderColumns::leastWidth(int column)
{
    switch (column) {
    case FileListModel::nameColumn:
        return 100;
    case FileListModel::modifiedColumn:
        return 70;
    case FileListModel::kindColumn:
        return 60;
    default:
        return FinderColumnWidth::size();
    }
}

FinderColumns FinderColumns::standard()
{
    FinderColumns out;
    out.columns = {
        {QStringLiteral("name"), true, FinderColumnWidth::name(), 0},
        {QStringLiteral("modified"), true, FinderColumnWidth::dateIdeal(), 1, false},
        {QStringLiteral("size"), true, FinderColumnWidth::size(), 2},
        {QStringLiteral("kind"), false, 110, 3},
    };
    return out;
}

FinderColumns FinderColumns::decode(const QString& text)
{
    const FinderColumns fallback = standard();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return fallback;
    const QJsonObject object = document.object();
    FinderColumns out = fallback;
    QList<int> positions;
    for (int c = 0; c < FileListModel::columns; ++c) {
        Column& column = out.columns[c];
        const QJsonValue value = object.value(column.id);
        if (!value.isObject())
            return fallback;
        const QJsonObject fields = value.toObject();
        if (!fields.value(u"visible").isBool() || !fields.value(u"width").isDouble() ||
            !fields.value(u"position").isDouble())
            return fallback;
        column.visible = c == FileListModel::nameColumn || fields.value(u"visible").toBool();
        column.width = c == FileListModel::sizeColumn
                           ? FinderColumnWidth::size()
                           : std::clamp(fields.value(u"width").toInt(), leastWidth(c), 4000);
        column.position = fields.value(u"position").toInt(-1);
        // Older arrangements say nothing of narrow lists: those keep the standard's.
        column.whenNarrow =
            c == FileListModel::nameColumn || fields.value(u"whenNarrow").toBool(column.whenNarrow);
        positions.append(column.position);
    }
    std::sort(positions.begin(), positions.end());
    for (int i = 0; i < positions.size(); ++i)
        if (positions.at(i) != i)
            return fallback;
    return out;
}

QString FinderColumns::encode() const
{
    QJsonObject object;
    for (const Column& column : columns)
        object.insert(column.id, QJsonObject{{QStringLiteral("visible"), column.visible},
                                             {QStringLiteral("width"), column.width},
                                             {QStringLiteral("position"), column.position},
                                             {QStringLiteral("whenNarrow"), column.whenNarrow}});
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void FinderColumns::applyTo(QHeaderView& header) const
{
    // Moved into place from the left, so that each move sees the columns before it settled.
    QList<Column> byPosition = columns;
    std::sort(byPosition.begin(), byPosition.end(),
              [](const Column& a, const Column& b) { return a.position < b.position; });
    for (int visual = 0; visual < byPosition.size(); ++visual) {
        const int logical = FileListModel::column(byPosition.at(visual).id);
        if (logical < 0)
            continue;
        const int from = header.visualIndex(logical);
        if (from != visual)
            header.moveSection(from, visual);
    }
    for (const Column& column : columns) {
        const int logical = FileListModel::column(column.id);
        if (logical < 0)
            continue;
        header.setSectionHidden(logical, !column.visible);
        if (logical != FileListModel::nameColumn)
            header.resizeSection(logical, column.width);
    }
}

FinderColumns FinderColumns::readFrom(const QHeaderView& header, const FinderColumns& previous)
{
    FinderColumns out = previous;
    for (int c = 0; c < out.columns.size(); ++c) {
        Column& column = out.columns[c];
        column.visible = c == FileListModel::nameColumn || !header.isSectionHidden(c);
        // A hidden column keeps the width it had; the size column's is fixed.
        if (c != FileListModel::sizeColumn && !header.isSectionHidden(c) && header.sectionSize(c) > 0)
            column.width = header.sectionSize(c);
        column.position = header.visualIndex(c);
    }
    return out;
}

} // namespace Ferrow
