#include "Ferrow/Snapshots/PinMenuPicture.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace Ferrow::Snapshot {

namespace {

constexpr qreal margin = 48;
constexpr qreal gap = 2;
constexpr qreal panelWidth = 220;
constexpr qreal inset = 6;
constexpr qreal rowHeight = 28;
constexpr qreal separatorHeight = 9;
constexpr qreal titleGap = 12;
// The choices panel starts level with the open item of the menu beside it.
constexpr qreal choicesDrop = 118;

QFont rowFont()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

QFont titleFont()
{
    return Fonts::face(Fonts::Face::latoBold, 15);
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

} // namespace

PinMenuPicture::PinMenuPicture(TuneModel::PinMenu menu, QString remote, QWidget* parent)
    : QWidget(parent), m_menu(std::move(menu)), m_remote(std::move(remote))
{
    setObjectName(QStringLiteral("pinMenuPicture"));
}

QStringList PinMenuPicture::remoteItems()
{
    return {QStringLiteral("Rename Remote…"),
            QStringLiteral("Edit Remote…"),
            QStringLiteral("Sign In Again"),
            QStringLiteral("Files at once"),
            QString(),
            QStringLiteral("Remove Remote…")};
}

QStringList PinMenuPicture::choiceItems() const
{
    QStringList items{QStringLiteral("Automatic (%1)").arg(m_menu.automatic)};
    for (int choice : m_menu.choices)
        items.append(QString::number(choice));
    return items;
}

std::optional<QString> PinMenuPicture::ticked() const
{
    if (!m_menu.pinned)
        return choiceItems().constFirst();
    return QString::number(*m_menu.pinned);
}

qreal PinMenuPicture::panelHeight(const QStringList& items)
{
    qreal height = 2 * inset;
    for (const QString& item : items)
        height += item.isEmpty() ? separatorHeight : rowHeight;
    return height;
}

qreal PinMenuPicture::titleHeight() const
{
    return BrandText::measure(m_remote, titleFont()).height();
}

QSize PinMenuPicture::sizeHint() const
{
    const qreal left = titleHeight() + titleGap + panelHeight(remoteItems());
    const qreal right = choicesDrop + panelHeight(choiceItems());
    return QSizeF(2 * margin + 2 * panelWidth + gap, 2 * margin + std::max(left, right)).toSize();
}

void PinMenuPicture::drawPanel(QPainter& painter, QPointF at, const QStringList& items,
                               const std::optional<QString>& open, const std::optional<QString>& tick) const
{
    fillRounded(painter, QRectF(at, QSizeF(panelWidth, panelHeight(items))), 16, Palette::raised());
    qreal y = at.y() + inset;
    const qreal left = at.x() + inset;
    const qreal width = panelWidth - 2 * inset;
    const QFont font = rowFont();
    for (const QString& item : items) {
        if (item.isEmpty()) {
            painter.fillRect(QRectF(at.x(), y + 4, panelWidth, 1), Palette::divider());
            y += separatorHeight;
            continue;
        }
        const bool isOpen = open && item == *open;
        const QRectF row(left, y, width, rowHeight);
        if (isOpen)
            fillRounded(painter, row, 4, Palette::accent());
        const QColor ink = isOpen ? Palette::onAccent() : Palette::text();
        const QRectF inner = row.adjusted(8, 0, -8, 0);
        if (tick && item == *tick)
            BrandText::draw(painter, QRectF(inner.left(), row.top(), 14, rowHeight), QStringLiteral("✓"),
                            font, ink);
        qreal textRight = inner.right();
        if (isOpen) {
            BrandText::draw(painter, QRectF(inner.right() - 14, row.top(), 14, rowHeight),
                            QStringLiteral("›"), font, ink, Qt::AlignRight | Qt::AlignVCenter);
            textRight -= 14 + 24;
        }
        BrandText::draw(painter,
                        QRectF(inner.left() + 22, row.top(), textRight - inner.left() - 22, rowHeight), item,
                        font, ink, Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
        y += rowHeight;
    }
}

void PinMenuPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal title = titleHeight();
    BrandText::draw(painter, QRectF(margin, margin, panelWidth, title), m_remote, titleFont(),
                    Palette::text(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
    drawPanel(painter, QPointF(margin, margin + title + titleGap), remoteItems(),
              QStringLiteral("Files at once"), std::nullopt);
    drawPanel(painter, QPointF(margin + panelWidth + gap, margin + choicesDrop), choiceItems(), std::nullopt,
              ticked());
}

} // namespace Ferrow::Snapshot
