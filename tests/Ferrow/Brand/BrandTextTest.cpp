// Texts cut to their room: a numbered name cut in the middle keeps its number and extension, so
// neighbours in a long list stay apart; other texts are cut evenly.

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "support/QStringPrinter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QtMath>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

// Two parts: neighbours whose numbers differ by a digit or two, cut at two tight widths, then
// single names that show when the ending is kept and when the cut falls back to Qt's even one.
TEST(BrandText, ANumberedNameCutInTheMiddleKeepsItsNumber)
{
    // The faces are registered before one is asked for, so that widths are measured in the brand
    // face and not in a substitute. Each test here does this itself and so can run alone.
    Fonts::registerAll();
    const QFont font = Fonts::face(Fonts::Face::latoRegular, 15);
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    const QStringList neighbours{u"file_000113.dat"_s, u"file_000122.dat"_s, u"file_000123.dat"_s,
                                 u"file_000124.dat"_s, u"file_000133.dat"_s, u"file_001123.dat"_s};
    // The room holds two leading letters, then only one, before the ellipsis and a whole ending
    // such as "000123.dat". The extra 0.2 keeps rounding from refusing a text that just fits.
    for (const QString& tight : {u"fi"_s, u"f"_s}) {
        const qreal width = metrics.horizontalAdvance(tight + ellipsis + u"000123.dat"_s) + 0.2;
        QSet<QString> seen;
        for (const QString& name : neighbours) {
            const QString cut = BrandText::cutMiddle(name, font, width);
            // mid(5) drops "file_", so file_000113.dat must end in the ellipsis and "000113.dat".
            // A cut that kept fewer digits could turn file_000123.dat and file_001123.dat into the
            // same text, which the set would show as a missing entry.
            EXPECT_TRUE(cut.endsWith(ellipsis + name.mid(5))) << cut.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(cut), width + 0.5) << cut.toStdString();
            seen.insert(cut);
        }
        EXPECT_EQ(seen.size(), neighbours.size()) << "every neighbour reads apart";
    }

    // keepsEnd alone does not pick the expectation: the row named "fits whole" is told by its
    // name, and any other row with keepsEnd is held to the ending 000481. A new row of that kind
    // needs an expectation of its own.
    const struct {
        const char* name;
        const char* text;
        bool keepsEnd;
    } rows[] = {
        {"fits whole", "IMG_0420.jpg", true},
        {"no number", "Holiday film final cut.mov", false},
        {"number without extension", "render_frame_000481", true},
        {"a long extension is no extension", "clip_0001.backup-of-backup", false},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        // Six tenths of the full width forces a cut in every row but the first, which gets one
        // point more than it needs and must come back unchanged.
        const qreal width = row.keepsEnd && QString::fromUtf8(row.name) == u"fits whole"_s
                                ? metrics.horizontalAdvance(text) + 1
                                : metrics.horizontalAdvance(text) * 0.6;
        const QString cut = BrandText::cutMiddle(text, font, width);
        EXPECT_LE(metrics.horizontalAdvance(cut), width + 0.5) << row.name;
        if (QString::fromUtf8(row.name) == u"fits whole"_s)
            EXPECT_EQ(cut, text) << row.name;
        else if (row.keepsEnd)
            EXPECT_TRUE(cut.endsWith(u"000481"_s)) << row.name << " " << cut.toStdString();
        else
            EXPECT_EQ(cut, metrics.elidedText(text, Qt::ElideMiddle, width)) << row.name;
    }
}

// A path cut in the middle keeps its last part whole, the open folder's own name, while that fits;
// narrower still, it is cut evenly like any text.
TEST(BrandText, APathCutInTheMiddleKeepsItsLastPartWhole)
{
    Fonts::registerAll();
    const QFont font = Fonts::figures(15);
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    for (const QString& path : {u"/home/ann/Projects/2026/Winter campaign/Downloads"_s,
                                u"nas:/srv/media/photos/archive/Downloads"_s}) {
        for (const qreal share : {0.3, 0.6, 0.9}) {
            // The share never takes the room below what "/h", the ellipsis and "/Downloads" need.
            // At 0.3 the nas path of 39 characters would get room for roughly 12, while that
            // shortest text has 13.
            const qreal width =
                std::max(metrics.horizontalAdvance(u"/h"_s + ellipsis + u"/Downloads"_s) + 0.2,
                         metrics.horizontalAdvance(path) * share);
            const QString cut = BrandText::cutMiddle(path, font, width);
            SCOPED_TRACE(cut.toStdString());
            EXPECT_TRUE(cut.endsWith(ellipsis + u"/Downloads"_s));
            // What stands before the ellipsis must be an unchanged beginning of the path, so the
            // cut takes out one stretch and rewrites nothing.
            EXPECT_TRUE(path.startsWith(cut.left(cut.indexOf(ellipsis))));
            EXPECT_LE(metrics.horizontalAdvance(cut), width + 0.5);
        }
    }
    const QString path = u"/home/ann/Downloads"_s;
    // Room for "Down" cannot hold "/Downloads", so the result must equal Qt's own middle cut.
    const qreal tiny = metrics.horizontalAdvance(u"Down"_s);
    EXPECT_EQ(BrandText::cutMiddle(path, font, tiny), metrics.elidedText(path, Qt::ElideMiddle, tiny));
}

