#pragma once

#include "Ferrow/Brand/BrandText.h"

#include <QImage>
#include <QList>

class QWidget;

namespace Ferrow {

// A widget drawn once as a still picture, with the brand texts drawn and where: what the snapshot
// renderer writes and what the picture tests judge.
struct StillPicture {
    QImage image;
    QList<BrandText::Run> texts;

    // Lays `widget` out with its posted events run and draws it at `scale` pixels per point. Plain Qt
    // labels narrower than their one-line text count as cut texts. The widget must be shown (a picture
    // shows it without a screen).
    static StillPicture draw(QWidget& widget, qreal scale);
};

} // namespace Ferrow
