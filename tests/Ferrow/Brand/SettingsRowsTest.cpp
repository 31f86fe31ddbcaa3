// The rows settings pages are built from: a fact, a folder, an rclone program, a number.

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/FolderField.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/InstallRow.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::RcloneInstall;

namespace {

// The surroundings each row is built with. The clock is declared before the tips because they are
// constructed from it, and env points at both. Each test therefore makes its Env before its
// widgets, so that it is destroyed after them.
struct Env {
    RcloneKit::ManualClock clock;
    HelpTipCenter tips{clock};
    ViewEnv env;
    Env()
    {
        // The test program must have created its QApplication before an Env is built, because the
        // instance is dereferenced here.
        WindowChrome::applyLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        Fonts::registerAll();
        env.clock = &clock;
        env.tips = &tips;
        // Colours are checked right after an event, without moving the manual clock on, so an
        // animated change would be caught before its end.
        env.reduceMotion = true;
    }
};

// Sends the enter or leave event straight to the widget and returns once it has been handled. No
// real pointer moves, so other widgets hear nothing and a test must send each of them its own
// event.
void hover(QWidget& w, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(4, 4), w.mapToGlobal(QPointF(4, 4)), w.mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w, &leave);
    }
}

} // namespace

TEST(FactRow, AProblemSignStandsBetweenLabelAndValueAndLongValuesLoseTheirMiddle)
{
    Env e;
    QWidget box;
    box.resize(420, 200);
    auto* column = new QVBoxLayout(&box);
    // 294 characters, far more than three lines can hold in a box 420 wide, so the value has to be
    // cut.
    const QString longPath =
        u"/home/ann/Projects/"_s + QString(u"very-long-folder-name/"_s).repeated(12) + u"rclone.conf"_s;
    auto* plain = new FactRow(e.env, {u"Version"_s, u"1.68.2"_s, true});
    auto* trouble =
        new FactRow(e.env, {u"Config"_s, longPath, true, u"Where rclone reads its remotes."_s, true});
    column->addWidget(plain);
    column->addWidget(trouble);
    // Takes up the spare height of the box. Without it the layout could stretch the rows, and the
    // height checks below would measure the box instead of the rows.
    column->addStretch(1);
    const FerrowTest::Picture shot = FerrowTest::picture(box, u"fact-rows"_s);

    EXPECT_EQ(plain->problemSign(), nullptr);
    ASSERT_NE(trouble->problemSign(), nullptr);
    EXPECT_EQ(trouble->problemSign()->accessibleName(), u"Problem"_s);
    const int signX = trouble->problemSign()->geometry().center().x();
    EXPECT_GT(signX, 96);
    EXPECT_LT(signX, trouble->valueLabel()->geometry().left());
    // Three lines at most, with both ends of the path kept.
    const QFontMetrics metrics(trouble->valueLabel()->look().font);
    EXPECT_LE(trouble->height(), 3 * metrics.lineSpacing() + 4);
    // At least two lines' worth of height shows that the path really wraps before it is cut,
    // rather than being squeezed into one line.
    EXPECT_GE(trouble->height(), 2 * metrics.lineSpacing());
    EXPECT_EQ(plain->height(), 36) << "a row is at least 36 high";
    EXPECT_TRUE(shot.cutTexts().contains(longPath));
    // A value that may be shortened counts as cut, not as a text that does not fit, so the long
    // path is in the first list and not in this one.
    EXPECT_EQ(shot.textsThatDoNotFit(), QStringList());
    EXPECT_EQ(e.tips.tipOf(*trouble)->text, u"Where rclone reads its remotes."_s);
    EXPECT_FALSE(e.tips.tipOf(*plain));
}

TEST(FolderField, ShowsItsPromptWhileEmptyAndReportsChoicesAndClears)
{
    Env e;
    std::optional<QString> next = u"/data/renders"_s;
    QList<std::optional<QString>> asked;
    FolderField field(e.env, {u"Ask each time"_s, u"Where downloads go."_s}, QString(),
                      [&](const std::optional<QString>& at) {
                          asked.append(at);
                          return next;
                      });
    QStringList edits;
    QObject::connect(&field, &FolderField::edited, [&](const QString& path) { edits.append(path); });
    field.resize(600, 40);
    FerrowTest::picture(field, u"empty"_s);
    EXPECT_EQ(field.shown()->text(), u"Ask each time"_s);
    EXPECT_EQ(field.shown()->look().color, Palette::textTertiary());
    EXPECT_FALSE(field.clearButton()->isOn());
    EXPECT_EQ(field.chooseButton()->tip()->side, TipSide::above);

    field.chooseButton()->click();
    EXPECT_EQ(edits, QStringList{u"/data/renders"_s});
    EXPECT_EQ(field.shown()->text(), u"/data/renders"_s);
    EXPECT_EQ(field.shown()->look().color, Palette::text());
    EXPECT_TRUE(field.clearButton()->isOn());
    next.reset();
    field.chooseButton()->click();
    EXPECT_EQ(edits.size(), 1) << "a cancelled dialog changes nothing";
    // The dialog is told the folder the field holds: none at the first click, the chosen one at
    // the second. The cancelled call is recorded as well, since the dialog was still asked.
    EXPECT_EQ(asked, (QList<std::optional<QString>>{std::nullopt, u"/data/renders"_s}));

    field.clearButton()->click();
    // Clearing is reported as an edit to an empty string, so a listener sees it through the same
    // signal as a choice.
    EXPECT_EQ(edits, (QStringList{u"/data/renders"_s, QString()}));
    EXPECT_EQ(field.shown()->text(), u"Ask each time"_s);
    EXPECT_FALSE(field.clearButton()->isOn());
}

