/*
 * Drives the help tips through a manual clock, so each wait is exact and no test sleeps through
 * one. Pointer events reach a control, the centre decides which tip is open, and the layer reports
 * the bubble to show; the tests read both ends. Other tests call the bubble's placing and
 * measuring directly with plain numbers, without a window. The last one uses a shown window and
 * platform pointer moves, because it is about events reaching a disabled control.
 */
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/Brand/TipBubble.h"
#include "RcloneKit/Async/ManualClock.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Ferrow;
using RcloneKit::seconds;

namespace {

// Delivers the event directly, wherever the real pointer is. Entering one control does not leave
// another, so a test must call leave() itself when it moves on.
void enter(QWidget& w)
{
    QEnterEvent event(QPointF(2, 2), w.mapToGlobal(QPointF(2, 2)), w.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&w, &event);
}

void leave(QWidget& w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&w, &event);
}

// The order of the members matters: tips is built from clock, and root comes after both, so its
// child widgets are destroyed while the clock and the centre still exist. The raw pointers belong
// to root.
struct Window {
    RcloneKit::ManualClock clock;
    HelpTipCenter tips{clock};
    ViewEnv env;
    QWidget root;
    CapsButton* a;
    CapsButton* b;
    CapsButton* silent;
    QLineEdit* line;
    HelpTipLayer* layer;

    Window()
    {
        env.clock = &clock;
        env.tips = &tips;
        env.reduceMotion = true;
        auto* column = new QVBoxLayout(&root);
        // Alpha has help and keys, Beta has help alone and Silent has neither, which gives the
        // tests a tip of each kind.
        CapsButton::Look la{QStringLiteral("Alpha")};
        la.help = QStringLiteral("Alpha's tip");
        la.keys = QStringLiteral("Ctrl+L");
        CapsButton::Look lb{QStringLiteral("Beta")};
        lb.help = QStringLiteral("Beta's tip");
        a = new CapsButton(env, la, &root);
        b = new CapsButton(env, lb, &root);
        silent = new CapsButton(env, {QStringLiteral("Silent")}, &root);
        line = new QLineEdit(&root);
        column->addWidget(a);
        column->addWidget(b);
        column->addWidget(silent);
        column->addWidget(line);
        layer = new HelpTipLayer(root, env);
        root.resize(400, 300);
        root.show();
    }
    // Returns an optional so that it compares directly with tips.current(), which is also empty
    // when no tip is open.
    std::optional<quint64> idOf(QWidget* w) const { return tips.idOf(*w); }
};

} // namespace

TEST(HelpTips, OpenAfterARestAndAtOnceForANeighbour)
{
    Window w;
    // No text: no tracking, nothing ever opens.
    enter(*w.silent);
    w.clock.advance(seconds(2));
    EXPECT_FALSE(w.tips.current());
    leave(*w.silent);

    enter(*w.a);
    // 0.49 s is just short of the half-second wait, and the 0.01 s that follows completes it, so
    // the limit is tested from both sides.
    w.clock.advance(seconds(0.49));
    EXPECT_FALSE(w.tips.current());
    w.clock.advance(seconds(0.01));
    EXPECT_EQ(w.tips.current(), w.idOf(w.a));
    EXPECT_FALSE(w.tips.instant());
    ASSERT_TRUE(w.layer->shown());
    EXPECT_EQ(w.layer->shown()->tip,
              (TipText{QStringLiteral("Alpha's tip"), QStringLiteral("Ctrl+L"), TipSide::below}));

    // Moving to the neighbour: the bubble follows at once, without the appear animation.
    leave(*w.a);
    // The clock has not moved since the leave, so no time has passed since the close and Beta
    // opens without a wait.
    enter(*w.b);
    EXPECT_EQ(w.tips.current(), w.idOf(w.b));
    EXPECT_TRUE(w.tips.instant());
    EXPECT_EQ(w.layer->shown()->tip.text, QStringLiteral("Beta's tip"));

    // A late close from the control whose bubble was replaced leaves the new one open.
    w.tips.close(*w.idOf(w.a));
    EXPECT_EQ(w.tips.current(), w.idOf(w.b));

    // Within 0.45 s of a close the next opens at once; after it the wait is half a second again.
    leave(*w.b);
    w.clock.advance(seconds(0.44));
    enter(*w.a);
    EXPECT_EQ(w.tips.current(), w.idOf(w.a));
    leave(*w.a);
    w.clock.advance(seconds(0.46));
    // 0.46 s is just past the 0.45 s in which a neighbour opens at once, so the full wait applies
    // again; 0.44 s above was still inside it.
    EXPECT_EQ(w.tips.delayForNext(), HelpTipCenter::openWait);
    enter(*w.b);
    EXPECT_FALSE(w.tips.current());
    w.clock.advance(seconds(0.5));
    EXPECT_EQ(w.tips.current(), w.idOf(w.b));
}

