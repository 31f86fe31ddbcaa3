/*
 * Builds brand controls straight from a ViewEnv, drives them with clicks, keys or hand-made
 * events, and reads back their state, tips, accessibility data or drawn pixels. Rules that are
 * plain functions of their inputs, such as a button's fill or tip, are checked row by row from
 * tables. The focus tests need an active window, so they stop with an assertion when activation
 * fails. They then compare a picture taken without the focus to one taken with it and classify the
 * pixels that differ, which works only while both pictures have the same size.
 */
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "support/pictures/Picture.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Ferrow;
using Tone = CapsButton::Tone;

TEST(CapsButton, FillFollowsEmphasisToneHoverAndWhetherItIsOn)
{
    struct Row {
        bool emphasis;
        Tone tone;
        bool hovering;
        bool on;
        QColor fill;
    };
    // QColor's equality compares red, green and blue even at zero alpha, so the expected value has
    // to be panel2 made fully transparent; Qt::transparent, which is transparent black, would not
    // match.
    const QColor clear = Palette::withOpacity(Palette::panel2(), 0);
    // The rows pin two orders of precedence. Being off beats hovering: a hovered green button that
    // is off gets opacity 0.5, not the 0.88 of hovering. A missing emphasis beats the tone: grey
    // and green both hover to panel2 when emphasis is false.
    const Row rows[] = {
        {true, Tone::green, false, true, Palette::done()},
        {true, Tone::green, true, true, Palette::withOpacity(Palette::done(), 0.88)},
        {true, Tone::green, true, false, Palette::withOpacity(Palette::done(), 0.5)},
        {true, Tone::grey, false, true, Palette::panel2()},
        {true, Tone::grey, true, true, Palette::raised()},
        {true, Tone::grey, false, false, Palette::withOpacity(Palette::panel2(), 0.5)},
        {false, Tone::grey, false, true, clear},
        {false, Tone::grey, true, true, Palette::panel2()},
        {false, Tone::green, true, true, Palette::panel2()},
        {false, Tone::grey, true, false, clear},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.emphasis << int(row.tone) << row.hovering << row.on);
        EXPECT_EQ(CapsButton::fill(row.emphasis, row.tone, row.hovering, row.on), row.fill);
    }
}

