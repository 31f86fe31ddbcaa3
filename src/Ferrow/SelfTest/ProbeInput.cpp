#include "Ferrow/SelfTest/ProbeInput.h"

#include "Ferrow/BrowserViews/FinderTable.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>

namespace Ferrow::ProbeInput {

namespace {

bool headedByName(const QAbstractItemView& table)
{
    const QAbstractItemModel* model = table.model();
    if (!model)
        return false;
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal).toString() == u"Name")
            return true;
    return false;
}

void mouse(QWidget& target, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), Qt::LeftButton, buttons, modifiers);
    QCoreApplication::sendEvent(&target, &event);
}

} // namespace

QList<FinderTable*> tables(QWidget& window)
{
    QList<FinderTable*> found;
    for (FinderTable* table : window.findChildren<FinderTable*>())
        if (table->isVisibleTo(&window) && headedByName(*table))
            found.append(table);
    std::stable_sort(found.begin(), found.end(), [&window](const FinderTable* a, const FinderTable* b) {
        return a->mapTo(&window, QPoint()).x() < b->mapTo(&window, QPoint()).x();
    });
    return found;
}

void click(QAbstractItemView& table, int row, int count, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = table.model() ? table.model()->index(row, 0) : QModelIndex();
    const QRect rect = table.visualRect(index);
    const QPoint at(rect.left() + 40, rect.center().y());
    QWidget& viewport = *table.viewport();
    for (int press = 1; press <= count; ++press) {
        mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        if (press % 2 == 0)
            mouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, modifiers);
        mouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
}

void clickHeader(QHeaderView& header, int logical)
{
    const int middle = header.sectionViewportPosition(logical) + header.sectionSize(logical) / 2;
    const QPoint at = header.orientation() == Qt::Horizontal ? QPoint(middle, header.viewport()->height() / 2)
                                                             : QPoint(header.viewport()->width() / 2, middle);
    mouse(*header.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
    mouse(*header.viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::NoModifier);
}

void key(QWidget& window, int key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    // The press may have moved the focus; the release goes where the press went, as a typed one does.
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

Drop drop(QAbstractItemView& list, const QPoint& point, const QUrl& file)
{
    QMimeData mime;
    mime.setUrls({file});
    QWidget& viewport = *list.viewport();
    const Qt::DropActions offered = Qt::CopyAction;
    Drop answer;
    QDragEnterEvent enter(point, offered, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &enter);
    answer.entered = enter.isAccepted();
    QDragMoveEvent move(point, offered, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&viewport, &leave);
        return answer;
    }
    QDropEvent dropped(QPointF(point), offered, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &dropped);
    answer.taken = dropped.isAccepted();
    return answer;
}

} // namespace Ferrow::ProbeInput
