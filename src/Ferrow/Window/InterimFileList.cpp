#include "Ferrow/Window/InterimFileList.h"

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace RcloneKit;

namespace Ferrow {

namespace {

constexpr int idRole = Qt::UserRole + 1;

class PaddedRows final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem inset = option;
        initStyleOption(&inset, index);
        // The band spans the row; only the text moves in.
        const QString text = inset.text;
        inset.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &inset, painter, view);
        const QRect room = option.rect.adjusted(18, 0, -18, 0);
        painter->save();
        painter->setFont(inset.font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QString shown = QFontMetrics(inset.font).elidedText(text, Qt::ElideMiddle, room.width());
        painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shown);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return QSize(size.width() + 36, std::max(size.height() + 10, 30));
    }
};

} // namespace

void padRows(QListWidget& list)
{
    list.setItemDelegate(new PaddedRows(&list));
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setTextElideMode(Qt::ElideMiddle);
}

InterimFileList::InterimFileList(const ViewEnv&, BrowserModel& browser, std::function<void()> onActivate,
                                 QWidget* parent)
    : QWidget(parent), m_browser(browser), m_onActivate(std::move(onActivate))
{
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("fileList"));
    m_list->setAccessibleName(browser.side() == BrowserModel::Side::remote ? QStringLiteral("Remote files")
                                                                           : QStringLiteral("Local files"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFont(Fonts::face(Fonts::Face::latoRegular, 15));
    QPalette p = m_list->palette();
    p.setColor(QPalette::Base, Palette::void_());
    p.setColor(QPalette::AlternateBase, Palette::panel());
    p.setColor(QPalette::Text, Palette::text());
    p.setColor(QPalette::Highlight, Palette::panel2());
    p.setColor(QPalette::HighlightedText, Palette::text());
    m_list->setPalette(p);
    m_list->setAlternatingRowColors(true);
    padRows(*m_list);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_list);

    connect(&browser, &BrowserModel::rowsChanged, this, &InterimFileList::fill);
    connect(&browser, &BrowserModel::changed, this, &InterimFileList::fill);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_filling)
            return;
        QSet<QString> ids;
        for (QListWidgetItem* item : m_list->selectedItems())
            if (const QString id = item->data(idRole).toString(); !id.isEmpty())
                ids.insert(id);
        m_browser.choose(ids);
    });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QString id = item->data(idRole).toString();
        if (id.isEmpty())
            return;
        m_browser.choose({id});
        m_browser.openSelection();
    });
    fill();
}

bool InterimFileList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)
        if (m_onActivate)
            m_onActivate();
    return QWidget::eventFilter(watched, event);
}

void InterimFileList::fill()
{
    QStringList wanted;
    const auto& rows = m_browser.rows();
    QString note;
    switch (m_browser.phase().kind) {
    case BrowserModel::Phase::Kind::failed:
        note = m_browser.phase().text;
        break;
    case BrowserModel::Phase::Kind::loading:
        note = QStringLiteral("Loading…");
        break;
    case BrowserModel::Phase::Kind::idle:
    case BrowserModel::Phase::Kind::loaded:
        break;
    }
    if (note.isEmpty())
        for (const auto& row : rows)
            wanted.append(row.id);
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->item(i)->data(idRole).toString());
    m_filling = true;
    if (shown != wanted || (!note.isEmpty() && (m_list->count() != 1 || m_list->item(0)->text() != note))) {
        m_list->clear();
        if (!note.isEmpty()) {
            auto* item = new QListWidgetItem(note, m_list);
            item->setFlags(Qt::ItemIsEnabled);
        }
        QFont bold = Fonts::face(Fonts::Face::latoBold, 15);
        for (const auto& row : note.isEmpty() ? rows : QList<RemoteEntry>()) {
            auto* item = new QListWidgetItem(row.name(), m_list);
            item->setData(idRole, row.id);
            if (row.isDir)
                item->setFont(bold);
        }
    }
    showSelection();
    m_filling = false;
}

void InterimFileList::showSelection()
{
    const QSet<QString>& chosen = m_browser.selection().ids;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const bool want = chosen.contains(item->data(idRole).toString());
        if (item->isSelected() != want)
            item->setSelected(want);
    }
}

} // namespace Ferrow