TEST(CapsButton, TheTipSaysWhyOffAndNeverShowsKeysWhenOff)
{
    const QString help = QStringLiteral("Copies the files.");
    const QString why = QStringLiteral("Choose files first.");
    const QString keys = QStringLiteral("Ctrl+C");
    // An on button's tip needs help text; keys alone do not make one. An off button takes whyOff
    // first, then help, then nothing, and its keys are dropped in each of these cases, so a
    // shortcut that would do nothing is not advertised.
    struct Row {
        const char* rule;
        std::optional<QString> help, whyOff, keys;
        bool on;
        std::optional<TipText> tip;
    };
    const Row rows[] = {
        {"on: help with keys", help, why, keys, true, TipText{help, keys}},
        {"on without help: no tip, keys or not", std::nullopt, why, keys, true, std::nullopt},
        {"off: why it is off, no keys", help, why, keys, false, TipText{why, std::nullopt}},
        {"off without a reason: help, no keys", help, std::nullopt, keys, false, TipText{help, std::nullopt}},
        {"off with neither: no tip", std::nullopt, std::nullopt, keys, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        CapsButton::Look look{QStringLiteral("Copy")};
        look.help = row.help;
        look.whyOff = row.whyOff;
        look.keys = row.keys;
        EXPECT_EQ(CapsButton::tipFor(look, row.on), row.tip);
    }

    // A container that disables its content turns the button off just as its own flag does.
    QWidget box;
    CapsButton::Look look{QStringLiteral("Copy")};
    look.help = help;
    look.whyOff = why;
    look.keys = keys;
    // The box is the button's parent, so disabling the box disables the button through Qt's own
    // propagation while the look passed to the button stays as it was. The tip and the click
    // handling must therefore follow the effective state.
    auto* button = new CapsButton(ViewEnv{}, look, &box);
    QSignalSpy clicks(button, &BrandControl::clicked);
    button->click();
    EXPECT_EQ(clicks.size(), 1);
    box.setEnabled(false);
    EXPECT_FALSE(button->isOn());
    EXPECT_EQ(button->tip(), (TipText{why, std::nullopt}));
    // The spy still holds the one click made while the button was on. A count of 2 here would mean
    // that click() reports even when the button is off.
    button->click();
    EXPECT_EQ(clicks.size(), 1);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
    // Stops the test here, because the lines below dereference the interface.
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Copy"));
    EXPECT_TRUE(access->state().disabled);

    // Never cut: a long title widens the button.
    CapsButton longer(ViewEnv{}, {QStringLiteral("Copy every chosen file")});
    // Comparing the two size hints with a margin of 100 shows that the extra words really add
    // width; a button with a capped or fixed width would fail.
    EXPECT_GT(longer.sizeHint().width(),
              CapsButton(ViewEnv{}, {QStringLiteral("Copy")}).sizeHint().width() + 100);

    // With the last value false the button is off. No reason is given, so the tip falls back to
    // the help text without the keys, the same order as for CapsButton. The accessible name is the
    // title "Delete", not the symbol's name "trash".
    IconButton icon(ViewEnv{}, {QStringLiteral("trash"), QStringLiteral("Delete"), help, keys, false});
    EXPECT_EQ(icon.tip(), (TipText{help, std::nullopt}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&icon)->text(QAccessible::Name),
              QStringLiteral("Delete"));
}

TEST(BrandToggle, TheWholeRowFlipsItAndTheKnobSlides)
{
    BrandToggle toggle(ViewEnv{}, {QStringLiteral("Show hidden files")}, false);
    // A width of 400 leaves a wide empty stretch after the label, which the click at x = 390
    // relies on. At the size hint's width that point could lie outside the control.
    toggle.resize(400, 36);
    QSignalSpy flips(&toggle, &BrandToggle::toggled);
    // The knob's offset is 2 when off and 20 when on. The toggle is not shown on screen, so its
    // values jump and the end position can be read right after the click, without waiting for a
    // slide.
    EXPECT_EQ(toggle.knobOffset(), 2);
    // Far right of the label, in the empty part of the row.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(390, 18));
    // Must be an assertion that stops the test: the next line takes the first signal's first
    // argument, which does not exist in an empty list.
    ASSERT_EQ(flips.size(), 1);
    EXPECT_TRUE(flips.front().front().toBool());
    EXPECT_EQ(toggle.knobOffset(), 20);
    const auto state = QAccessible::queryAccessibleInterface(&toggle)->state();
    EXPECT_TRUE(state.checkable);
    EXPECT_TRUE(state.checked);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&toggle)->role(), QAccessible::CheckBox);
}

