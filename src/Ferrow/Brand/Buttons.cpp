/*
 * Sizes, colours and paints the caps, icon and text buttons on top of BrandControl, which supplies
 * the on state, the hover progress and the press effect. Each paintEvent turns hover progress into
 * a gradual change of fill or ink. Sizes are built from the same paddings, gaps and fonts that
 * painting uses, so a change to one side needs the same change on the other. Setters that alter a
 * caps button's size call updateGeometry as well as update.
 */
#include "Ferrow/Brand/Buttons.h"

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace Ferrow {

namespace {

QFont capsFont()
{
    return Fonts::tracked(Fonts::Face::latoBold, 13, 1.56);
}

// Clear is the fill's own colour at no opacity, so that a fade in and out keeps its hue.
QColor clearOf(const QColor& c)
{
    return Palette::withOpacity(c, 0);
}

} // namespace

void roundedFill(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    // A plain button at rest has a fill of alpha 0 and ends here.
    if (color.alpha() == 0)
        return;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

CapsButton::CapsButton(const ViewEnv& env, Look look, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_look(std::move(look))
{
    setOn(m_look.enabled);
    setAccessibleName(m_look.title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsButton::setTitle(const QString& title)
{
    // The width kept by sizeHint is checked against the title, so it needs no reset here.
    m_look.title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

void CapsButton::setIcon(const std::optional<QString>& icon)
{
    if (m_look.icon == icon)
        return;
    m_look.icon = icon;
    updateGeometry();
    update();
}

void CapsButton::setEmphasis(bool emphasis)
{
    if (m_look.emphasis == emphasis)
        return;
    // Emphasis changes the height from 36 to 40 and the side padding from 10 to 14, so the layout
    // must ask again.
    m_look.emphasis = emphasis;
    updateGeometry();
    update();
}

void CapsButton::setIconOnly(bool iconOnly)
{
    if (m_look.iconOnly == iconOnly)
        return;
    m_look.iconOnly = iconOnly;
    updateGeometry();
    update();
}

void CapsButton::setEnabledLook(bool enabled)
{
    // The look's flag and the control's on state are set together, as in the constructor, so that
    // they agree.
    m_look.enabled = enabled;
    setOn(enabled);
}

QColor CapsButton::fill(bool emphasis, Tone tone, bool hover, bool on)
{
    // Without emphasis the tone plays no part, and the panel shows only under the pointer. When
    // the button is off, `hover` makes no difference in any branch, so the blend in paintEvent
    // stays still.
    if (!emphasis)
        return on && hover ? Palette::panel2() : clearOf(Palette::panel2());
    if (tone == Tone::green) {
        if (!on)
            return Palette::withOpacity(Palette::done(), 0.5);
        return hover ? Palette::withOpacity(Palette::done(), 0.88) : Palette::done();
    }
    if (!on)
        return Palette::withOpacity(Palette::panel2(), 0.5);
    return hover ? Palette::raised() : Palette::panel2();
}

std::optional<TipText> CapsButton::tipFor(const Look& look, bool on)
{
    if (on) {
        if (!look.help)
            return std::nullopt;
        return TipText{*look.help, look.keys, look.side};
    }
    // An off button gives its reason, or its help if it has none, and in both cases leaves the
    // keys out.
    const std::optional<QString> text = look.whyOff ? look.whyOff : look.help;
    if (!text)
        return std::nullopt;
    return TipText{*text, std::nullopt, look.side};
}

QSize CapsButton::sizeOf(const Look& look)
{
    // Icon-only counts only when there is an icon; otherwise the title still shows, so the button
    // is never blank for want of one. A title 60 wide without an icon gives 88 by 40 with emphasis
    // and 80 by 36 without.
    const bool words = !(look.iconOnly && look.icon);
    const qreal text = words ? BrandText::measure(look.title.toUpper(), capsFont()).width() : 0;
    const qreal icon = look.icon ? Glyph::frame(15).width() + (words ? 8 : 0) : 0;
    const qreal pad = look.emphasis ? 14 : 10;
    return QSize(static_cast<int>(std::ceil(text + icon + 2 * pad)), look.emphasis ? 40 : 36);
}

QSize CapsButton::sizeHint() const
{
    // Layouts ask often, so the title's width is kept; below zero means not yet measured. The face
    // is fixed, which leaves the title as the only thing that can outdate it. The sum that follows
    // must match sizeOf.
    if (m_measuredWidth < 0 || m_measuredTitle != m_look.title) {
        m_measuredTitle = m_look.title;
        m_measuredWidth = BrandText::measure(m_look.title.toUpper(), capsFont()).width();
    }
    const bool words = !(m_look.iconOnly && m_look.icon);
    const qreal text = words ? m_measuredWidth : 0;
    const qreal icon = m_look.icon ? Glyph::frame(15).width() + (words ? 8 : 0) : 0;
    const qreal pad = m_look.emphasis ? 14 : 10;
    return QSize(static_cast<int>(std::ceil(text + icon + 2 * pad)), m_look.emphasis ? 40 : 36);
}

QPainterPath CapsButton::focusShape() const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    return shape;
}

void CapsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isOn();
    applyPress(painter);
    // Both end colours are worked out at every paint and mixed by the hover progress, so the fill
    // fades instead of jumping.
    const QColor rest = fill(m_look.emphasis, m_look.tone, false, on);
    const QColor hover = fill(m_look.emphasis, m_look.tone, true, on);
    roundedFill(painter, QRectF(rect()), 12, Palette::mix(rest, hover, hoverProgress()));

    const QColor ink = Palette::withOpacity(
        m_look.emphasis && m_look.tone == Tone::green ? Palette::onAccent() : Palette::text(),
        on ? 1.0 : 0.45);
    const bool words = !(m_look.iconOnly && m_look.icon);
    const QString title = words ? m_look.title.toUpper() : QString();
    const qreal textWidth = words ? BrandText::measure(title, capsFont()).width() : 0;
    const qreal iconWidth = m_look.icon ? Glyph::frame(15).width() + (words ? 8 : 0) : 0;
    // Icon and title are centred as one block. In a button 120 wide, with a title of 60 and an
    // icon of 12 plus its gap of 8, x starts at 20 and the title at 40.
    qreal x = (width() - textWidth - iconWidth) / 2;
    if (m_look.icon) {
        Glyph::paint(painter, QPointF(x + Glyph::frame(15).width() / 2, height() / 2.0), *m_look.icon, 15,
                     ink);
        x += iconWidth;
    }
    if (words)
        BrandText::draw(painter, QRectF(x, 0, textWidth + 1, height()), title, capsFont(), ink,
                        Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
}

IconButton::IconButton(const ViewEnv& env, Look look, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_look(std::move(look))
{
    setOn(m_look.enabled);
    setAccessibleName(m_look.label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::optional<TipText> IconButton::tip() const
{
    if (!m_look.help)
        return std::nullopt;
    // The help stays when the button is off, but its keys go.
    return TipText{*m_look.help, isOn() ? m_look.keys : std::nullopt, m_look.side};
}

QPainterPath IconButton::focusShape() const
{
    QPainterPath shape;
    // The ring follows the 36-pixel square that paintEvent fills, not the widget's edge: in a
    // widget 44 wide it starts at 4.
    shape.addRoundedRect(QRectF((width() - 36) / 2.0, (height() - 36) / 2.0, 36, 36), 12, 12);
    return shape;
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isOn();
    applyPress(painter);
    const QRectF square((width() - 36) / 2.0, (height() - 36) / 2.0, 36, 36);
    // Hover progress is the fill's opacity, so at 0 roundedFill paints nothing; an off button gets
    // no fill at all.
    if (on)
        roundedFill(painter, square, 12, Palette::withOpacity(Palette::panel2(), hoverProgress()));
    Glyph::paint(painter, square.center(), m_look.symbol, 16,
                 Palette::withOpacity(Palette::text(), on ? 1.0 : 0.45));
}

TextButton::TextButton(const ViewEnv& env, Look look, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_look(std::move(look))
{
    setAccessibleName(m_look.title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont TextButton::font() const
{
    // Measuring and painting both take the face from here, so a bold title is also measured in
    // bold.
    return Fonts::face(m_look.emphasis ? Fonts::Face::latoBold : Fonts::Face::latoRegular, 15);
}

// The focus ring runs just inside the button's edge; the text keeps clear of it.
constexpr int kTextInset = 5;

QSize TextButton::sizeHint() const
{
    const QSizeF text = BrandText::measure(m_look.title, font());
    // A text of 50 by 18 asks for 60 by 30: 5 pixels on each side and 6 above and below, the same
    // insets paintEvent uses.
    return QSize(static_cast<int>(std::ceil(text.width())) + 2 * kTextInset,
                 static_cast<int>(std::ceil(text.height())) + 12);
}

QSize TextButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The width may shrink to 40, or to the hint if that is smaller, and the title is then
    // shortened as its look says; the height does not give way.
    return QSize(std::min(hint.width(), 40), hint.height());
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    // Goes from the look's own colour to the text colour as the pointer rests on the button. Alpha
    // is mixed too, so a translucent colour reaches the text colour's full strength.
    const QColor ink = [&] {
        const qreal t = hoverProgress();
        const QColor a = m_look.color;
        const QColor b = Palette::text();
        return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                                static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                                static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                                static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    }();
    // A button narrower than its two insets would give a negative width, 8 - 10 = -2 for one 8
    // wide, so it is held at 0.
    BrandText::draw(painter, QRectF(kTextInset, 6, std::max(0, width() - 2 * kTextInset), height() - 12),
                    m_look.title, font(), ink, Qt::AlignLeft | Qt::AlignVCenter, 1, m_look.cut);
}

} // namespace Ferrow