// A glyph drawn from another face (Japanese, Arabic, emoji) whose line is taller than the brand
// face's moves nothing beside it: the text keeps the brand face's baseline, as in the rows around it.
TEST(BrandText, TextBesideAGlyphOfAnotherFaceKeepsItsBaseline)
{
    Fonts::registerAll();
    const QFont font = Fonts::face(Fonts::Face::latoRegular, 15);
    // The picture leaves 20 pixels above and below the line, so text pushed up or down stays
    // visible and changes the comparison.
    const QRectF line(10, 20, 280, 20);
    const auto drawn = [&](const QString& text) {
        QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        BrandText::draw(painter, line, text, font, Qt::white, Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::end);
        return image;
    };
    // Only the strip up to the end of "Ab" is compared, over the full height. The space after "Ab"
    // in each longer text keeps the other face's glyphs out of that strip.
    const int width = qCeil(QFontMetricsF(font).horizontalAdvance(u"Ab"_s));
    const QImage alone = drawn(u"Ab"_s).copy(0, 0, 10 + width, 60);
    for (const QString& other : {u"Ab 東京ロケハン"_s, u"Ab مقابلة"_s, u"Ab 🎬"_s})
        EXPECT_EQ(drawn(other).copy(0, 0, 10 + width, 60), alone) << other.toStdString();
}

// Layouts are kept between paints, so the same text drawn again must still follow its room, face and
// cut: each row draws the one text into a picture, twice over, and reads where its ink ends.
TEST(BrandText, AKeptLayoutIsTakenOnlyForTheSameTextFaceRoomAndCut)
{
    Fonts::registerAll();
    const QFont regular = Fonts::face(Fonts::Face::latoRegular, 15);
    const QFont larger = Fonts::face(Fonts::Face::latoRegular, 22);
    const QString text = u"A long name of a file that needs room.mov"_s;
    const qreal full = QFontMetricsF(regular).horizontalAdvance(text);
    const qreal fullLarger = QFontMetricsF(larger).horizontalAdvance(text);
    // The order matters: neighbouring rows change the room, the face or the cut, so a layout
    // wrongly taken from an earlier row ends its ink in the wrong place. overflows means that the
    // text is wider than its room, and is true for Cut::none too, though that text is drawn whole.
    const struct {
        const char* change;
        QFont font;
        qreal width;
        Cut cut;
        bool overflows;
        // Where the ink may end: within the room, or past it for a text that may not be cut.
        qreal inkFrom, inkTo;
    } rows[] = {
        {"with room", regular, full + 4, Cut::end, false, full - 12, full + 4},
        {"narrower", regular, full / 2, Cut::end, true, full / 4, full / 2},
        {"with room again", regular, full + 4, Cut::end, false, full - 12, full + 4},
        {"a larger face in the same room", larger, full + 4, Cut::end, true, full / 2, full + 4},
        {"narrow, cut in the middle", regular, full / 2, Cut::middle, true, full / 4, full / 2},
        {"narrow, never cut", regular, full / 2, Cut::none, true, full - 12, full + 4},
        {"the larger face with room", larger, fullLarger + 4, Cut::end, false, fullLarger - 16,
         fullLarger + 4},
    };
    QImage picture(1200, 60, QImage::Format_ARGB32_Premultiplied);
    // Searches columns from the right and gives the right edge of the last inked one: ink in
    // column 199 gives 200. A blank picture gives 0, which fails every row's inkFrom.
    const auto inkEnd = [&picture] {
        for (int x = picture.width() - 1; x >= 0; --x)
            for (int y = 0; y < picture.height(); ++y)
                if (qAlpha(picture.pixel(x, y)) > 0)
                    return qreal(x + 1);
        return qreal(0);
    };
    // In the second pass every row has been drawn before, so a layout kept from the first must
    // give the same result.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& row : rows) {
            BrandText::Recorder recorder;
            // Cleared for each row, or the longer ink of an earlier one would be read as this
            // one's end.
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            BrandText::draw(painter, QRectF(0, 0, row.width, 40), text, row.font, Qt::white,
                            Qt::AlignLeft | Qt::AlignVCenter, 1, row.cut);
            painter.end();
            ASSERT_EQ(recorder.runs().size(), 1);
            EXPECT_EQ(recorder.runs().first().cut, row.overflows) << row.change << ", pass " << pass;
            const qreal end = inkEnd();
            EXPECT_GE(end, row.inkFrom) << row.change << ", pass " << pass;
            EXPECT_LE(end, row.inkTo) << row.change << ", pass " << pass;
            const qreal advance = QFontMetricsF(row.font).horizontalAdvance(text);
            // Both measures are of the whole text, whatever room the row has just drawn it in:
            // measure rounds the width up, so 270.3 gives 271, and advance leaves it exact.
            EXPECT_EQ(BrandText::measure(text, row.font).width(), std::ceil(advance)) << row.change;
            EXPECT_EQ(BrandText::advance(text, row.font), advance) << row.change;
        }
    }
}

// Letting go empties the store without changing a later result: the size measured before must come
// out again, from one newly made layout.
TEST(BrandText, KeptLayoutsLetGoOfAreMadeAgainAlike)
{
    Fonts::registerAll();
    const QFont face = Fonts::face(Fonts::Face::latoRegular, 15);
    const QString text = u"12,345 of 100,000 files"_s;
    const QSizeF size = BrandText::measure(text, face, 80, 2);
    for (int sent = 0; sent < 100; ++sent)
        BrandText::measure(u"%1 of 100,000 files"_s.arg(sent), face);
    // The first text and the 100 numbered ones make 101 different layouts. The count may be
    // higher, as tests run earlier in the same process can have left theirs.
    ASSERT_GE(BrandText::keptLayouts(), 101);
    BrandText::letGoOfKeptLayouts();
    EXPECT_EQ(BrandText::keptLayouts(), 0);
    EXPECT_EQ(BrandText::measure(text, face, 80, 2), size);
    EXPECT_EQ(BrandText::keptLayouts(), 1);
}