TEST(HelpTips, PressesKeysAndWheelCloseWithoutBeingSwallowed)
{
    Window w;
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    w.tips.installDismissal(app);
    // A second install must change nothing: the generation below is expected to rise by exactly
    // one for one key press.
    w.tips.installDismissal(app);

    // A click during the wait: the bubble never opens.
    enter(*w.a);
    w.clock.advance(seconds(0.3));
    // The click lands on another button than the one waiting, so dismissal has to watch the whole
    // application. The two waits of 0.3 s add up to 0.6 s, enough to have opened the tip had the
    // click not cancelled it.
    QTest::mouseClick(w.silent, Qt::LeftButton);
    w.clock.advance(seconds(0.3));
    EXPECT_FALSE(w.tips.current());
    leave(*w.a);

    // A key closes an open bubble and still reaches its target.
    enter(*w.b);
    w.clock.advance(seconds(0.5));
    ASSERT_TRUE(w.tips.current());
    const quint64 before = w.tips.generation();
    QTest::keyClick(w.line, Qt::Key_X);
    EXPECT_FALSE(w.tips.current());
    // The typed letter arriving shows that the dismissal only watches the event and passes it on.
    EXPECT_EQ(w.line->text(), QStringLiteral("x"));
    EXPECT_EQ(w.tips.generation(), before + 1);
    EXPECT_FALSE(w.layer->shown());

    // Leaving the window's controls hidden closes too.
    enter(*w.a);
    w.clock.advance(seconds(0.5));
    ASSERT_TRUE(w.tips.current());
    // No leave event is sent here, so hiding the control must be enough to close its tip.
    w.a->hide();
    EXPECT_FALSE(w.tips.current());
}

