#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Listing/EntrySort.h"
#include "RcloneKit/Listing/ListColumns.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace Ferrow {

class AppSettings;

// The headings above the drawn file list: a flexible Name, then Size and Modified in the user's
// order. A click sorts by a heading (again: the other way round); dragging the thin edge left of a
// column widens or narrows it, a double click on the edge puts its standard width back, and dragging
// a heading sideways moves its column. Widths and order are the shared "columns" setting, written on
// every change, so both panels' headers and rows follow at once.
class ColumnHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColumnHeader)

public:
    static constexpr int height = 34;
    static constexpr int padding = 18;
    static constexpr int narrowWidth = 96;

    ColumnHeader(AppSettings& settings, const ViewEnv& env, std::function<void(RcloneKit::SortKey)> choose,
                 QWidget* parent = nullptr);

    void setSort(const RcloneKit::EntrySort& sort);
    void setNarrow(bool narrow);
    RcloneKit::ListColumns columns() const;

    // Where each piece lies now (for tests): the heading and the edge before it.
    QRect headingRect(RcloneKit::ListColumns::Column column) const;
    QRect edgeRect(RcloneKit::ListColumns::Column column) const;
    QRect nameRect() const;
    const std::optional<RcloneKit::ListColumns::Column>& moving() const { return m_moving; }

    QSize sizeHint() const override { return QSize(600, height); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Hit {
        enum class Kind { none, name, heading, edge } kind = Kind::none;
        RcloneKit::ListColumns::Column column = RcloneKit::ListColumns::Column::size;
    };
    Hit hitAt(const QPoint& point) const;
    QList<RcloneKit::ListColumns::Column> shownColumns() const;
    double spaceForColumns() const;
    void store(const RcloneKit::ListColumns& columns);

    AppSettings& m_settings;
    ViewEnv m_env;
    std::function<void(RcloneKit::SortKey)> m_choose;
    RcloneKit::EntrySort m_sort;
    bool m_narrow = false;
    Hit m_pressed;
    QPoint m_pressAt;
    std::optional<RcloneKit::ListColumns::Column> m_moving;
    double m_moveOffset = 0;
    std::optional<double> m_widthAtStart;
    bool m_dragging = false;
};

} // namespace Ferrow
