/*
 * Turns a symbol name into pixels through two caches that last as long as the process: parsed SVGs
 * by name, and finished images by name, pixel size and colour. Drawing fetches the renderer, has
 * it fill a tinted square once per key, then puts that image on the caller's painter. Neither
 * cache is locked, so all painting belongs on one thread.
 */
#include "Ferrow/Brand/Glyph.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <memory>

namespace Ferrow::Glyph {

namespace {

QString pathOf(const QString& name)
{
    return QStringLiteral(":/glyphs/") + name + QStringLiteral(".svg");
}

// Symbols are only ever read as a mask, so their own colour does not matter; the word
// "currentColor" is made plain black, since a renderer that does not know it would draw nothing.
QSvgRenderer* renderer(const QString& name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> loaded;
    // A name that failed is stored with a null pointer, so later calls return null here without
    // opening the file or warning again.
    if (const auto found = loaded.constFind(name); found != loaded.constEnd())
        return found->get();
    std::shared_ptr<QSvgRenderer> made;
    QFile file(pathOf(name));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray svg = file.readAll();
        svg.replace("currentColor", "#000000");
        auto candidate = std::make_shared<QSvgRenderer>(svg);
        if (candidate->isValid())
            made = std::move(candidate);
    }
    if (!made) {
        qWarning("Ferrow: no symbol named \"%s\"", qPrintable(name));
        loaded.insert(name, nullptr);
        return nullptr;
    }
    loaded.insert(name, made);
    return made.get();
}

QImage tinted(QSvgRenderer& svg, const QString& name, int side, const QColor& color)
{
    static QHash<QString, QImage> images;
    // Side and colour are part of the key: "lock" at 48 pixels in opaque red is
    // "lock|48|ffff0000".
    const QString key = name + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') +
                        QString::number(color.rgba(), 16);
    if (const auto found = images.constFind(key); found != images.constEnd())
        return *found;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, side, side));
        // SourceIn keeps the alpha already drawn and takes the colour from the fill, so smoothed
        // edges survive the tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Only a bounded set of sizes and colours is ever drawn, so the cache stays small.
    images.insert(key, image);
    return image;
}

} // namespace

bool exists(const QString& name)
{
    return QFile::exists(pathOf(name));
}

QStringList names()
{
    QStringList all;
    // Dropping the four characters of ".svg" turns "chevron.left.svg" into "chevron.left".
    for (const QString& file :
         QDir(QStringLiteral(":/glyphs")).entryList({QStringLiteral("*.svg")}, QDir::Files))
        all.append(file.chopped(4));
    return all;
}

void paint(QPainter& painter, const QPointF& center, const QString& name, qreal size, const QColor& color)
{
    QSvgRenderer* svg = renderer(name);
    if (!svg || size <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal scale = qMax<qreal>(1.0, painter.transform().m11());
    // Size 16 at pixel ratio 2 under a 1.5 zoom gives 48 pixels. A zoom below 1 counts as 1.
    const int side = qMax(1, qRound(size * ratio * scale));
    // The colour goes in without its alpha, so translucent shades share one cached image; the
    // painter's opacity brings the alpha back below.
    QImage image = tinted(*svg, name, side, QColor(color.red(), color.green(), color.blue()));
    image.setDevicePixelRatio(ratio * scale);
    const qreal opacity = painter.opacity();
    painter.setOpacity(opacity * color.alphaF());
    painter.drawImage(QRectF(center.x() - size / 2, center.y() - size / 2, size, size), image);
    painter.setOpacity(opacity);
}

} // namespace Ferrow::Glyph
