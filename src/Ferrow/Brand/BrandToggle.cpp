/*
 * Draws a switch row and flips its value when activated. The value changes at once, while the knob
 * follows through a tween between 0 and 1. Painting reads that tween once for both colours and
 * again for the knob's place, so they move together. Only activated emits signals; setValue
 * changes the switch silently.
 */
#include "Ferrow/Brand/BrandToggle.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Motion.h"
#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace Ferrow {

namespace {

// The focus ring runs just inside the row's edge; the track starts clear of it.
constexpr qreal kTrackLeft = 5;

QFont labelFont()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

// Mixes channel by channel: t of 0 gives `a`, 1 gives `b`. Alpha is left out, so the result is
// opaque.
QColor between(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

BrandToggle::BrandToggle(const ViewEnv& env, Look look, bool isOn, QWidget* parent)
    : BrandControl(env, 0.99, parent), m_look(std::move(look)), m_value(isOn),
      m_knob(*this, env, isOn ? 1 : 0, Motion::pressMs)
{
    setAccessibleName(m_look.label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BrandToggle::setValue(bool on)
{
    // An unchanged value leaves a running slide alone.
    if (m_value == on)
        return;
    m_value = on;
    m_knob.setTarget(on ? 1 : 0);
    update();
}

void BrandToggle::activated()
{
    // The value flips before the signals go out, so a slot that reads value() sees the new one. As
    // setValue emits nothing, a slot may call it without starting a loop.
    setValue(!m_value);
    emit toggled(m_value);
    emit clicked();
}

std::optional<TipText> BrandToggle::tip() const
{
    // isOn tells whether the switch can be flipped, m_value which way it stands. A blocked switch
    // without a reason falls through to its help.
    if (!isOn() && m_look.whyOff)
        return TipText{*m_look.whyOff, std::nullopt, TipSide::below};
    if (!m_look.help)
        return std::nullopt;
    return TipText{*m_look.help, std::nullopt, TipSide::below};
}

QAccessible::State BrandToggle::accessibleState() const
{
    QAccessible::State s = BrandControl::accessibleState();
    s.checkable = true;
    s.checked = m_value;
    return s;
}

QSize BrandToggle::sizeHint() const
{
    const qreal icon = m_look.icon ? Glyph::frame(15).width() + 12 : 0;
    const qreal text = BrandText::measure(m_look.label, labelFont()).width();
    // Room after the label for the focus ring that goes round the row, and before the track.
    constexpr qreal ringRoom = 8;
    // The label starts at 5 + 44 + 12 = 61, so a label 100 wide without an icon asks for 169
    // pixels. paintEvent steps through the same numbers; change them together.
    return QSize(static_cast<int>(std::ceil(kTrackLeft + 44 + 12 + icon + text + ringRoom)), 36);
}

QSize BrandToggle::minimumSizeHint() const
{
    // The label is painted with no cut, so the row may not shrink below its full width.
    return sizeHint();
}

void BrandToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    // A switch that cannot be flipped now dims, as the buttons do.
    if (!isOn())
        painter.setOpacity(0.45);
    // The opacity set above stays for the rest of the painting, so track, knob, icon and label dim
    // alike.
    const qreal t = m_knob.value();
    const QRectF track(kTrackLeft, (height() - 24) / 2.0, 44, 24);
    QPainterPath capsule;
    capsule.addRoundedRect(track, 12, 12);
    painter.fillPath(capsule, between(Palette::panel2(), Palette::accent(), t));
    QPainterPath knob;
    knob.addEllipse(QRectF(track.left() + knobOffset(), track.top() + 2, 20, 20));
    painter.fillPath(knob, between(Palette::textTertiary(), Palette::onAccent(), t));

    qreal x = kTrackLeft + 44 + 12;
    if (m_look.icon) {
        Glyph::paint(painter, QPointF(x + Glyph::frame(15).width() / 2, height() / 2.0), *m_look.icon, 15,
                     Palette::textSecondary());
        x += Glyph::frame(15).width() + 12;
    }
    BrandText::draw(painter, QRectF(x, 0, width() - x, height()), m_look.label, labelFont(), Palette::text(),
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
}

} // namespace Ferrow
