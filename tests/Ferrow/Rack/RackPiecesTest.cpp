#include "Ferrow/Rack/RackPieces.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

ViewEnv stillEnv()
{
    ViewEnv env;
    env.reduceMotion = true;
    return env;
}

void brand()
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    WindowChrome::applyLook(app);
    Fonts::registerAll();
}

} // namespace

TEST(LevelBar, FillMarksAndColours)
{
    brand();
    const LevelBar::Look dot{0.01, false, false, 262, 8, true, Palette::panel2(), 0};
    EXPECT_DOUBLE_EQ(LevelBar::fillRect(dot, LevelBar::share(dot)).width(), 8);
    EXPECT_EQ(LevelBar::markXs(262), QList<qreal>({0, 65, 130.5, 196}));
    LevelBar::Look empty = dot;
    empty.fraction = 0;
    EXPECT_EQ(LevelBar::share(empty), 0);
    LevelBar::Look over = dot;
    over.over = true;
    EXPECT_EQ(LevelBar::share(over), 1);
    EXPECT_EQ(LevelBar::fillColour(over), Palette::flag());
    LevelBar::Look moving = dot;
    moving.moving = true;
    EXPECT_EQ(LevelBar::fillColour(moving), Palette::motion());
    EXPECT_EQ(LevelBar::fillColour(dot), Palette::accent());
    LevelBar::Look ringed = dot;
    ringed.ring = 2;
    ringed.fraction = 0.5;
    EXPECT_EQ(LevelBar::fillRect(ringed, 0.5), QRectF(2, 2, 129, 4));

    QWidget box;
    auto* column = new QVBoxLayout(&box);
    column->setContentsMargins(10, 10, 10, 10);
    auto* small = new LevelBar(stillEnv(), dot);
    auto* half = new LevelBar(stillEnv(), {0.5, false, true, 262, 8, true, Palette::panel2(), 0});
    auto* full = new LevelBar(stillEnv(), over);
    for (LevelBar* bar : {small, half, full})
        column->addWidget(bar);
    const auto shot = FerrowTest::picture(box, "level-bars", 2);
    EXPECT_EQ(FerrowTest::faults(shot, box), QStringList());
    EXPECT_EQ(small->size(), QSize(262, 12));
    const QPoint s = small->mapTo(&box, QPoint(0, 0));
    // The dot is filled up to 8 points and not beyond; the marks sit under the bar.
    EXPECT_EQ(shot.colourAt(s + QPointF(4, 4)), Palette::accent());
    EXPECT_EQ(shot.colourAt(s + QPointF(20, 4)), Palette::panel2());
    EXPECT_EQ(shot.colourAt(s + QPointF(65.5, 10)), Palette::textTertiary());
    EXPECT_EQ(shot.colourAt(s + QPointF(100, 10)), Palette::void_());
    EXPECT_EQ(shot.colourAt(half->mapTo(&box, QPoint(0, 0)) + QPointF(100, 4)), Palette::motion());
    EXPECT_EQ(shot.colourAt(full->mapTo(&box, QPoint(0, 0)) + QPointF(250, 4)), Palette::flag());
}

