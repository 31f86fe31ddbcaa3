#pragma once

#include <QtGlobal>

class QVariantAnimation;
class QWidget;

namespace Ferrow {

// The share a bar draws now, sliding linearly over half a second to each new share, or jumping
// there when motion is reduced or the bar is not shown. The bar repaints at every step.
class ShareGlide {
    Q_DISABLE_COPY_MOVE(ShareGlide)

public:
    ShareGlide(QWidget& bar, double shown);
    ~ShareGlide();

    void moveTo(double target, bool reduceMotion);
    double shown() const { return m_shown; }

private:
    QWidget& m_bar;
    double m_shown;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace Ferrow
