/*
 * Draws the list's heading row and turns the pointer's work on it into a sort choice, a new column
 * width or a new column order. The columns' layout is read from the settings at each use and
 * written back by store(), while the sort order is handed in through setSort() and new choices go
 * out through m_choose. Painting and hit testing share headingRect(), edgeRect() and nameRect(),
 * so what is drawn is what answers. A gesture runs from press through move to release: the press
 * only notes what was hit, a move may turn it into a drag, and the release ends the drag or counts
 * as a click.
 */
#include "Ferrow/BrowserViews/ColumnHeader.h"

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Settings/AppSettings.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace Ferrow {

using namespace RcloneKit;

namespace {

constexpr qreal kTitle = 11;
constexpr qreal kTracking = 1.2;

QFont titleFont()
{
    return Fonts::tracked(Fonts::Face::latoBold, kTitle, kTracking);
}

SortKey keyOf(ListColumns::Column column)
{
    return column == ListColumns::Column::size ? SortKey::size : SortKey::modified;
}

QString titleOf(ListColumns::Column column)
{
    return column == ListColumns::Column::size ? QStringLiteral("SIZE") : QStringLiteral("MODIFIED");
}

} // namespace

ColumnHeader::ColumnHeader(AppSettings& settings, const ViewEnv& env, std::function<void(SortKey)> choose,
                           QWidget* parent)
    : QWidget(parent), m_settings(settings), m_env(env), m_choose(std::move(choose))
{
    setFixedHeight(height);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Columns"));
    // The columns can also be changed from elsewhere through the same settings, and the header
    // must then be drawn again.
    connect(&settings, &AppSettings::changed, this, [this](const QString& key) {
        if (key == u"columns")
            update();
    });
}

// Changes only what is drawn; it does not call m_choose, so the owner can answer a choice with it
// without starting another.
void ColumnHeader::setSort(const EntrySort& sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    update();
}

void ColumnHeader::setNarrow(bool narrow)
{
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    update();
}

ListColumns ColumnHeader::columns() const
{
    // Stored text that does not parse gives the default columns.
    return ListColumns::fromJson(m_settings.columns()).value_or(ListColumns());
}

void ColumnHeader::store(const ListColumns& columns)
{
    m_settings.setColumns(columns.toJson());
    update();
}

QList<ListColumns::Column> ColumnHeader::shownColumns() const
{
    // A narrow header shows the size alone, whatever order is stored. The stored order is not
    // touched and comes back with the width.
    return m_narrow ? QList<ListColumns::Column>{ListColumns::Column::size} : columns().order();
}

double ColumnHeader::spaceForColumns() const
{
    return width() - 2.0 * padding - ListColumns::nameMinimum;
}

// Lays the columns from the right edge leftwards, last one first, until it reaches the one asked
// for. If the width were 400, the padding 10 and the gap 8, with modified at 120 before size at
// 80, then size would start at 390 - 80 = 310 and modified at 302 - 120 = 182.
QRect ColumnHeader::headingRect(ListColumns::Column column) const
{
    const ListColumns shown = columns();
    int right = width() - padding;
    const QList<ListColumns::Column> order = shownColumns();
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        const int w = m_narrow ? narrowWidth : int(std::round(shown.width(*it)));
        const QRect rect(right - w, 0, w, height);
        // Only the moving column follows the pointer. The others keep their places until the
        // release stores a new order.
        if (*it == column)
            return m_moving == column ? rect.translated(int(std::round(m_moveOffset)), 0) : rect;
        right -= w + int(ListColumns::gap);
    }
    // A column that is not shown gets an invalid rectangle, which edgeRect() checks for and which
    // contains no point.
    return {};
}

QRect ColumnHeader::edgeRect(ListColumns::Column column) const
{
    const QRect heading = headingRect(column);
    if (!heading.isValid())
        return {};
    // headingRect() has already added the drag's offset, so it is taken off again: the divider
    // stays where the column started.
    const int shift = m_moving == column ? int(std::round(m_moveOffset)) : 0;
    return QRect(heading.left() - shift - int(ListColumns::gap), 0, int(ListColumns::gap), height);
}

QRect ColumnHeader::nameRect() const
{
    const QFont font = titleFont();
    const int title = QFontMetrics(font).horizontalAdvance(QStringLiteral("NAME"));
    // Only as wide as the word and its chevron, so the empty space beside NAME does not sort. The
    // 5 is the same space that paintEvent() leaves before the chevron.
    return QRect(padding, 0,
                 title + (m_sort.key == SortKey::name ? 5 + int(Glyph::frame(kTitle).width()) : 0), height);
}

ColumnHeader::Hit ColumnHeader::hitAt(const QPoint& point) const
{
    for (const ListColumns::Column column : shownColumns()) {
        // Edges answer only in the wide form, as the narrow column has a fixed width.
        if (!m_narrow && edgeRect(column).contains(point))
            return {Hit::Kind::edge, column};
        if (headingRect(column).contains(point))
            return {Hit::Kind::heading, column};
    }
    if (nameRect().contains(point))
        return {Hit::Kind::name, ListColumns::Column::size};
    return {};
}

void ColumnHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = titleFont();
    const auto title = [&](const QRect& rect, const QString& text, bool sorts, Qt::Alignment align) {
        const QColor color = sorts ? Palette::text() : Palette::textTertiary();
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const qreal chevron = sorts ? 5 + Glyph::frame(kTitle).width() : 0;
        // QRect::right() is one less than left plus width, hence the + 1: a heading from 310 with
        // width 80 ends at 390, not 389. The chevron counts in the width, so a right-aligned title
        // moves left to make room for it.
        const qreal left = align & Qt::AlignRight ? rect.right() + 1 - textWidth - chevron : rect.left();
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(left, rect.top(), textWidth + 1, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        if (sorts)
            Glyph::paint(painter,
                         QPointF(left + textWidth + 5 + Glyph::frame(kTitle).width() / 2, rect.center().y()),
                         m_sort.ascending ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                         kTitle, color);
    };
    title(nameRect(), QStringLiteral("NAME"), m_sort.key == SortKey::name, Qt::AlignLeft);
    QList<ListColumns::Column> order = shownColumns();
    // The column being moved is drawn last, over its neighbour.
    std::stable_partition(order.begin(), order.end(), [&](ListColumns::Column c) { return m_moving != c; });
    for (const ListColumns::Column column : order) {
        if (!m_narrow) {
            const QRect edge = edgeRect(column);
            painter.fillRect(QRectF(edge.center().x(), edge.center().y() - 7, 1, 14), Palette::divider());
        }
        const QRect heading = headingRect(column);
        if (m_moving == column) {
            QPainterPath back;
            back.addRoundedRect(QRectF(heading), 6, 6);
            painter.fillPath(back, Palette::panel2());
        }
        title(heading, titleOf(column), m_sort.key == keyOf(column),
              column == ListColumns::Column::size ? Qt::AlignRight : Qt::AlignLeft);
    }
}

void ColumnHeader::mousePressEvent(QMouseEvent* event)
{
    if (m_env.isSnapshot || event->button() != Qt::LeftButton)
        return;
    // Nothing happens yet. Whether this is a click or a drag is known only at a later move or the
    // release.
    m_pressed = hitAt(event->position().toPoint());
    m_pressAt = event->position().toPoint();
    m_dragging = false;
}

void ColumnHeader::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Moves without a button arrive because mouse tracking is on; they only set the cursor.
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(hitAt(at).kind == Hit::Kind::edge ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    const int dx = at.x() - m_pressAt.x();
    // A width drag starts after 1 pixel, a column move after 8, so a slightly shaky click on a
    // heading still sorts. Once m_dragging is set the distance no longer matters, and the pointer
    // can go back to where it started.
    if (m_pressed.kind == Hit::Kind::edge && (m_dragging || std::abs(dx) >= 1)) {
        m_dragging = true;
        ListColumns next = columns();
        // Each step stores a width, but dx is always counted from the press, so it must be applied
        // to the width at the start. From 100, a dx of -10 and then -20 gives 110 and then 120;
        // added to the current width it would give 130.
        if (!m_widthAtStart)
            m_widthAtStart = next.width(m_pressed.column);
        // The edge is the column's left side: to the left widens it.
        next.resize(m_pressed.column, *m_widthAtStart - dx, spaceForColumns());
        store(next);
    } else if (m_pressed.kind == Hit::Kind::heading && (m_dragging || std::abs(dx) >= 8)) {
        m_dragging = true;
        m_moving = m_pressed.column;
        m_moveOffset = dx;
        update();
    }
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press is copied and cleared first, so each way out below leaves no old press for the
    // next gesture.
    const Hit pressed = m_pressed;
    m_pressed = {};
    m_widthAtStart.reset();
    if (m_moving) {
        ListColumns next = columns();
        // The order is stored once, here, from the final offset. The return keeps the end of a
        // move from counting as a click that sorts.
        next.move(*m_moving, next.landing(*m_moving, m_moveOffset));
        m_moving.reset();
        m_moveOffset = 0;
        m_dragging = false;
        store(next);
        return;
    }
    // The width was stored at each step of the drag, so only the flag is left to clear, and no
    // sort is chosen.
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    // A click counts by where it was pressed. An edge pressed without a drag does nothing.
    if (pressed.kind == Hit::Kind::name)
        m_choose(SortKey::name);
    else if (pressed.kind == Hit::Kind::heading)
        m_choose(keyOf(pressed.column));
}

void ColumnHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_env.isSnapshot)
        return;
    const Hit hit = hitAt(event->position().toPoint());
    // Puts the column back to its default width. m_pressed was cleared by the first click's
    // release, so the release that follows does nothing.
    if (hit.kind == Hit::Kind::edge) {
        ListColumns next = columns();
        next.reset(hit.column);
        store(next);
        return;
    }
    // Qt sends this event in place of the second press. Passing it on lets two quick clicks count
    // as two, so the second release chooses the sort again.
    mousePressEvent(event);
}

bool ColumnHeader::event(QEvent* event)
{
    // The tip depends on the place under the pointer, so it is worked out here instead of being
    // one fixed text for the widget. Where nothing is hit, a tip still on show is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit hit = hitAt(help->pos());
        QString text;
        if (hit.kind == Hit::Kind::name)
            text = QStringLiteral("Put the list in order of name. Click again to reverse it.");
        else if (hit.kind == Hit::Kind::edge)
            text = QStringLiteral("Drag to change the width. Double-click to put it back.");
        else if (hit.kind == Hit::Kind::heading)
            text = hit.column == ListColumns::Column::size
                       ? QStringLiteral(
                             "Put the biggest first. Click again to reverse it. Drag to move the column.")
                       : QStringLiteral(
                             "Put the newest first. Click again to reverse it. Drag to move the column.");
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace Ferrow
