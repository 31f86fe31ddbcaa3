/*
 * Paints a transfer's share as a capsule-shaped bar. setFraction() keeps the share as given and
 * hands its clamped value to the glide, which repaints the bar as it moves; paintEvent() then
 * reads the glide's present position, not the target.
 */
#include "Ferrow/Brand/ProgressLine.h"

#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace Ferrow {

ProgressLine::ProgressLine(const ViewEnv& env, std::optional<double> fraction, QColor color, QWidget* parent)
    : QWidget(parent), m_env(env), m_fraction(fraction), m_color(std::move(color)),
      m_glide(*this, clamped(fraction).value_or(0))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::optional<double> ProgressLine::clamped(std::optional<double> fraction)
{
    if (!fraction)
        return std::nullopt;
    // -0.2 and NaN give 0, and 1.7 gives 1. NaN needs its own test because every comparison with
    // it is false.
    if (std::isnan(*fraction) || *fraction < 0)
        return 0.0;
    return std::min(*fraction, 1.0);
}

void ProgressLine::setFraction(std::optional<double> fraction)
{
    // NaN never equals itself, so without the second test a repeated NaN would restart the slide
    // on each call.
    const bool same = fraction == m_fraction ||
                      (fraction && m_fraction && std::isnan(*fraction) && std::isnan(*m_fraction));
    m_fraction = fraction;
    if (same)
        return;
    m_glide.moveTo(clamped(fraction).value_or(0), m_env.reduceMotion);
}

void ProgressLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(all, all.height() / 2, all.height() / 2);
    // The clip rounds the track and the fill alike; a partial fill keeps a straight right edge.
    painter.setClipPath(capsule);
    painter.fillRect(all, Palette::divider());
    if (m_fraction)
        painter.fillRect(QRectF(all.left(), all.top(), all.width() * m_glide.shown(), all.height()), m_color);
}

} // namespace Ferrow
