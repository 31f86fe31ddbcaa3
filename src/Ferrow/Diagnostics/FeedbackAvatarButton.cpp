/*
 * Draws a picture as a round button whose corners do not react to clicks. Press and release are
 * tested against the circle before BrandControl sees them, and painting lays a ring over the
 * picture in proportion to the hover progress.
 */
#include "Ferrow/Diagnostics/FeedbackAvatarButton.h"

#include "Ferrow/Brand/Palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace Ferrow {

using namespace Qt::StringLiterals;

FeedbackAvatarButton::FeedbackAvatarButton(const ViewEnv& env, QSize size, QRectF circle, Picture picture,
                                           QWidget* parent)
    : BrandControl(env, 0.97, parent), m_size(size), m_circle(circle), m_picture(std::move(picture))
{
    setObjectName(u"feedbackAvatar"_s);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(u"Feedback"_s);
}

std::optional<TipText> FeedbackAvatarButton::tip() const
{
    return TipText{u"Tell us about Ferrow: feedback, a feature request or a problem."_s, std::nullopt,
                   TipSide::below};
}

bool FeedbackAvatarButton::inCircle(const QPointF& point) const
{
    const QPointF d = point - m_circle.center();
    const qreal r = m_circle.width() / 2;
    // The radius comes from the width alone, so m_circle is expected to have equal sides.
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void FeedbackAvatarButton::mousePressEvent(QMouseEvent* event)
{
    if (!inCircle(event->position())) {
        // An ignored mouse event goes on to the parent widget.
        event->ignore();
        return;
    }
    BrandControl::mousePressEvent(event);
}

void FeedbackAvatarButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that began inside must reach the base class at its release even outside the circle,
    // or the base would not learn that it ended.
    if (!pressed() && !inCircle(event->position())) {
        event->ignore();
        return;
    }
    BrandControl::mouseReleaseEvent(event);
}

void FeedbackAvatarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    if (m_picture)
        m_picture(painter);
    if (const qreal hover = hoverProgress(); hover > 0) {
        // Inside the circle's edge: the ring never reaches past the picture.
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to each side of its line, so the inset of 1 puts the ring's outer
        // edge on the circle's.
        painter.setPen(QPen(Palette::withOpacity(Palette::textSecondary(), hover), 2));
        painter.drawEllipse(m_circle.adjusted(1, 1, -1, -1));
    }
}

} // namespace Ferrow
