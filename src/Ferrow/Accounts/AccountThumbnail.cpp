#include "Ferrow/Accounts/AccountThumbnail.h"

#include "RcloneKit/Accounts/AccountPictureRules.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace Ferrow::AccountThumbnail {

namespace {

// Beyond this a side is refused before decoding, whatever Qt's own allocation limit would allow.
constexpr int kLargestSide = 8192;
// Smaller thumbnails say nothing to the eye.
constexpr int kSmallestSide = 8;

} // namespace

std::optional<QByteArray> normalized(const QByteArray& data)
{
    namespace Rules = RcloneKit::AccountPictureRules;
    if (data.size() > Rules::maxBytes)
        return std::nullopt;
    QBuffer source;
    source.setData(data);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || stored.width() > kLargestSide ||
        stored.height() > kLargestSide)
        return std::nullopt;
    // The scaled size is of the image as stored, before its orientation is applied; fitting it into a
    // square keeps the same result either way round.
    const QSize bounds(Rules::side, Rules::side);
    if (stored.width() > Rules::side || stored.height() > Rules::side)
        reader.setScaledSize(stored.scaled(bounds, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull() || image.width() < kSmallestSide || image.height() < kSmallestSide)
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace Ferrow::AccountThumbnail