TEST(BrandField, StillPicturesShowPromptsAndAtMost24Bullets)
{
    // With isSnapshot set, pictureText() gives the string that stands in for the live entry, so
    // the rule can be checked without drawing anything.
    ViewEnv still;
    still.isSnapshot = true;
    struct Row {
        bool secure;
        QString text;
        QString shown;
    };
    // A secure text of 30 characters gives min(30, 24) = 24 bullets, while 5 characters give 5, so
    // short texts keep their length. An empty text shows the prompt whether or not the field is
    // secure, and in that case the prompt is not turned into bullets.
    const Row rows[] = {
        {true, QString(30, QLatin1Char('s')), QString(24, QChar(0x2022))},
        {true, QStringLiteral("12345"), QString(5, QChar(0x2022))},
        {true, QString(), QStringLiteral("Password")},
        {false, QString(), QStringLiteral("Password")},
        {false, QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const Row& row : rows) {
        BrandField field(still, {QStringLiteral("Password"), std::nullopt, row.secure}, row.text);
        EXPECT_EQ(field.pictureText(), row.shown);
    }

    BrandField single(ViewEnv{}, {QStringLiteral("Name")});
    EXPECT_FALSE(single.isMultiLine());
    EXPECT_EQ(single.sizeHint().height(), 40);
    BrandField::Look notes{QStringLiteral("Notes")};
    // A range of lines is what makes a field multi-line: 2 to 5 here, and 1 to 4 for the secure
    // field below. The secure flag does not force such a field back to one line.
    notes.minLines = 2;
    notes.maxLines = 5;
    BrandField multi(ViewEnv{}, notes);
    EXPECT_TRUE(multi.isMultiLine());
    EXPECT_GT(multi.sizeHint().height(), 40);
    BrandField::Look secret{QStringLiteral("Secret"), std::nullopt, true, 1, 4};
    BrandField secretRange(ViewEnv{}, secret);
    EXPECT_TRUE(secretRange.isMultiLine());
}

TEST(BrandField, AFocusRequestMovesTheFocusOnlyWhenItChanges)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* other = new BrandField(ViewEnv{}, {QStringLiteral("Other")});
    auto* field = new BrandField(ViewEnv{}, {QStringLiteral("Name")});
    column->addWidget(other);
    column->addWidget(field);
    window.show();
    window.activateWindow();
    // Qt gives the keyboard focus to a widget only in an active window, so the focus checks below
    // would mean nothing before this succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The number is a token, and a change in it is the request. The first value a field gets, 1
    // here, does not take the focus. Going from 7 to 8 moves it to the other field, repeating 1
    // leaves it there, and going from 1 to 2 brings it over. Callers can thus pass the same number
    // again on each update without pulling the focus away from the user.
    field->setFocusRequest(1);
    EXPECT_FALSE(field->hasEntryFocus());
    other->setFocusRequest(7);
    other->setFocusRequest(8);
    EXPECT_TRUE(other->hasEntryFocus());
    field->setFocusRequest(1);
    EXPECT_FALSE(field->hasEntryFocus());
    field->setFocusRequest(2);
    EXPECT_TRUE(field->hasEntryFocus());
    QSignalSpy submits(field, &BrandField::submitted);
    // The keys go to whatever widget holds the focus instead of to the field by name, so this also
    // proves that the request put the focus where typing reaches the field. Return submits once
    // and adds nothing to the text.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(submits.size(), 1);
}

TEST(Choosers, TheChoiceIsTheCallersAndIsReportedToAssistiveTechnology)
{
    // The value 9 belongs to no item. Nothing is chosen then; the control does not fall back to
    // its first item. Without help text there is no tip either.
    Segmented none(ViewEnv{}, {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}}, 9);
    EXPECT_FALSE(none.isChosen(0));
    EXPECT_FALSE(none.isChosen(1));
    EXPECT_FALSE(none.tip());

    // Items are matched by value and not by position, so both items with the value 1 count as
    // chosen when the choice is 1.
    Segmented twins(ViewEnv{},
                    {{QStringLiteral("A"), 1}, {QStringLiteral("Also A"), 1}, {QStringLiteral("B"), 2}}, 1,
                    QStringLiteral("Pick one."));
    EXPECT_TRUE(twins.isChosen(0));
    EXPECT_TRUE(twins.isChosen(1));
    EXPECT_EQ(twins.tip(), (TipText{QStringLiteral("Pick one."), std::nullopt, TipSide::below}));
    QSignalSpy picks(&twins, &Segmented::picked);
    // The second click picks an item that is already chosen and is still reported, so receivers of
    // picked must cope with repeats. at(1) is that second report, and it carries the item's value
    // 2, which only happens to equal its index.
    twins.item(2)->click();
    twins.item(2)->click();
    ASSERT_EQ(picks.size(), 2);
    EXPECT_EQ(picks.at(1).front(), QVariant(2));
    // The accessible state has to move along with the choice: item 2 gains selected and item 0
    // loses it.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(twins.item(2))->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(twins.item(0))->state().selected);

    TabStrip tabs(ViewEnv{},
                  {{QStringLiteral("a"), QStringLiteral("General"), QStringLiteral("gearshape"),
                    QStringLiteral("All.")},
                   {QStringLiteral("b"), QStringLiteral("Accounts"), QStringLiteral("person.2"),
                    QStringLiteral("Who.")}},
                  QStringLiteral("a"));
    tabs.item(1)->click();
    EXPECT_EQ(tabs.selection(), QStringLiteral("b"));
    EXPECT_EQ(tabs.item(1)->tip(), (TipText{QStringLiteral("Who."), std::nullopt, TipSide::below}));
    // tip() returns an optional that is dereferenced here, so an unchosen tab must have its tip as
    // well.
    EXPECT_EQ(tabs.item(0)->tip()->text, QStringLiteral("All."));
    QAccessibleInterface* open = QAccessible::queryAccessibleInterface(tabs.item(1));
    EXPECT_EQ(open->role(), QAccessible::PageTab);
    EXPECT_TRUE(open->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(tabs.item(0))->state().selected);

    Lockup lockup(20);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&lockup)->text(QAccessible::Name),
              QStringLiteral("hal.vane, Ferrow"));
    // Doubling the size from 20 to 40 should double the width and height. The tolerance of 3
    // leaves room for rounding to whole pixels and for font metrics that do not scale exactly.
    const QSize once = lockup.sizeHint();
    const QSize twice = Lockup(40).sizeHint();
    EXPECT_NEAR(twice.width(), 2 * once.width(), 3);
    EXPECT_NEAR(twice.height(), 2 * once.height(), 3);
}