TEST(InstallRow, NamesTheOwnCopyFerrowAndShowsWhichProgramIsInUse)
{
    Env e;
    // The two installs differ in their origin, and that shows in the names: the ferrow one is
    // called "Ferrow" and has its path moved to the tip, while the found one goes by its path.
    const RcloneInstall own{u"/home/ann/.local/share/Ferrow/rclone/rclone"_s, u"1.68.2"_s,
                            RcloneInstall::Origin::ferrow, std::nullopt};
    const RcloneInstall found{u"/usr/bin/rclone"_s, u"1.60.1-DEV"_s, RcloneInstall::Origin::found,
                              std::nullopt};
    QWidget box;
    box.resize(560, 120);
    auto* column = new QVBoxLayout(&box);
    auto* ownRow = new InstallRow(e.env, own, true);
    auto* foundRow = new InstallRow(e.env, found, false);
    column->addWidget(ownRow);
    column->addWidget(foundRow);
    int chosen = 0;
    QObject::connect(foundRow, &InstallRow::clicked, [&] { ++chosen; });
    const FerrowTest::Picture shot = FerrowTest::picture(box, u"install-rows"_s);

    EXPECT_EQ(ownRow->name(), u"Ferrow"_s);
    EXPECT_EQ(
        ownRow->tip()->text,
        u"The copy of rclone this app keeps for itself, at /home/ann/.local/share/Ferrow/rclone/rclone."_s);
    EXPECT_EQ(foundRow->name(), u"/usr/bin/rclone"_s);
    EXPECT_EQ(foundRow->tip()->text, u"Choose which copy of rclone this app runs."_s);
    EXPECT_EQ(ownRow->height(), 40);

    // The program in use keeps its fill under the pointer; another one lights up.
    for (const bool in : {false, true}) {
        // The first round sends leave events and checks the fills at rest, the second sends enter
        // events. The found row goes from inset to panel, while the row in use stays at panel2 in
        // both.
        hover(*ownRow, in);
        hover(*foundRow, in);
        EXPECT_EQ(ownRow->fill(), Palette::panel2());
        EXPECT_EQ(foundRow->fill(), in ? Palette::panel() : Palette::inset());
    }
    foundRow->click();
    EXPECT_EQ(chosen, 1);
    // The picture was taken before any hover event, so this is the fill at rest, read near the
    // left edge at half the row's height of 40.
    EXPECT_EQ(shot.colourAt(QPointF(ownRow->x() + 4, ownRow->y() + 20)), Palette::panel2());
    QStringList drawn;
    for (const auto& run : shot.texts)
        drawn.append(run.text);
    // The texts come in the order they were drawn, not from left to right. Versions get a "v" in
    // front, so 1.68.2 becomes v1.68.2, and only the row in use says so.
    EXPECT_EQ(drawn,
              (QStringList{u"In use"_s, u"v1.68.2"_s, u"Ferrow"_s, u"v1.60.1-DEV"_s, u"/usr/bin/rclone"_s}));
    EXPECT_EQ(shot.textsThatDoNotFit(), QStringList());
}

// While the user types, the number they type stays theirs: an outside change waits, Escape throws the
// typing away, and leaving the box takes what was typed.
TEST(Counter, TypingIsLeftAloneUntilItEnds)
{
    Env e;
    QWidget box;
    auto* column = new QVBoxLayout(&box);
    auto* counter = new Counter(e.env, {u"Transfers at once"_s, 1, 8, 1, QString(), std::nullopt}, 2);
    auto* elsewhere = new QLineEdit();
    column->addWidget(counter);
    column->addWidget(elsewhere);
    std::vector<int> edits;
    QObject::connect(counter, &Counter::edited, [&](int v) { edits.push_back(v); });
    box.show();
    box.activateWindow();
    // Qt gives keyboard focus only to widgets of the active window, so without this wait the entry
    // might never count as being typed in.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));

    QLineEdit* entry = counter->entry();
    entry->setFocus();
    QTRY_VERIFY(counter->typing());
    // With the old number selected, the key replaces it; otherwise the digit would be added to
    // what is there.
    entry->selectAll();
    QTest::keyClicks(entry, u"5"_s);
    // The new value is held back from the box but not lost: after Escape the box shows 3, neither
    // the 5 that was typed nor the 2 it started with. No edit is reported, because nothing the
    // user typed was taken.
    counter->setValue(3);
    EXPECT_EQ(counter->typed(), u"5"_s) << "an outside change never overwrites what is being typed";
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_FALSE(counter->typing());
    EXPECT_EQ(counter->typed(), u"3"_s);
    EXPECT_EQ(counter->value(), 3);
    EXPECT_TRUE(edits.empty());

    entry->setFocus();
    QTRY_VERIFY(counter->typing());
    entry->selectAll();
    QTest::keyClicks(entry, u"6"_s);
    // Moving the focus away ends the typing and takes the 6. It is reported exactly once, and the
    // outside change to 4 that follows adds no further edit.
    elsewhere->setFocus();
    QTRY_VERIFY(!counter->typing());
    EXPECT_EQ(counter->value(), 6);
    EXPECT_EQ(edits, std::vector<int>{6});
    counter->setValue(4);
    EXPECT_EQ(counter->typed(), u"4"_s) << "not typing, the box follows";
}
