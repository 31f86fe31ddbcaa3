#pragma once

#include "Ferrow/Brand/BrandControl.h"

#include <QRectF>
#include <functional>

namespace Ferrow {

// An account's picture as the button that opens the feedback sheet: a ring over the picture's circle
// while the pointer is over it, the circle alone takes clicks, and a tip below says what it opens.
class FeedbackAvatarButton final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackAvatarButton)

public:
    // Draws the picture into the button's rectangle.
    using Picture = std::function<void(QPainter&)>;

    // `circle` is the picture's round part, in the button's coordinates.
    FeedbackAvatarButton(const ViewEnv& env, QSize size, QRectF circle, Picture picture,
                         QWidget* parent = nullptr);

    std::optional<TipText> tip() const override;
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }
    const QRectF& circle() const { return m_circle; }
    // How much of the ring shows: 0 without the pointer, 1 with it.
    qreal ring() const { return hoverProgress(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool inCircle(const QPointF& point) const;

    QSize m_size;
    QRectF m_circle;
    Picture m_picture;
};

} // namespace Ferrow