TEST(PressStyle, PressedControlsShrinkUnlessMotionIsReduced)
{
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        ViewEnv env;
        env.reduceMotion = reduce;
        // Not shown on screen: values jump, so the picture shows the pressed state itself.
        CapsButton button(env, {QStringLiteral("Compare"), std::nullopt, true});
        button.resize(button.sizeHint());
        // The press is sent without a matching release, so the button is still held down when it
        // is drawn below.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        EXPECT_TRUE(button.pressed());
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The flags leave out DrawWindowBackground, so pixels the control does not paint keep the
        // transparent fill from the line above. With motion the shrunken button leaves column 0 at
        // alpha 0; with reduced motion its fill already shows panel2 in column 1.
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The fill reaches the left edge only at full size.
        if (reduce)
            EXPECT_EQ(image.pixelColor(1, button.height() / 2), Palette::panel2());
        else
            EXPECT_EQ(image.pixelColor(0, button.height() / 2).alpha(), 0);
    }
}

TEST(TextButton, BrightUnderThePointerAndNeverDimmed)
{
    TextButton crumb(ViewEnv{}, {QStringLiteral("Documents"), false, Palette::textTertiary()});
    crumb.resize(crumb.sizeHint());
    // Finds the highest red value in the drawing. The ground is black, so the soft edges of
    // letters can only be darker than the text colour, and the maximum comes from the solid part
    // of a stroke.
    const auto brightest = [&crumb] {
        QImage image(crumb.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        crumb.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int most = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                most = std::max(most, image.pixelColor(x, y).red());
        return most;
    };
    EXPECT_NEAR(brightest(), 176, 2);
    // The crumb is not on screen and the real pointer is not involved, so the enter event is made
    // by hand. The brightest red must rise from about 176 to about 240.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&crumb, &enter);
    EXPECT_NEAR(brightest(), 240, 2);
    EXPECT_FALSE(crumb.tip());
}

namespace {

// Shows the window active on the brand's own background, as a sheet shows its controls.
bool showOnTheBrandsGround(QWidget& window)
{
    // Callers measure pixels against this flat background and send keys to
    // QApplication::focusWidget(), so they need both the colour and the activation. The result is
    // false when the window does not become active within the wait's time limit, and callers
    // assert on it before going on.
    window.setAutoFillBackground(true);
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, Palette::void_());
    window.setPalette(dark);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

TEST(FocusRing, WhateverHoldsTheKeyboardFocusShowsIt)
{
    // The controls of a setup sheet in the order Tab reaches them: plain and filled buttons, a symbol
    // button, a link-like text, switches off and on, and the Password/Key file choice.
    ViewEnv env;
    env.reduceMotion = true;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // The expected Tab order. It follows the order in which the controls enter the layout, so a
    // control added in between has to be added to this list in the same place.
    QList<QWidget*> stops;
    // Names the control, hands it to the window through the layout, which becomes its owner that
    // way, and returns it so that it can be appended to the stops in one expression.
    const auto add = [&](QWidget* control, const char* name) {
        control->setObjectName(QString::fromLatin1(name));
        column->addWidget(control);
        return control;
    };
    stops << add(new CapsButton(env, {QStringLiteral("Cancel"), QStringLiteral("xmark")}), "cancel");
    stops << add(new CapsButton(env, {QStringLiteral("Add"), QStringLiteral("checkmark"), true, Tone::green}),
                 "add");
    stops << add(new IconButton(env, {QStringLiteral("trash"), QStringLiteral("Delete")}), "delete");
    stops << add(new TextButton(env, {QStringLiteral("Documents"), false, Palette::textSecondary()}),
                 "crumb");
    stops << add(new BrandToggle(env, {QStringLiteral("Show hidden files")}, false), "switchOff");
    stops << add(new BrandToggle(env, {QStringLiteral("Keep rclone up to date")}, true), "switchOn");
    auto* login = static_cast<Segmented*>(add(
        new Segmented(env, {{QStringLiteral("Password"), 0}, {QStringLiteral("Key file"), 1}}, 0), "login"));
    // The group itself is not a stop; its two items are. They come after six named controls, at
    // indices 6 and 7, so when they have no object name they are traced as login-6 and login-7.
    stops << login->item(0) << login->item(1);
    window.resize(420, 420);
    ASSERT_TRUE(showOnTheBrandsGround(window));
    // An activated window may hand its first control the focus by itself.
    if (QWidget* first = QApplication::focusWidget())
        first->clearFocus();

    // The reference for each comparison below. It must be taken while nothing has the focus, or
    // one control's ring would already be part of it.
    const QImage rest = FerrowTest::picture(window, QStringLiteral("no-focus")).image;
    // The first stop gets the focus directly, with Tab as the reason. From the second stop on, a
    // real Tab key press is sent to the current focus widget, so the walk tests the order as well
    // as the ring.
    stops.first()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 0; i < stops.size(); ++i) {
        QWidget* stop = stops[i];
        const QString name =
            stop->objectName().isEmpty() ? QStringLiteral("login-%1").arg(i) : stop->objectName();
        SCOPED_TRACE(name.toStdString());
        if (i > 0)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), stop) << "Tab reaches each control in turn";
        const QImage shown = FerrowTest::picture(window, QStringLiteral("focus-") + name).image;
        ASSERT_EQ(shown.size(), rest.size());
        // The control's rectangle in window coordinates. It is compared directly with image
        // coordinates, which requires one image pixel per widget pixel.
        const QRect own(stop->mapTo(&window, QPoint(0, 0)), stop->size());
        int ring = 0;
        int elsewhere = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                // Sorts each changed pixel by place. Inside the control it counts as ring only if
                // it has exactly the accent colour, so a blended pixel on a rounded corner adds
                // nothing. Outside the control a change of any colour counts against the test.
                if (shown.pixel(x, y) == rest.pixel(x, y))
                    continue;
                if (own.contains(x, y))
                    ring += shown.pixelColor(x, y) == Palette::accent() ? 1 : 0;
                else
                    ++elsewhere;
            }
        EXPECT_GE(ring, 40) << "an accent ring inside the control";
        // This also catches a ring left behind on the previous stop, since the reference picture
        // has no ring at all.
        EXPECT_EQ(elsewhere, 0) << "only the control with the focus changes";
    }
}

