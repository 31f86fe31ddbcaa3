#include "Ferrow/BrowserViews/FinderCells.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderText.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace Ferrow {

namespace {

// Enough for several screens of rows; past it the cache starts again.
constexpr qsizetype kKeptCuts = 600;
constexpr int kIcon = 16;
constexpr int kGap = 6;
constexpr int kPadding = 4;

QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
    return font;
}

} // namespace

FinderCells::FinderCells(QObject* parent) : QStyledItemDelegate(parent) {}

int FinderCells::rowHeight()
{
    static const int height =
        int(std::ceil(QFontMetricsF(QApplication::font()).height() + QFontMetricsF(smallFont()).height())) +
        6;
    return height;
}

int FinderCells::nameWidth(int characters)
{
    // File names run to capitals, digits and separators, wider than the font's average letter, and a
    // name cut in the middle gives up a letter's room either side of its "…": a digit stands for each
    // letter, and the "…" with the letter it costs comes on top.
    static const QFontMetricsF metrics(QApplication::font());
    static const qreal character = std::max(metrics.averageCharWidth(), metrics.horizontalAdvance(u'0'));
    static const qreal cut = metrics.horizontalAdvance(QChar(0x2026)) + character;
    return 2 * kPadding + kIcon + kGap + int(std::ceil(characters * character + cut));
}

QSize FinderCells::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(60, rowHeight());
}

QString FinderCells::cut(const QString& id, const QString& name, const QFont& font, int width) const
{
    const QString key = id + QChar(0) + QString::number(width);
    const auto found = m_cuts.constFind(key);
    if (found != m_cuts.cend())
        return *found;
    if (m_cuts.size() >= kKeptCuts)
        m_cuts.clear();
    // A point short of the cell: a name of wide glyphs from a fallback face, measured here and drawn at
    // two pixels a point, can come out a fraction wider than it measured.
    const QString shown = QFontMetricsF(font).elidedText(name, Qt::ElideMiddle, width - 1);
    m_cuts.insert(key, shown);
    return shown;
}

void FinderCells::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's band and the chosen colour come from the table; the cell paints its content over them.
    const QRect inner = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    if (index.column() == FileListModel::nameColumn) {
        paintName(*painter, option, index);
        return;
    }
    const QFont font = QApplication::font();
    QString text = index.data(Qt::DisplayRole).toString();
    if (index.column() == FileListModel::modifiedColumn) {
        const QVariant when = index.data(FileListModel::ModifiedRole);
        text = FinderText::date(when.isValid() ? std::optional<QDateTime>(when.toDateTime()) : std::nullopt,
                                FinderText::dateLength(inner.width()));
    }
    const Qt::Alignment align = index.column() == FileListModel::sizeColumn
                                    ? Qt::AlignRight | Qt::AlignVCenter
                                    : Qt::AlignLeft | Qt::AlignVCenter;
    BrandText::draw(*painter, inner, text, font, Palette::textSecondary(), align, 1, Cut::end);
}

void FinderCells::paintName(QPainter& painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const QRect rect = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QRect iconRect(rect.left(), rect.center().y() - kIcon / 2 + 1, kIcon, kIcon);
    icon.paint(&painter, iconRect);
    int right = rect.right();
    if (index.data(FileListModel::ListingRole).toBool()) {
        // A small turning arc after the name's room.
        const QRectF spin(rect.right() - 13, rect.center().y() - 6, 12, 12);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::textSecondary(), 1.5));
        painter.drawArc(spin, -m_phase * 30 * 16, 270 * 16);
        painter.restore();
        right -= 13 + kGap;
    }
    const QRect textRect(iconRect.right() + 1 + kGap, rect.top(),
                         std::max(0, right - iconRect.right() - kGap), rect.height());
    const QFont font = QApplication::font();
    const QString id = index.data(FileListModel::IdRole).toString();
    const QString name = index.data(Qt::DisplayRole).toString();
    const QVariant middle = index.data(FileListModel::MiddleRole);
    const QFontMetricsF metrics(font);
    const bool fits = BrandText::advance(name, font) <= textRect.width() + 0.5;
    const QColor color = Palette::text();
    if (fits || !middle.isValid()) {
        BrandText::draw(painter, textRect, fits ? name : cut(id, name, font, textRect.width()), font, color,
                        Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
        return;
    }
    const QFont small = smallFont();
    const qreal total = metrics.height() + QFontMetricsF(small).height();
    const qreal top = textRect.top() + (textRect.height() - total) / 2;
    const QRectF nameLine(textRect.left(), top, textRect.width(), metrics.height());
    const QRectF middleLine(textRect.left(), top + metrics.height(), textRect.width(),
                            QFontMetricsF(small).height());
    BrandText::draw(painter, nameLine, cut(id, name, font, textRect.width()), font, color,
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
    BrandText::draw(painter, middleLine, middle.toString(), small, Palette::textSecondary(),
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
}

} // namespace Ferrow
