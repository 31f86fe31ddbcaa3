#include "Ferrow/Window/FocusOrder.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace Ferrow::FocusOrder {

namespace {

void fromLayout(QLayout& layout, QList<QWidget*>& out)
{
    QList<QLayoutItem*> items;
    for (int i = 0; i < layout.count(); ++i)
        items.append(layout.itemAt(i));
    if (auto* grid = qobject_cast<QGridLayout*>(&layout)) {
        // A grid keeps its items in the order they were added: read it row by row.
        QList<std::pair<std::pair<int, int>, QLayoutItem*>> placed;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            placed.append({{row, column}, grid->itemAt(i)});
        }
        std::stable_sort(placed.begin(), placed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        items.clear();
        for (const auto& item : placed)
            items.append(item.second);
    } else if (auto* box = qobject_cast<QBoxLayout*>(&layout)) {
        if (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)
            std::reverse(items.begin(), items.end());
    }
    for (QLayoutItem* item : items) {
        if (QWidget* widget = item->widget())
            out.append(widget);
        else if (QLayout* inner = item->layout())
            fromLayout(*inner, out);
    }
}

// A widget's children in reading order.
QList<QWidget*> children(QWidget& parent)
{
    QList<QWidget*> ordered;
    if (QLayout* layout = parent.layout())
        fromLayout(*layout, ordered);
    QList<QWidget*> loose;
    for (QObject* child : parent.children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !ordered.contains(widget))
            loose.append(widget);
    std::stable_sort(loose.begin(), loose.end(), [](const QWidget* a, const QWidget* b) {
        const QPoint p = a->pos();
        const QPoint q = b->pos();
        return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x();
    });
    // A layout may hold a widget of another parent; only this one's own children are walked here.
    ordered.removeIf([&parent](const QWidget* widget) { return widget->parentWidget() != &parent; });
    return ordered + loose;
}

void walk(QWidget& root, QWidget& widget, QList<QWidget*>& out)
{
    for (QWidget* child : children(widget)) {
        if (child->isWindow() || !child->isVisibleTo(&root) || !child->isEnabled())
            continue;
        // A scrolling column is a place for controls, not one itself.
        const bool column = qobject_cast<QScrollArea*>(child) != nullptr;
        if (!column && (child->focusPolicy() & Qt::TabFocus) && !child->focusProxy()) {
            out.append(child);
            continue;
        }
        walk(root, *child, out);
    }
}

} // namespace

QList<QWidget*> reading(QWidget& root)
{
    QList<QWidget*> out;
    walk(root, root, out);
    return out;
}

bool step(QWidget& root, bool next)
{
    const QList<QWidget*> controls = reading(root);
    if (controls.isEmpty())
        return false;
    // The window's own focus child: it holds the focus also while another window is in front.
    const QWidget* holder = root.window()->focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < controls.size() && holder; ++i)
        if (controls.at(i) == holder || controls.at(i)->isAncestorOf(holder)) {
            at = i;
            break;
        }
    const qsizetype n = controls.size();
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    QWidget* target = controls.at(to);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget* up = target->parentWidget(); up && up != &root; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            area->ensureWidgetVisible(target);
    return true;
}

} // namespace Ferrow::FocusOrder