// A switch as wide as it asks to be, as the setup sheet's Checksum stands: the focus ring goes round it
// clear of the label's letters.
TEST(FocusRing, ASwitchsRingLeavesItsLabelWhole)
{
    ViewEnv env;
    env.reduceMotion = true;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* toggle = new BrandToggle(env, {QStringLiteral("Checksum")}, true);
    // The left alignment keeps the switch at its size hint. Without it the column would stretch
    // the switch to the full width, and the ring would have spare room beside the label.
    column->addWidget(toggle, 0, Qt::AlignLeft);
    auto* other = new CapsButton(env, {QStringLiteral("Cancel"), QStringLiteral("xmark")});
    column->addWidget(other, 0, Qt::AlignLeft);
    window.resize(420, 160);
    ASSERT_TRUE(showOnTheBrandsGround(window));
    // Parks the focus on the other control so that the reference is drawn without a ring.
    // Shift+Tab then steps back to the switch, which comes first in the column.
    other->setFocus(Qt::TabFocusReason);
    const QImage rest = toggle->grab().toImage();
    QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), toggle);
    const QImage ringed = FerrowTest::picture(*toggle, QStringLiteral("checksum-focused")).image;
    ASSERT_EQ(ringed.size(), rest.size());
    // The label's ink: what differs from the background right of the switch's track.
    const QColor ground = rest.pixelColor(rest.width() - 1, 0);
    // Starts as a null rectangle, and uniting with a null rectangle gives the other one, so the
    // first differing pixel sets the bounds and later ones widen them. The scan begins at column
    // 48 to keep the switch itself out.
    QRect ink;
    for (int y = 0; y < rest.height(); ++y)
        for (int x = 44 + 4; x < rest.width(); ++x)
            if (rest.pixelColor(x, y) != ground)
                ink |= QRect(x, y, 1, 1);
    // Without any ink the rectangle would contain no point, and the overlap check at the end would
    // pass without having tested anything.
    ASSERT_TRUE(ink.isValid());
    int ring = 0;
    int onLabel = 0;
    for (int y = 0; y < ringed.height(); ++y)
        for (int x = 0; x < ringed.width(); ++x)
            if (ringed.pixel(x, y) != rest.pixel(x, y)) {
                ++ring;
                // The bounds grow by one pixel on each side, so a ring that merely touches the
                // letters also fails. Ink in columns 50 to 100, for instance, forbids changes in
                // columns 49 to 101.
                onLabel += ink.adjusted(-1, -1, 1, 1).contains(x, y) ? 1 : 0;
            }
    EXPECT_GE(ring, 40);
    EXPECT_EQ(onLabel, 0) << "ink " << ink.x() << ".." << ink.right() << " in " << toggle->width();
}

