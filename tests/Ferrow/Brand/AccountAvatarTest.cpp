// An account's avatar: which initial a name gives, and the circle drawn with its ring, its letter or
// its person symbol, and a picture that fills it.

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"

#include "support/QStringPrinter.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace Ferrow;

TEST(AccountAvatar, TheInitialIsTheFirstLetterOrDigitUpperCased)
{
    const struct {
        std::optional<QString> text;
        std::optional<QString> initial;
    } table[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  \n ", std::nullopt},
        {"--- !! ***", std::nullopt},
        {"ann@example.com", "A"},
        {"  (work) files", "W"},
        {"2nd account", "2"},
        // A letter with no one-character capital takes its whole upper-case form.
        {"ßeta", "SS"},
        // An accent written after its letter stays with it.
        {QStringLiteral("e\u0301lodie"), QStringLiteral("E\u0301")},
        {QStringLiteral("\U0001D4D0bc"), QStringLiteral("\U0001D4D0")},
    };
    for (const auto& row : table)
        EXPECT_EQ(AvatarSpec::initialOf(row.text), row.initial) << row.text.value_or("(none)").toStdString();
    EXPECT_EQ(AvatarSpec::of("***"), AvatarSpec());
    EXPECT_EQ(AvatarSpec::of("zoe"), AvatarSpec::ofInitial("Z"));
}

TEST(AccountAvatar, PicturesAreEqualOnlyAsTheSameImage)
{
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const auto one = std::make_shared<const QImage>(red);
    const auto copy = std::make_shared<const QImage>(red);
    EXPECT_EQ(AvatarSpec::ofPicture(one), AvatarSpec::ofPicture(one));
    EXPECT_NE(AvatarSpec::ofPicture(one), AvatarSpec::ofPicture(copy));
    EXPECT_NE(AvatarSpec::ofPicture(one), AvatarSpec::ofInitial("A"));
    EXPECT_EQ(AccountAvatar::initialPoints(32), 15);
    EXPECT_EQ(AccountAvatar::initialPoints(36), 18);
}

TEST(AccountAvatar, TheCircleHasItsRingItsFillAndNothingOutside)
{
    Fonts::registerAll();
    const auto draw = [](const AvatarSpec& spec) {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        AccountAvatar::paint(painter, QPointF(24, 24), spec, 40);
        painter.end();
        return image;
    };
    QImage green(10, 20, QImage::Format_ARGB32);
    green.fill(Qt::green);
    // The ring's edge is smoothed: near its colour, not on it.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
               std::abs(a.blue() - b.blue()) <= 12 && a.alpha() >= 250;
    };
    for (const AvatarSpec& spec : {AvatarSpec::ofInitial("W"), AvatarSpec(),
                                   AvatarSpec::ofPicture(std::make_shared<const QImage>(green))}) {
        const QImage image = draw(spec);
        // The ring, one point inside the edge; the corners of the square stay empty.
        EXPECT_TRUE(near(image.pixelColor(24, 4), Palette::divider()))
            << image.pixelColor(24, 4).name(QColor::HexArgb).toStdString() << " "
            << image.pixelColor(24, 5).name(QColor::HexArgb).toStdString();
        EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
        const QColor inside = image.pixelColor(24, 8);
        if (spec.kind == AvatarSpec::Kind::picture)
            EXPECT_EQ(inside.rgb(), QColor(Qt::green).rgb()) << "the picture fills the circle";
        else
            EXPECT_EQ(inside.rgb(), Palette::inset().rgb());
    }
    // The letter is drawn in the secondary text colour.
    const QImage letter = draw(AvatarSpec::ofInitial("W"));
    bool inked = false;
    for (int x = 14; x < 34; ++x)
        inked = inked || letter.pixelColor(x, 24).rgb() == Palette::textSecondary().rgb();
    EXPECT_TRUE(inked);
}
