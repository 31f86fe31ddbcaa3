/*
 * Lays out sheets, notices, eyebrows and hairlines and checks their geometry, the texts they draw
 * and the colours they use, mostly through a test picture that also lists texts and layout faults.
 * The look and fonts are set up before sheets are built, since text widths decide where lines
 * wrap. Tips run on a manual clock, so a test opens one by advancing time instead of waiting. The
 * test of a growing sheet uses a real window, and because resizing arrives through events it waits
 * for a condition before it reads any geometry.
 */
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Ferrow;

TEST(SheetFrame, ATitleWrapsToTwoLinesAndItsTipsStayInTheSheet)
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    WindowChrome::applyLook(app);
    Fonts::registerAll();
    // The clock and the tip centre are declared before the sheet because env carries pointers to
    // them. Locals are destroyed in reverse order, so both outlive the sheet.
    RcloneKit::ManualClock clock;
    HelpTipCenter tips(clock);
    ViewEnv env;
    env.clock = &clock;
    env.tips = &tips;
    env.reduceMotion = true;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(
        new BrandLabel(QStringLiteral("The files are copied into the open folder; files already there "
                                      "with the same name are kept."),
                       {Fonts::face(Fonts::Face::latoRegular, 15), Palette::textSecondary(), 4, Cut::end,
                        Qt::AlignLeft | Qt::AlignTop, 0}));
    CapsButton::Look copy{QStringLiteral("Copy"), std::nullopt, true, CapsButton::Tone::green};
    copy.help = QStringLiteral("Starts the copy.");
    auto* button = new CapsButton(env, copy);
    column->addWidget(button, 0, Qt::AlignRight);
    SheetFrame sheet(
        env,
        {QStringLiteral("Copy 1,204 files from the remote folder Backups of 2024 to the folder on this "
                        "computer where they will be kept"),
         QStringLiteral("square.and.arrow.down"), std::nullopt, 420},
        body);
    EXPECT_EQ(sheet.width(), 420);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);

    // The enter event stands in for the pointer, and advancing the clock by openWait opens the tip
    // at once. The picture has to come after both, so that the bubble is part of it.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(button, &enter);
    clock.advance(HelpTipCenter::openWait);
    const auto shot = FerrowTest::picture(sheet, QStringLiteral("sheet"), 2);
    EXPECT_EQ(FerrowTest::faults(shot, sheet), QStringList());
    EXPECT_EQ(shot.colourAt(QPointF(6, 6)), Palette::panel());
    // The long title: two lines, cut at the end of the second.
    EXPECT_TRUE(shot.cutTexts().contains(sheet.titleLabel()->text()));
    // The label is exactly as tall as its text needs at the width it was given, so the layout
    // neither squeezed the second line nor left a gap.
    EXPECT_EQ(sheet.titleLabel()->height(), sheet.titleLabel()->heightForWidth(sheet.titleLabel()->width()));
    ASSERT_TRUE(sheet.tipLayer()->shown());
    EXPECT_EQ(sheet.tipLayer()->shown()->tip.text, QStringLiteral("Starts the copy."));
    // Near the sheet's bottom the bubble opens above the button, inside the sheet.
    EXPECT_LT(sheet.tipLayer()->shown()->placement.topLeft.y(), button->mapTo(&sheet, QPoint(0, 0)).y());
}

TEST(Notice, WrapsWithin460AndStaysCentred)
{
    QWidget panel;
    auto* row = new QHBoxLayout(&panel);
    auto* notice =
        new Notice(QStringLiteral("The remote could not be listed because the server at the address in "
                                  "its settings did not answer within twenty seconds; it may be off."),
                   true, QStringLiteral("exclamationmark.triangle.fill"), nullptr, &panel);
    row->addWidget(notice);
    // The panel is far wider than 460, so the limit has to come from the notice itself and not
    // from a lack of room.
    panel.resize(1200, 400);
    const auto shot = FerrowTest::picture(panel, QStringLiteral("notice"));
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());
    EXPECT_EQ(notice->label()->look().color, Palette::flag());
    const QRect text = notice->label()->geometry();
    // Its width is laid out whole, but the lines it draws never pass 460 and sit in the middle.
    EXPECT_LE(notice->label()->sizeHint().width(), 460);
    EXPECT_NEAR(text.center().x(), notice->width() / 2, 2);
    // Taller than a single line of its font, so the text did wrap; with a text that fits on one
    // line the checks above would say little.
    EXPECT_GT(notice->label()->heightForWidth(text.width()),
              QFontMetrics(notice->label()->look().font).height());

    Notice quiet(QStringLiteral("Empty."), false, QStringLiteral("folder"));
    EXPECT_EQ(quiet.label()->look().color, Palette::textSecondary());
}

