#include "Ferrow/Accounts/AccountThumbnail.h"
#include "support/QtMessageGuard.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>

using Ferrow::AccountThumbnail::normalized;

namespace {

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

QImage filled(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return image;
}

std::optional<QSize> thumbnailSize(const QByteArray& data)
{
    const std::optional<QByteArray> png = normalized(data);
    if (!png)
        return std::nullopt;
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
    return QImage::fromData(*png, "PNG").size();
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(type + data), crc.data());
    return out + type + data + crc;
}

// A PNG of a few dozen bytes whose header declares width × height RGB pixels.
QByteArray declaringPng(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // A zlib stream of a few empty stored blocks: far fewer rows than declared.
    const QByteArray idat = QByteArray::fromHex("78010100 00ffff00000001");
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat) +
           pngChunk("IEND", {});
}

// A JPEG stored on its side with an EXIF orientation, as cameras write them: 40 × 20 pixels, red on
// the left and blue on the right, to be shown turned a quarter clockwise.
QByteArray sidewaysJpeg()
{
    QImage image(40, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 20, 20, Qt::red);
    painter.fillRect(20, 0, 20, 20, Qt::blue);
    painter.end();
    const QByteArray jpeg = encoded(image, "JPEG", 95);
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"         // big-endian TIFF, first IFD at 8
                                                "0001"                     // one entry
                                                "011200030000000100060000" // orientation = 6
                                                "00000000");               // no next IFD
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1 = QByteArray::fromHex("ffe1") + QByteArray(2, '\0') + exif;
    qToBigEndian<quint16>(static_cast<quint16>(exif.size() + 2), app1.data() + 2);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

TEST(AccountThumbnail, FitsEveryPictureIntoTheThumbnailOrRefusesIt)
{
    struct Row {
        const char* name;
        QByteArray data;
        std::optional<QSize> expected;
    };
    const QImage photo = filled(4000, 3000);
    const Row rows[] = {
        {"photograph", encoded(photo, "JPEG"), QSize(128, 96)},
        {"portrait photograph", encoded(filled(3000, 4000), "JPEG"), QSize(96, 128)},
        {"small image keeps its size", encoded(filled(64, 64), "PNG"), QSize(64, 64)},
        {"smallest kept", encoded(filled(8, 8), "PNG"), QSize(8, 8)},
        {"too small", encoded(filled(7, 7), "PNG"), std::nullopt},
        {"too thin once scaled", encoded(filled(1000, 40), "PNG"), std::nullopt},
        {"webp", encoded(filled(300, 150), "WEBP"), QSize(128, 64)},
        {"text", QByteArray("<html>not a picture</html>"), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
        // Qt would decode this one (it is well under its allocation limit), but no side may pass 8192.
        {"side over 8192", encoded(filled(8200, 600), "PNG"), std::nullopt},
        {"side of 8192", encoded(filled(8192, 600), "PNG"), QSize(128, 9)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(thumbnailSize(row.data), row.expected) << row.name;
}

TEST(AccountThumbnail, DataOverTheCapIsNeverDecoded)
{
    const QByteArray png = encoded(filled(64, 64), "PNG");
    // Bytes after the end of a PNG are ignored by its reader, so only the cap tells these apart.
    const QByteArray atCap = png + QByteArray(2'097'152 - png.size(), '\0');
    EXPECT_EQ(thumbnailSize(atCap), QSize(64, 64));
    EXPECT_EQ(thumbnailSize(atCap + '\0'), std::nullopt);
}

TEST(AccountThumbnail, AHugeDeclaredImageIsRefusedBeforeAnyPixelIsAllocated)
{
    FerrowTest::QtMessageGuard messages;
    EXPECT_EQ(normalized(declaringPng(30000, 30000)), std::nullopt);
    EXPECT_EQ(normalized(declaringPng(8193, 16)), std::nullopt);
    // Qt's own allocation guard speaks when it is reached; the size rule stops the reading before it.
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.messages().join(u'\n').toStdString();
}

TEST(AccountThumbnail, ASidewaysPhotographComesOutUpright)
{
    const std::optional<QByteArray> png = normalized(sidewaysJpeg());
    ASSERT_TRUE(png);
    const QImage upright = QImage::fromData(*png, "PNG");
    ASSERT_EQ(upright.size(), QSize(20, 40));
    // Turned a quarter clockwise, the left (red) half is on top.
    const QColor top = upright.pixelColor(10, 8);
    const QColor bottom = upright.pixelColor(10, 32);
    EXPECT_GT(top.red(), 200) << top.name().toStdString();
    EXPECT_LT(top.blue(), 60) << top.name().toStdString();
    EXPECT_GT(bottom.blue(), 200) << bottom.name().toStdString();
    EXPECT_LT(bottom.red(), 60) << bottom.name().toStdString();
}
