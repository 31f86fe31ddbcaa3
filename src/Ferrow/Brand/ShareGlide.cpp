/*
 * Moves a bar's drawn share towards a target and asks the bar to repaint on each change. The
 * animation is made at the first slide and reused for later ones.
 */
#include "Ferrow/Brand/ShareGlide.h"

#include <QVariantAnimation>
#include <QWidget>

namespace Ferrow {

ShareGlide::ShareGlide(QWidget& bar, double shown) : m_bar(bar), m_shown(shown) {}

ShareGlide::~ShareGlide()
{
    // The bar's children outlive its members: the slide must not step into a glide that is gone.
    delete m_animation;
}

void ShareGlide::moveTo(double target, bool reduceMotion)
{
    if (reduceMotion || !m_bar.isVisible()) {
        // A slide still running would overwrite the jump at its next step.
        if (m_animation)
            m_animation->stop();
        m_shown = target;
        m_bar.update();
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(&m_bar);
        m_animation->setEasingCurve(QEasingCurve::Linear);
        m_animation->setDuration(500);
        QObject::connect(m_animation, &QVariantAnimation::valueChanged, &m_bar,
                         [this](const QVariant& value) {
                             m_shown = value.toDouble();
                             m_bar.update();
                         });
    }
    m_animation->stop();
    // Starts from what is drawn now, so a new target in mid-slide causes no leap: at 0.4 on the
    // way to 0.6, a move to 0.8 runs from 0.4 and takes the full 500 ms.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(target);
    m_animation->start();
}

} // namespace Ferrow
