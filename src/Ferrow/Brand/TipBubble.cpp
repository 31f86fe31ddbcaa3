/*
 * Sizes, positions and paints a tip's bubble, with an optional badge for its keys beside the text.
 * measure() and paint() both go through layOut(), so the size a caller reserves matches what is
 * drawn. place() works from plain sizes alone and returns the bubble's corner together with the
 * point within it that faces the control.
 */
#include "Ferrow/Brand/TipBubble.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace Ferrow::TipBubble {

namespace {

constexpr qreal kPadX = 14;
constexpr qreal kPadY = 10;
constexpr qreal kGap = 12;

QFont textFont()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}
QFont keysFont()
{
    return Fonts::figures(13, QFont::DemiBold);
}

QSizeF badgeSize(const QString& keys)
{
    const QSizeF text = BrandText::measure(keys, keysFont());
    // Room for 8 at each side and 2 above and below; paint() takes the same amounts off again to
    // place the text.
    return QSizeF(text.width() + 16, text.height() + 4);
}

struct Layout {
    qreal textWidth = 0;
    QSizeF text;
    QSizeF badge;
    QSizeF row;
};

Layout layOut(const TipText& tip)
{
    Layout l;
    const QString text = NameWrap::breakable(tip.text);
    if (tip.keys)
        l.badge = badgeSize(*tip.keys);
    // The badge and its gap come out of the row's width, so the text wraps earlier beside a badge:
    // a badge 40 wide takes 52.
    const qreal extra = tip.keys ? kGap + l.badge.width() : 0;
    const qreal ideal = BrandText::measure(text, textFont()).width();
    const qreal rowWidth = std::min(kMaxWidth, ideal + extra);
    // Kept at 1 or more, so that a badge filling the whole row still leaves a positive width to
    // wrap in.
    l.textWidth = std::max<qreal>(1, rowWidth - extra);
    l.text = BrandText::measure(text, textFont(), l.textWidth, 1000);
    l.row = QSizeF(rowWidth, std::max(l.text.height(), l.badge.height()));
    return l;
}

} // namespace

QSizeF measure(const TipText& tip)
{
    const Layout l = layOut(tip);
    return QSizeF(std::ceil(l.row.width() + 2 * kPadX), std::ceil(l.row.height() + 2 * kPadY));
}

Placement place(QSizeF bubble, QSizeF layer, QRectF c, TipSide side)
{
    const qreal sw = bubble.width();
    const qreal sh = bubble.height();
    const qreal W = layer.width();
    const qreal H = layer.height();
    qreal x0 = c.center().x() - sw / 2;
    qreal px = c.center().x();
    // Beside a control much wider than the bubble, centring would put the tip far from the
    // control's start, so the left edges line up instead. A bubble of 100 is centred on a control
    // of 150 but aligned with one of 200, pointing 50 in from its left.
    if (c.width() > 1.5 * sw) {
        x0 = c.left();
        px = c.left() + sw / 2;
    }
    // The left margin is applied last on both sides, so a layer too narrow for the bubble lets it
    // run over on the right.
    const qreal x = std::min(std::max(kMargin, W - sw - kMargin), std::max(x0, kMargin));
    const qreal below = c.bottom() + kMargin;
    const qreal above = c.top() - kMargin - sh;
    qreal y = side == TipSide::below ? below : above;
    // Changes sides only when the other side has room; if neither does, the side asked for stays.
    if (side == TipSide::below && below + sh > H - kMargin && above >= kMargin)
        y = above;
    if (side == TipSide::above && above < kMargin && below + sh <= H - kMargin)
        y = below;
    // The anchor is a share of the bubble's size: 20 into a bubble of 100 gives 0.2. Vertically it
    // is 0, the top edge, when the control's centre is above the bubble's top, and otherwise 1.
    const qreal ax = sw > 0 ? std::clamp((px - x) / sw, 0.0, 1.0) : 0.5;
    const qreal ay = c.center().y() < y ? 0 : 1;
    return {QPointF(x, y), QPointF(ax, ay)};
}

// Draws with the bubble's corner at the painter's origin, so the caller moves the painter first.
// The shadow reaches beyond measure(): 4 at the sides and 6 below.
void paint(QPainter& painter, const TipText& tip)
{
    const Layout l = layOut(tip);
    const QSizeF size = measure(tip);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), size);
    // A soft shadow: black at 0.4 spread over 8 px, 2 px down.
    for (int i = 8; i >= 1; --i) {
        QPainterPath shade;
        shade.addRoundedRect(box.translated(0, 2).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 8 + i / 2.0,
                             8 + i / 2.0);
        // The shapes overlap, so the dark builds up towards the box: the widest adds an alpha of
        // 2, the narrowest 22.
        painter.fillPath(shade, QColor(0, 0, 0, static_cast<int>(0.4 * 255 / 8 * (9 - i) / 4.5)));
    }
    QPainterPath shape;
    // Half a point inwards keeps the 1-wide outline within the box.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, Palette::inset());
    painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.3), 1));
    painter.drawPath(shape);

    const QRectF textRect(kPadX, kPadY, l.textWidth, l.text.height());
    // The text needs the same break marks and line limit as in layOut(), or its lines could differ
    // from the height measured.
    BrandText::draw(painter, textRect, NameWrap::breakable(tip.text), textFont(), Palette::text(),
                    Qt::AlignLeft | Qt::AlignTop, 1000, Cut::none);
    if (tip.keys) {
        // On the first line's baseline: the badge's text baseline meets the tip's.
        const QFontMetricsF text(textFont());
        const QFontMetricsF keys(keysFont());
        const qreal baseline = kPadY + text.ascent();
        const QRectF badge(kPadX + l.textWidth + kGap, baseline - keys.ascent() - 2, l.badge.width(),
                           l.badge.height());
        QPainterPath pill;
        pill.addRoundedRect(badge, 6, 6);
        painter.fillPath(pill, Palette::panel2());
        BrandText::draw(painter, badge.adjusted(8, 2, -8, -2), *tip.keys, keysFont(),
                        Palette::textSecondary(), Qt::AlignLeft | Qt::AlignTop, 1, Cut::none);
    }
    painter.restore();
}

} // namespace Ferrow::TipBubble
