#include "Ferrow/Brand/StillPicture.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace Ferrow {

StillPicture StillPicture::draw(QWidget& widget, qreal scale)
{
    // A layout that settles may ask for another (a sheet fits its height to what its content chose at
    // its width): a few rounds let every posted layout run before the picture is taken.
    for (int round = 0; round < 3; ++round) {
        if (widget.layout())
            widget.layout()->activate();
        QApplication::processEvents();
    }
    StillPicture shot;
    shot.image = QImage((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    shot.image.setDevicePixelRatio(scale);
    shot.image.fill(Qt::transparent);
    {
        BrandText::Recorder recorder;
        widget.render(&shot.image, QPoint(), QRegion(),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
        shot.texts = recorder.runs();
    }
    // Plain Qt labels in a brand view: a label without wrapping that is narrower than its text.
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisible() && !label->wordWrap() && !label->text().isEmpty() &&
            label->sizeHint().width() > label->width())
            shot.texts.append({label->text(), QRectF(label->geometry()), true, false, false});
    return shot;
}

} // namespace Ferrow