// The ring of a crumb of the path bar and of a switch goes round what the control draws, never over
// it: no pixel the ring changes was part of a letter or of the switch's track.
TEST(FocusRing, GoesRoundACrumbsLettersAndASwitchsTrack)
{
    ViewEnv env;
    env.reduceMotion = true;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QList<QWidget*> controls;
    // A crumb of two characters and a longer one: the ring has to fit round both and still change
    // at least 40 pixels.
    for (const QString& crumb : {QStringLiteral("h2"), QStringLiteral("Dropbox:")}) {
        auto* button = new TextButton(env, {crumb, true, Palette::text()});
        button->setObjectName(crumb);
        column->addWidget(button, 0, Qt::AlignLeft);
        controls.append(button);
    }
    for (const bool on : {false, true}) {
        auto* toggle = new BrandToggle(env, {QStringLiteral("Checksum")}, on);
        toggle->setObjectName(on ? QStringLiteral("checksum-on") : QStringLiteral("checksum-off"));
        column->addWidget(toggle, 0, Qt::AlignLeft);
        controls.append(toggle);
    }
    auto* other = new CapsButton(env, {QStringLiteral("Cancel"), QStringLiteral("xmark")});
    column->addWidget(other, 0, Qt::AlignLeft);
    window.resize(420, 300);
    ASSERT_TRUE(showOnTheBrandsGround(window));
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        // Takes the focus off the control before the reference is grabbed, so that any pixel that
        // differs afterwards belongs to the ring.
        other->setFocus(Qt::TabFocusReason);
        const QImage rest = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        const QImage ringed =
            FerrowTest::picture(*control, QStringLiteral("ring-") + control->objectName()).image;
        ASSERT_EQ(ringed.size(), rest.size());
        // The top left corner stands for the background, so nothing may be drawn there at rest.
        const QColor ground = rest.pixelColor(0, 0);
        int ring = 0;
        // Holds the coordinates of at most five overlapped pixels to keep a failure message short.
        // The cap does not weaken the check, since a single entry already makes the list differ
        // from the empty one.
        QStringList over;
        for (int y = 0; y < ringed.height(); ++y)
            for (int x = 0; x < ringed.width(); ++x) {
                if (ringed.pixel(x, y) == rest.pixel(x, y))
                    continue;
                ++ring;
                // A changed pixel that was not background at rest was part of a letter or of the
                // track. This judges pixel by pixel, so a ring may run through gaps in the drawing
                // that a check against a bounding rectangle would reject.
                if (rest.pixelColor(x, y) != ground && over.size() < 5)
                    over.append(QStringLiteral("%1,%2").arg(x).arg(y));
            }
        EXPECT_GE(ring, 40) << "a ring shows";
        EXPECT_EQ(over, QStringList()) << "in " << control->width() << " x " << control->height();
    }
}
