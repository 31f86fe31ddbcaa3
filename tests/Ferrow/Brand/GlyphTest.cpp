/*
 * Checks the symbols and logos behind the brand's icons, from their names in the source to their
 * pixels. One test reads the program's own source as text and looks up each symbol name it finds;
 * others draw a symbol into an image, map remote types to symbols, and follow a service mark as it
 * chooses between logo and symbol. The logo test depends on its order: files are written and
 * removed in a temporary folder while a single Logos object remembers what it has loaded.
 */
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Icon.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"
#include "support/Paths.h"
#include "support/pictures/Picture.h"

#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;

TEST(Glyph, EverySymbolTheCodeNamesIsBuiltIn)
{
    // Symbol names in the views' code: a dotted or plain lower-case literal on a line that speaks of a
    // glyph, an icon or a symbol; and wherever it stands, a dotted literal that begins with the first
    // word of a symbol's name (checkmark.…, arrow.…), as a symbol paired with its colour in a table is
    // written on a line that names neither.
    const QRegularExpression literal(
        QStringLiteral(R"re((?:QStringLiteral\(|u)"([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    const QRegularExpression context(QStringLiteral("glyph|icon|symbol"),
                                     QRegularExpression::CaseInsensitiveOption);
    // First words of the built-in names: arrow.clockwise adds "arrow". A misspelt arrow.clokwise
    // is therefore still recognised as meant for a symbol and reported.
    QSet<QString> families;
    for (const QString& name : Glyph::names())
        families.insert(name.section(QLatin1Char('.'), 0, 0));
    // The dot is required, since a plain word such as "link" or "lock" may be ordinary text when
    // its line says nothing of symbols.
    const auto looksLikeSymbol = [&families](const QString& name) {
        return name.contains(QLatin1Char('.')) && families.contains(name.section(QLatin1Char('.'), 0, 0));
    };
    QStringList missing;
    int seen = 0;
    QDirIterator files((FerrowTest::sourceDir() + QStringLiteral("/src/Ferrow")),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // In Icon.cpp a returned literal is itself a symbol name, though its line may contain
            // none of the context words. The iterator's fileName() is the bare name, whereas the
            // QFile's is the whole path used in the report.
            const bool symbols =
                context.match(line).hasMatch() ||
                (files.fileName() == QLatin1String("Icon.cpp") && line.contains(QLatin1String("return")));
            if (line.startsWith(QLatin1String("#include")))
                continue;
            for (auto it = literal.globalMatch(line); it.hasNext();) {
                const QString name = it.next().captured(1);
                if (!symbols && !looksLikeSymbol(name))
                    continue;
                ++seen;
                if (!Glyph::exists(name))
                    missing.append(name + QStringLiteral(" in ") + file.fileName());
            }
        }
    }
    // Guards against an empty pass: with a wrong source folder or a pattern that matches nothing,
    // the missing list would be empty as well.
    EXPECT_GE(seen, 5);
    EXPECT_EQ(missing, QStringList());
    EXPECT_GE(Glyph::names().size(), 70);
}

TEST(Glyph, DrawsInOneColourCentredInItsFrame)
{
    EXPECT_EQ(Glyph::frame(20), QSizeF(27, 27));
    for (const qreal scale : {1.0, 2.0}) {
        // At scale 2 the image has 80 by 80 pixels but still measures 40 by 40 for the painter.
        // pixelColor() counts real pixels, which is why the points read below are multiplied by
        // the scale.
        QImage image(QSize(40, 40) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels, so the check for a clear corner needs this fill.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&image);
            Glyph::paint(painter, QPointF(20, 20), QStringLiteral("folder.fill"), 30, Palette::flag());
            // An unknown name must be harmless: painted over the same spot, it has to leave the
            // corner clear too.
            Glyph::paint(painter, QPointF(20, 20), QStringLiteral("no.such.symbol"), 30, Palette::flag());
        }
        // A filled folder covers the middle in exactly the colour asked for, and nothing outside its
        // size is drawn.
        EXPECT_EQ(image.pixelColor(QPoint(20, 22) * scale), Palette::flag());
        // The point (2, 2) lies 18 from the centre on both axes, while a symbol of size 30 reaches
        // only 15.
        EXPECT_EQ(image.pixelColor(QPoint(2, 2) * scale).alpha(), 0);
    }
}

TEST(Icon, EachBackendTypeHasItsSymbol)
{
    // The last two rows pin the fallback: an empty type gives the cloud, and so does "SFTP",
    // because the lookup minds upper and lower case.
    const std::pair<const char*, const char*> rows[] = {
        {"sftp", "server.rack"},
        {"ftp", "server.rack"},
        {"smb", "server.rack"},
        {"webdav", "server.rack"},
        {"http", "server.rack"},
        {"hdfs", "server.rack"},
        {"local", "internaldrive"},
        {"alias", "link"},
        {"union", "folder.fill"},
        {"combine", "folder.fill"},
        {"crypt", "lock"},
        {"drive", "cloud"},
        {"", "cloud"},
        {"SFTP", "cloud"},
    };
    for (const auto& [type, symbol] : rows) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Icon::symbolForRemoteType(QString::fromLatin1(type)), QString::fromLatin1(symbol));
        EXPECT_TRUE(Glyph::exists(QString::fromLatin1(symbol)));
    }
}