TEST(HelpTips, TheBubbleFlipsAtTheEdgesAndKeepsItsMargin)
{
    using P = TipBubble::Placement;
    // With a bubble of 100 by 40 and a gap of 8, the first row works out as follows: the control's
    // middle is 150 + 20 = 170, less half the bubble gives x = 120, and y = 100 + 20 + 8 = 128.
    // Above, y = 100 - 8 - 40 = 52.
    const QSizeF bubble(100, 40);
    const QSizeF window(400, 300);
    struct Row {
        const char* rule;
        QSizeF layer;
        QRectF control;
        TipSide side;
        QPointF topLeft;
    };
    // Flipping: at y = 260 a bubble below would end at 328, past 300, so it goes above at 260 - 48
    // = 212. In the layer 60 high neither side fits and the side asked for is kept. Sideways, the
    // right limit is 400 - 8 - 100 = 292; in a window 90 wide that limit is -2, and the left
    // margin of 8 wins. A control wider than the bubble, 200 against 100, gives its left edge of
    // 40 rather than its centre.
    const Row rows[] = {
        {"below, centred on a narrow control", window, {150, 100, 40, 20}, TipSide::below, {120, 128}},
        {"near the bottom it flips above", window, {150, 260, 40, 20}, TipSide::below, {120, 212}},
        {"asked above near the top it flips below", window, {150, 10, 40, 20}, TipSide::above, {120, 38}},
        {"above when there is room", window, {150, 100, 40, 20}, TipSide::above, {120, 52}},
        {"too short for either side it stays", {400, 60}, {150, 10, 40, 20}, TipSide::below, {120, 38}},
        {"never closer than 8 to the left edge", window, {0, 100, 20, 20}, TipSide::below, {8, 128}},
        {"nor to the right edge", window, {380, 100, 20, 20}, TipSide::below, {292, 128}},
        {"a narrow window keeps the left margin", {90, 300}, {30, 100, 20, 20}, TipSide::below, {8, 128}},
        {"a wide control aligns it with its left edge",
         window,
         {40, 100, 200, 20},
         TipSide::below,
         {40, 128}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(TipBubble::place(bubble, row.layer, row.control, row.side).topLeft, row.topLeft);
    }
    // It grows from the point nearest its control: the top edge below, the bottom edge above.
    EXPECT_EQ(TipBubble::place(bubble, window, {150, 100, 40, 20}, TipSide::below),
              (P{{120, 128}, {0.5, 0}}));
    EXPECT_EQ(TipBubble::place(bubble, window, {150, 100, 40, 20}, TipSide::above), (P{{120, 52}, {0.5, 1}}));
}

TEST(HelpTips, ShortTipsTakeTheirWidthAndLongOnesWrapAt292)
{
    EXPECT_EQ(tipKeys(QKeySequence(Qt::CTRL | Qt::Key_L)), QStringLiteral("Ctrl+L"));
    EXPECT_EQ(tipKeys(QKeySequence(Qt::ALT | Qt::Key_Left)), QStringLiteral("Alt+Left"));
    const QSizeF small = TipBubble::measure({QStringLiteral("Back"), std::nullopt});
    EXPECT_LT(small.width(), 100);
    const TipText longTip{
        QStringLiteral("Copies every chosen file and folder to the open folder on this computer, "
                       "keeping what is there already"),
        QStringLiteral("Ctrl+Shift+C")};
    const QSizeF wrapped = TipBubble::measure(longTip);
    // Text that wraps takes the full width allowed plus 14 of padding on either side, while the
    // short tip above stays as narrow as its word.
    EXPECT_EQ(wrapped.width(), TipBubble::kMaxWidth + 2 * 14);
    EXPECT_GT(wrapped.height(), 3 * 18.0);
    // Long names break at their separators rather than running out of the bubble.
    const QSizeF name =
        TipBubble::measure({QStringLiteral("Signed in as my_very_long_account_name@example.org.")});
    // At most, not equal: a break at a separator may leave the longest line short of the limit.
    EXPECT_LE(name.width(), TipBubble::kMaxWidth + 2 * 14);
}

TEST(HelpTips, AForcedTipShowsTheLastMatchingControlWithoutAPointer)
{
    Window w;
    // The copy carries the same clock and centre pointers, so the last check can show that a
    // forced tip never goes through the centre.
    ViewEnv forced = w.env;
    forced.forcedTip = QStringLiteral("Al");
    QWidget picture;
    auto* column = new QVBoxLayout(&picture);
    CapsButton::Look first{QStringLiteral("One")};
    first.help = QStringLiteral("Alpha one");
    CapsButton::Look second{QStringLiteral("Two")};
    // Both help texts begin with "Al", so the forced text fits either and the later control has to
    // win.
    second.help = QStringLiteral("Alpha two");
    auto* one = new CapsButton(forced, first, &picture);
    auto* two = new CapsButton(forced, second, &picture);
    column->addWidget(one);
    column->addWidget(two);
    auto* layer = new HelpTipLayer(picture, forced);
    picture.resize(300, 200);
    // This window is never shown, so the layer is told to look for its control by hand.
    layer->refresh();
    ASSERT_TRUE(layer->shown());
    EXPECT_EQ(layer->shown()->control, two);
    EXPECT_TRUE(layer->shown()->instant);
    EXPECT_FALSE(w.tips.current());
}

TEST(HelpTips, AButtonInADisabledContainerStillSaysWhyItIsOff)
{
    RcloneKit::ManualClock clock;
    HelpTipCenter tips(clock);
    ViewEnv env;
    env.clock = &clock;
    env.tips = &tips;
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    // Neither the box nor the button is given a parent; the layouts they are added to hand them to
    // root, which deletes them.
    auto* box = new QWidget;
    auto* inner = new QVBoxLayout(box);
    CapsButton::Look look{QStringLiteral("Go")};
    look.help = QStringLiteral("Starts it.");
    look.whyOff = QStringLiteral("Choose a folder first.");
    look.keys = QStringLiteral("Ctrl+G");
    auto* button = new CapsButton(env, look);
    inner->addWidget(button);
    column->addWidget(box);
    root.resize(200, 200);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    // Only the container is disabled. Qt then treats the button inside as disabled too, though its
    // own look never asked for it.
    box->setEnabled(false);
    // A real pointer, through the platform: off the button, then onto it.
    QTest::mouseMove(&root, QPoint(190, 190));
    QApplication::processEvents();
    // Moving from a point outside makes this a true crossing into the button. Calling enter()
    // would hand the event to the button directly and prove nothing about its delivery.
    QTest::mouseMove(button, QPoint(5, 5));
    QApplication::processEvents();
    clock.advance(HelpTipCenter::openWait);
    ASSERT_TRUE(tips.currentTip());
    // While the button is off, the reason replaces the ordinary help and the keys are left out, as
    // the shortcut would do nothing.
    EXPECT_EQ(*tips.currentTip(),
              (TipText{QStringLiteral("Choose a folder first."), std::nullopt, TipSide::below}));
}
