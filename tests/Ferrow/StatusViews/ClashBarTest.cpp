#include "Ferrow/StatusViews/ClashBar.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/StatusViews/DeskQuestions.h"
#include "RcloneKit/Transfer/ClashDesk.h"
#include "StatusTestSupport.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using StatusTest::HandQuestions;

namespace {

QStringList names(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out.append(u"Render %1 final.mov"_s.arg(i));
    return out;
}

} // namespace

// The bar for 1, 5 and 25 names: its title, the three names it shows, the remainder and the tip.
TEST(ClashBar, TitleNamesRemainderAndTip)
{
    StatusTest::brand();
    struct Case {
        int count;
        QString title;
        QString remainder;
        QString tipEnd;
        qsizetype tipLines;
    };
    const Case cases[] = {
        {1, u"1 file is there already and differs"_s, QString(), u"Render 1 final.mov"_s, 1},
        {5, u"5 files are there already and differ"_s, u"and 2 more"_s, u"Render 5 final.mov"_s, 5},
        {25, u"25 files are there already and differ"_s, u"and 22 more"_s, u"and 5 more"_s, 21},
    };
    for (const Case& c : cases) {
        HandQuestions questions;
        questions.all = names(c.count);
        ClashBar bar(StatusTest::stillEnv(), questions);
        EXPECT_EQ(bar.titleLabel()->text(), c.title);
        EXPECT_EQ(bar.shownNames(), names(std::min(c.count, 3)));
        EXPECT_EQ(bar.remainder(), c.remainder);
        const QStringList tip = bar.namesTip().split(u'\n');
        EXPECT_EQ(tip.size(), c.tipLines) << c.count;
        EXPECT_EQ(tip.last(), c.tipEnd) << c.count;
        StatusTest::fit(bar, 420);
        const auto shot = FerrowTest::picture(bar, u"clash-bar-%1"_s.arg(c.count), 2);
        EXPECT_EQ(FerrowTest::faults(shot, bar), QStringList()) << c.count;
    }
}

// One answer settles every question, with the switch read at the moment of the click; the switch
// starts off in every new bar and stands on its own line in a narrow one.
TEST(ClashBar, AnswersCarryTheRememberSwitch)
{
    StatusTest::brand();
    HandQuestions questions;
    questions.all = names(2);
    {
        ClashBar bar(StatusTest::stillEnv(), questions);
        EXPECT_FALSE(bar.rememberSwitch()->value());
        bar.replaceButton()->click();
        EXPECT_EQ(questions.answers, (QList<HandQuestions::Answer>{{true, false}}));
        EXPECT_EQ(bar.titleLabel()->text(), u"0 files are there already and differ"_s)
            << "the bar follows the desk";
    }
    questions.set(names(3));
    ClashBar again(StatusTest::stillEnv(), questions);
    EXPECT_FALSE(again.rememberSwitch()->value()) << "a new bar starts with the switch off";
    again.rememberSwitch()->click();
    EXPECT_TRUE(again.rememberSwitch()->value());
    again.skipButton()->click();
    EXPECT_EQ(questions.answers.last(), (HandQuestions::Answer{false, true}));

    questions.set(names(1));
    ClashBar wide(StatusTest::stillEnv(false), questions);
    ClashBar narrow(StatusTest::stillEnv(true), questions);
    StatusTest::fit(wide, 700);
    StatusTest::fit(narrow, 400);
    EXPECT_EQ(wide.rememberSwitch()->y(),
              wide.replaceButton()->y() +
                  (wide.replaceButton()->height() - wide.rememberSwitch()->height()) / 2)
        << "wide: the switch leads the button row";
    EXPECT_LT(narrow.rememberSwitch()->geometry().bottom(), narrow.replaceButton()->y())
        << "narrow: the switch stands above the buttons";
    const auto shot = FerrowTest::picture(wide, u"clash-bar-wide"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, wide), QStringList());
}

// The bar over the engine's own clash desk: its names and count, a new question redrawing it, and
// the answer handed to whoever owns what an answer does.
TEST(ClashBar, ReadsTheClashDesk)
{
    StatusTest::brand();
    RcloneKit::ClashDesk desk;
    QList<HandQuestions::Answer> answers;
    DeskQuestions questions(desk, [&](bool replace, bool remember) {
        answers.append({replace, remember});
        desk.takeAll();
    });
    RcloneKit::ClashDesk::Question first;
    first.id = QUuid::createUuid();
    first.names = {u"a.mov"_s, u"b.mov"_s};
    desk.add(first);
    ClashBar bar(StatusTest::stillEnv(), questions);
    EXPECT_EQ(bar.titleLabel()->text(), u"2 files are there already and differ"_s);
    RcloneKit::ClashDesk::Question second = first;
    second.id = QUuid::createUuid();
    second.names = {u"c.mov"_s, u"d.mov"_s};
    desk.add(second);
    EXPECT_EQ(bar.titleLabel()->text(), u"4 files are there already and differ"_s);
    EXPECT_TRUE(bar.skipButton()->look().emphasis);
    EXPECT_FALSE(bar.replaceButton()->look().emphasis);
    // A file smaller than its source may be a cut-off copy's: Skip is no longer the suggested answer.
    RcloneKit::ClashDesk::Question third = first;
    third.id = QUuid::createUuid();
    third.names = {u"e.mov"_s};
    third.smaller = true;
    desk.add(third);
    EXPECT_FALSE(bar.skipButton()->look().emphasis);
    EXPECT_TRUE(bar.replaceButton()->look().emphasis);
    EXPECT_EQ(bar.shownNames(), (QStringList{u"a.mov"_s, u"b.mov"_s, u"c.mov"_s}));
    EXPECT_EQ(bar.remainder(), u"and 2 more"_s);
    bar.rememberSwitch()->click();
    bar.replaceButton()->click();
    EXPECT_EQ(answers, (QList<HandQuestions::Answer>{{true, true}}));
    EXPECT_EQ(desk.count(), 0);
}