namespace {

// Writes a blue rectangle of the given width, replacing any earlier file. The QFile closes as the
// function returns, so the logo can be read at once. A failed assertion here leaves only this
// helper, and the calling test carries on.
void writeSvg(const QString& path, int width)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"20\" viewBox=\"0 0 %1 "
                   "20\"><rect width=\"%1\" height=\"20\" fill=\"#3366ff\"/></svg>")
                   .arg(width)
                   .toUtf8());
}

} // namespace

TEST(ServiceMark, ShowsTheLogoWhenOneLoadsAndTheSymbolOtherwise)
{
    QTemporaryDir tmp;
    Logos logos(tmp.path());
    using Choice = ServiceMark::Choice;
    const ServiceMark::Remote drive{QStringLiteral("drive"), {}, {}};
    // The folder is still empty, so the choice falls to the symbol. That miss must not be
    // remembered, or the logo written below would never be found.
    EXPECT_EQ(ServiceMark::choose(logos, drive), (Choice{{}, QStringLiteral("cloud")}));

    // A logo that has no width is not kept, so the next look reads the disk again.
    writeSvg(tmp.filePath(QStringLiteral("googledrive.svg")), 0);
    EXPECT_EQ(logos.image(QStringLiteral("googledrive")), nullptr);
    writeSvg(tmp.filePath(QStringLiteral("googledrive.svg")), 40);
    EXPECT_EQ(ServiceMark::choose(logos, drive), (Choice{QStringLiteral("googledrive"), {}}));
    // Once shown it stays, even when the file goes.
    QFile::remove(tmp.filePath(QStringLiteral("googledrive.svg")));
    EXPECT_EQ(ServiceMark::choose(logos, drive), (Choice{QStringLiteral("googledrive"), {}}));

    writeSvg(tmp.filePath(QStringLiteral("nextcloud.svg")), 20);
    writeSvg(tmp.filePath(QStringLiteral("amazons3.svg")), 20);
    writeSvg(tmp.filePath(QStringLiteral("wasabi.svg")), 20);
    struct Row {
        ServiceMark::Remote remote;
        Choice shown;
    };
    // The third field decides for webdav and the second for s3, in both cases whatever the
    // capitals: "NextCloud" finds nextcloud.svg and "WASABI" finds wasabi.svg. With no matching
    // file, as for owncloud, the type's symbol is used; s3 with neither field set takes amazons3.
    const Row rows[] = {
        {{QStringLiteral("sftp"), {}, {}}, {{}, QStringLiteral("server.rack")}},
        {{QStringLiteral("webdav"), {}, QStringLiteral("NextCloud")}, {QStringLiteral("nextcloud"), {}}},
        {{QStringLiteral("webdav"), {}, QStringLiteral("owncloud")}, {{}, QStringLiteral("server.rack")}},
        {{QStringLiteral("s3"), {}, {}}, {QStringLiteral("amazons3"), {}}},
        {{QStringLiteral("s3"), QStringLiteral("WASABI"), {}}, {QStringLiteral("wasabi"), {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.remote.type.toStdString());
        EXPECT_EQ(ServiceMark::choose(logos, row.remote), row.shown);
    }

    Logos nowhere(std::nullopt);
    EXPECT_EQ(nowhere.image(QStringLiteral("googledrive")), nullptr);

    // Drawn: the logo fills the square less 6 % on each edge; the symbol is textSecondary.
    ViewEnv env;
    env.logos = &logos;
    // The file googledrive.svg is already deleted, so this drawing also relies on the image that
    // logos has kept.
    ServiceMark logo(env, drive, 40);
    logo.resize(40, 40);
    const auto shot = FerrowTest::picture(logo, QStringLiteral("drive-logo"), 2);
    EXPECT_EQ(shot.colourAt(QPointF(20, 20)), QColor(0x33, 0x66, 0xff));
    // Six per cent of 40 is 2.4, so the logo spans 2.4 to 37.6 across: x = 1 falls in the margin
    // and x = 3 inside the blue.
    EXPECT_NE(shot.colourAt(QPointF(1, 20)), QColor(0x33, 0x66, 0xff));
    EXPECT_EQ(shot.colourAt(QPointF(3, 20)), QColor(0x33, 0x66, 0xff));
    ServiceMark symbol(env, {QStringLiteral("crypt"), {}, {}}, 40);
    symbol.resize(40, 40);
    const auto lock = FerrowTest::picture(symbol, QStringLiteral("crypt-symbol"), 2);
    // Searches the whole image for one exact match, as edge pixels are blended and the test need
    // not know where the lock's strokes fall.
    bool secondary = false;
    for (int x = 0; x < lock.image.width(); ++x)
        for (int y = 0; y < lock.image.height(); ++y)
            secondary = secondary || lock.image.pixelColor(x, y) == Palette::textSecondary();
    EXPECT_TRUE(secondary);
}