TEST(Eyebrow, UpperCaseOnOneLineAndHairlinesOnePixel)
{
    Eyebrow eyebrow(QStringLiteral("Remote files"), Palette::textTertiary());
    eyebrow.resize(eyebrow.sizeHint());
    const auto shot = FerrowTest::picture(eyebrow, QStringLiteral("eyebrow"));
    ASSERT_EQ(shot.texts.size(), 1);
    EXPECT_EQ(shot.texts.front().text, QStringLiteral("REMOTE FILES"));
    EXPECT_FALSE(shot.texts.front().cut);
    // An equal minimum keeps a layout from squeezing the eyebrow below its text's width, which
    // would cut the text.
    EXPECT_EQ(eyebrow.minimumSizeHint(), eyebrow.sizeHint());

    QWidget box;
    auto* column = new QVBoxLayout(&box);
    auto* across = new Hairline(false);
    column->addWidget(across);
    auto* rowBox = new QWidget;
    auto* row = new QHBoxLayout(rowBox);
    auto* upright = new Hairline(true);
    row->addWidget(upright);
    column->addWidget(rowBox);
    // In a box of 200 by 200 there is plenty of spare room, so a hairline that accepted any of it
    // would come out thicker than 1 pixel.
    box.resize(200, 200);
    FerrowTest::picture(box, QStringLiteral("hairlines"));
    EXPECT_EQ(across->height(), 1);
    EXPECT_EQ(upright->width(), 1);
}

// A sheet that grows after it is shown (a form that follows a choice) rises as far as its foot would
// leave the screen's free area, and never above its top.
TEST(SheetFrame, ASheetThatGrowsStaysInsideTheScreensFreeArea)
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    WindowChrome::applyLook(app);
    Fonts::registerAll();
    ViewEnv env;
    env.reduceMotion = true;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* grows = new QWidget(body);
    grows->setFixedHeight(120);
    column->addWidget(grows);
    auto* foot = new QWidget(body);
    auto* buttons = new QHBoxLayout(foot);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* done = new CapsButton(env, {QStringLiteral("Done"), std::nullopt, true}, foot);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addWidget(foot);
    SheetFrame sheet(env, {QStringLiteral("Add a remote"), std::nullopt, std::nullopt, 520}, body);
    // The foot starts inside the body's column and is then named as the sheet's foot. This is what
    // lets the Done button stay in sight later while the rest of the body scrolls.
    sheet.setFoot(foot);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const QRect room = sheet.screen()->availableGeometry();
    // Leaves about 20 pixels free below the sheet, so growing has to move it. If the free area is
    // 1000 high, the content grows from 120 to 500, and of those 380 pixels about 360 have to come
    // from rising.
    sheet.move(room.left() + 40, room.bottom() - sheet.frameGeometry().height() - 20);
    QCoreApplication::processEvents();
    const int left = sheet.frameGeometry().left();
    // isVisible() stays true for a widget that lies off the screen, so its global rectangle must
    // also fit completely within the free area.
    const auto onScreen = [&](const QWidget& part) {
        return part.isVisible() && room.contains(QRect(part.mapToGlobal(QPoint(0, 0)), part.size()));
    };

    grows->setFixedHeight(room.height() / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.height() > room.height() / 2; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(room.contains(sheet.frameGeometry()))
        << sheet.frameGeometry().y() << " + " << sheet.frameGeometry().height() << " on " << room.height();
    EXPECT_EQ(sheet.frameGeometry().left(), left) << "it only rises";
    // There is no scroll area as long as the content fits, so code that uses body() has to allow
    // for null.
    EXPECT_EQ(sheet.body(), nullptr) << "what fits does not scroll";

    // Taller than the room below its top: the sheet keeps its top edge, reaches down to the free
    // area's bottom and scrolls its content there, its buttons in sight.
    for (const int tall : {room.height() + 100, room.height() * 3}) {
        SCOPED_TRACE(tall);
        grows->setFixedHeight(tall);
        // The null test comes first because the scroll area appears only once it is needed. The
        // range is content height minus viewport height, and the viewport is no taller than the
        // free area, so it must reach at least tall minus that height: 100 in the first round. In
        // the second round this also waits out the old, smaller range.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return sheet.body() && sheet.body()->verticalScrollBar()->maximum() >= tall - room.height();
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.frameGeometry().left(), left);
        // The sheet fills the space exactly down to the last free row; staying inside the area
        // alone would also accept a sheet that is needlessly short.
        EXPECT_EQ(sheet.frameGeometry().bottom(), room.bottom());
        EXPECT_TRUE(room.contains(sheet.frameGeometry()));
        EXPECT_TRUE(onScreen(*done)) << done->mapToGlobal(QPoint(0, 0)).y();
        EXPECT_TRUE(onScreen(*sheet.titleLabel()));
        EXPECT_TRUE(onScreen(*sheet.body()));
        sheet.body()->verticalScrollBar()->setValue(sheet.body()->verticalScrollBar()->maximum());
        // The point at y = height() lies just past the content's last row. When it maps to the
        // viewport's height, that last row sits on the viewport's bottom edge, with nothing hidden
        // and no empty strip below.
        EXPECT_EQ(grows->mapTo(sheet.body()->viewport(), QPoint(0, grows->height())).y(),
                  sheet.body()->viewport()->height())
            << "scrolled down, the content's end comes into sight";
    }

    // Short again: no scrolling is left, and the sheet is as tall as what it holds.
    grows->setFixedHeight(120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.height() < room.height() / 2; }));
    QCoreApplication::processEvents();
    // Once made, the scroll area stays, so body() is not null here although the content fits
    // again. Its range must fall to 0 and its height to the content's 120, or the sheet would keep
    // empty space from its taller state.
    EXPECT_EQ(sheet.body()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(sheet.body()->height(), grows->height());
    EXPECT_TRUE(onScreen(*done));
}