// A row narrower than a bar's width narrows the bar to the row: its track, fill and quarter marks
// follow the width it was given, and the smallest fill stays a round dot.
TEST(LevelBar, ANarrowRowNarrowsTheBarAndKeepsItsDot)
{
    brand();
    QWidget box;
    auto* column = new QVBoxLayout(&box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* dot = new LevelBar(stillEnv(), {0.01, false, false, 262, 8, true, Palette::panel2(), 0});
    auto* half = new LevelBar(stillEnv(), {0.5, false, true, 262, 8, true, Palette::panel2(), 0});
    for (LevelBar* bar : {dot, half})
        column->addWidget(bar, 0, Qt::AlignLeft);
    box.resize(120, 40);
    const auto shot = FerrowTest::picture(box, "level-bars-narrow", 2);
    EXPECT_EQ(FerrowTest::faults(shot, box), QStringList());
    EXPECT_EQ(dot->width(), 120);
    const QPoint d = dot->mapTo(&box, QPoint(0, 0));
    EXPECT_EQ(shot.colourAt(d + QPointF(4, 4)), Palette::accent());
    EXPECT_EQ(shot.colourAt(d + QPointF(12, 4)), Palette::panel2());
    EXPECT_EQ(shot.colourAt(d + QPointF(116, 4)), Palette::panel2()) << "the track runs to the row's end";
    EXPECT_EQ(shot.colourAt(d + QPointF(29.5, 10)), Palette::textTertiary()) << "the first quarter's mark";
    const QPoint h = half->mapTo(&box, QPoint(0, 0));
    EXPECT_EQ(shot.colourAt(h + QPointF(56, 4)), Palette::motion());
    EXPECT_EQ(shot.colourAt(h + QPointF(64, 4)), Palette::panel2()) << "half of the narrowed bar";

    // With room, the bar keeps the width its look asks for.
    box.resize(400, 40);
    FerrowTest::picture(box, "level-bars-room", 2);
    EXPECT_EQ(dot->width(), 262);
}

TEST(RemoteLamp, StatesSocketsAndMotion)
{
    brand();
    QWidget row;
    auto* across = new QHBoxLayout(&row);
    across->setContentsMargins(10, 10, 10, 10);
    across->setSpacing(12);
    QList<RemoteLamp*> lamps;
    for (bool socket : {false, true})
        for (LampState state : {LampState::dark, LampState::moving, LampState::problem}) {
            lamps.append(new RemoteLamp(stillEnv(), state, socket));
            across->addWidget(lamps.last(), 0, Qt::AlignVCenter);
        }
    const auto shot = FerrowTest::picture(row, "lamps", 2);
    EXPECT_EQ(FerrowTest::faults(shot, row), QStringList());
    for (RemoteLamp* lamp : lamps) {
        EXPECT_EQ(lamp->lampRect().size(), QSizeF(14, 14));
        EXPECT_EQ(lamp->size(), lamp->socket() ? QSize(20, 20) : QSize(14, 14));
    }
    const auto at = [&](int i, QPointF p) { return shot.colourAt(lamps[i]->mapTo(&row, QPoint(0, 0)) + p); };
    // No socket: the LED on the row's colour; a problem's triangle has no background.
    EXPECT_EQ(at(1, {7, 7}), Palette::motion());
    EXPECT_EQ(at(2, {1, 1}), Palette::void_());
    EXPECT_EQ(at(0, {7, 7}), Palette::void_());
    // Socket: dark when the lamp is dark, lit while it moves or after a problem.
    EXPECT_EQ(at(3, {1, 1}), Palette::void_());
    EXPECT_EQ(at(4, {1.5, 10}), Palette::inset());
    EXPECT_EQ(at(5, {1.5, 10}), Palette::inset());

    // With motion, moving to problem cross-fades within 0.14 s; reduced, it switches at once.
    RemoteLamp still(stillEnv(), LampState::moving, false);
    still.setState(LampState::problem);
    EXPECT_EQ(still.ledOpacity(), 0);
    EXPECT_EQ(still.triangleOpacity(), 1);
    ViewEnv moving;
    RemoteLamp fading(moving, LampState::moving, false);
    fading.show();
    fading.setState(LampState::problem);
    // Shown, it starts from where it was rather than jumping.
    EXPECT_GT(fading.ledOpacity(), 0);
    EXPECT_LT(fading.triangleOpacity(), 1);
}

TEST(PlateText, UpperCaseOnOneLineCutWhenNarrow)
{
    brand();
    QWidget box;
    auto* column = new QVBoxLayout(&box);
    auto* plate = new PlateText("Since", Palette::textSecondary());
    column->addWidget(plate);
    const auto wide = FerrowTest::picture(box, "plate", 2);
    EXPECT_EQ(FerrowTest::faults(wide, box), QStringList());
    ASSERT_EQ(wide.texts.size(), 1);
    EXPECT_EQ(wide.texts.front().text, "SINCE");
    EXPECT_EQ(plate->height(), plate->sizeHint().height());

    PlateText narrow("This remote only", Palette::text());
    narrow.resize(40, narrow.sizeHint().height());
    const auto cut = FerrowTest::picture(narrow, "plate-narrow", 2);
    EXPECT_EQ(cut.cutTexts(), QStringList({"THIS REMOTE ONLY"}));
}

TEST(LogoBezel, ATypeWithoutALogoShowsItsSymbolInTheBezel)
{
    brand();
    QWidget row;
    auto* across = new QHBoxLayout(&row);
    auto* bezel = new LogoBezel(stillEnv(), {"vault", "memory"}, std::nullopt, std::nullopt);
    across->addWidget(bezel);
    const auto shot = FerrowTest::picture(row, "bezel", 2);
    EXPECT_EQ(FerrowTest::faults(shot, row), QStringList());
    EXPECT_EQ(bezel->size(), QSize(32, 32));
    EXPECT_EQ(shot.colourAt(bezel->mapTo(&row, QPoint(0, 0)) + QPointF(4, 16)), Palette::inset());
    auto* mark = bezel->findChild<ServiceMark*>();
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->choice().logo.isEmpty());
    EXPECT_FALSE(mark->choice().symbol.isEmpty());
}
