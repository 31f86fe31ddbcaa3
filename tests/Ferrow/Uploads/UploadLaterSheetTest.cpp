// The upload sheet over a hand-made host: its source words, the optional Limit or Sign-in row, the
// countdown and its start time, the two sets of options, the settle minutes, the start button's
// state and tips, Start and Cancel; the number row it uses; and pictures with each optional row.

#include "Ferrow/Uploads/UploadLaterSheet.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/Brand/Frames.h"
#include "UploadSheetTestHost.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::AccountFailure;
using RcloneKit::LocalItem;
using RcloneKit::UploadOptions;

namespace {

const QTimeZone utc = QTimeZone::utc();

ViewEnv still()
{
    ViewEnv env;
    env.reduceMotion = true;
    return env;
}

// The draft the panel makes with the default settings: a later start after the stored 90 minutes.
UploadLaterDraft draft(bool startNow = false)
{
    UploadLaterDraft d;
    d.id = QUuid::createUuid();
    d.items = {LocalItem(u"/home/ann/Shoot"_s, true)};
    d.destination = u"drive:Renders"_s;
    d.startNow = startNow;
    d.hours = 1;
    d.minutes = 30;
    d.nowOptions = UploadOptions::now();
    d.laterOptions = UploadOptions();
    return d;
}

std::optional<QString> whyOff(const CapsButton& button)
{
    const auto tip = CapsButton::tipFor(button.look(), button.isOn());
    return tip ? std::optional<QString>(tip->text) : std::nullopt;
}

} // namespace

// A typed number is trimmed, read as a whole decimal and brought into the range; anything else is
// refused.
TEST(Counter, ReadsTypedNumbersAndStepsWithinItsRange)
{
    struct Row {
        QString typed;
        std::optional<int> value;
    };
    for (const Row& row : QList<Row>{{u" 5 "_s, 5},
                                     {u"+3"_s, 3},
                                     {u"-2"_s, 1},
                                     {u"99"_s, 8},
                                     {u"1234567"_s, std::nullopt},
                                     {u"12a"_s, std::nullopt},
                                     {u""_s, std::nullopt},
                                     {u"+"_s, std::nullopt},
                                     {u"-"_s, std::nullopt},
                                     {u"\u0663"_s, std::nullopt},
                                     {u"\t7\t"_s, 7}})
        EXPECT_EQ(CounterEntry::value(row.typed, 1, 8), row.value) << row.typed.toStdString();

    UploadSheetTest::brand();
    Counter counter(still(), {u"At once"_s, 1, 8, 2, {}, std::nullopt}, 7);
    std::vector<int> edits;
    QObject::connect(&counter, &Counter::edited, [&](int v) { edits.push_back(v); });
    EXPECT_TRUE(counter.moreButton()->isOn());
    counter.moreButton()->click();
    EXPECT_EQ(counter.value(), 8) << "a step never leaves the range";
    EXPECT_FALSE(counter.moreButton()->isOn());
    counter.entry()->setText(u"12a"_s);
    counter.commit();
    EXPECT_EQ(counter.typed(), u"8"_s) << "a refused entry shows the number again";
    counter.entry()->setText(u"0"_s);
    counter.commit();
    EXPECT_EQ(counter.value(), 1);
    EXPECT_FALSE(counter.fewerButton()->isOn());
    EXPECT_EQ(edits, (std::vector<int>{8, 1}));
}

// The words of the From box, the destination tip and the settle wait in minutes.
TEST(UploadLaterSheet, Words)
{
    EXPECT_EQ(UploadSheetWords::source({}), u"A folder or files on this computer"_s);
    EXPECT_EQ(UploadSheetWords::source(
                  {LocalItem(u"/a"_s, true), LocalItem(u"/b"_s, false), LocalItem(u"/c"_s, false)}),
              u"/a and 2 more"_s);
    EXPECT_EQ(UploadSheetWords::toTip(u"  drive:Renders "_s), u"Uploads to drive:Renders"_s);
    EXPECT_EQ(UploadSheetWords::toTip(u"  "_s), u"Where to upload to, written remote:folder."_s);
    for (const auto& [seconds, minutes] :
         QList<std::pair<double, int>>{{120, 2}, {90, 2}, {20, 1}, {0, 1}, {3600, 60}, {150, 3}})
        EXPECT_EQ(UploadSheetWords::settleMinutes(seconds), minutes) << seconds;
}

// The sheet as it opens with the default settings, then edited: the countdown, the start button and
// its tips, the two sets of options and the settle counter.
TEST(UploadLaterSheet, CountdownOptionsAndStart)
{
    UploadSheetTest::brand();
    UploadSheetTest::Host host;
    UploadLaterSheet sheet(still(), host, draft());
    sheet.setZone(utc);
    EXPECT_EQ(sheet.hoursCounter()->value(), 1);
    EXPECT_EQ(sheet.minutesCounter()->value(), 30);
    EXPECT_EQ(sheet.startsAtLabel()->text(), u"today 16:00"_s) << "90 minutes after 14:30";
    EXPECT_FALSE(sheet.hoursCounter()->isHidden());
    EXPECT_EQ(sheet.startButton()->look().title, u"Schedule"_s);
    EXPECT_TRUE(sheet.startButton()->isOn());
    EXPECT_EQ(sheet.sourceLabel()->text(), u"/home/ann/Shoot"_s);

    // After with no countdown cannot start, and says what is missing.
    sheet.setHours(0);
    sheet.setMinutes(0);
    EXPECT_FALSE(sheet.canStart());
    EXPECT_FALSE(sheet.startButton()->isOn());
    EXPECT_EQ(whyOff(*sheet.startButton()), u"Choose what to upload and where to send it first."_s);
    sheet.setHours(10);
    EXPECT_EQ(sheet.startsAtLabel()->text(), u"tomorrow 00:30"_s);

    // Now and After each keep their own options.
    sheet.setLastCheck(false);
    EXPECT_TRUE(sheet.settleCounter()->parentWidget()->isHidden());
    sheet.setStartNow(true);
    EXPECT_EQ(sheet.startButton()->look().title, u"Start"_s);
    EXPECT_TRUE(sheet.hoursCounter()->parentWidget()->isHidden());
    EXPECT_EQ(sheet.options(), UploadOptions::now());
    sheet.setReport(false);
    sheet.setStartNow(false);
    EXPECT_TRUE(sheet.reportToggle()->value()) << "the change under Now stays with Now";
    EXPECT_FALSE(sheet.lastCheckToggle()->value());
    sheet.setLastCheck(true);
    EXPECT_FALSE(sheet.settleCounter()->parentWidget()->isHidden());
    EXPECT_EQ(sheet.settleCounter()->value(), 2) << "120 seconds";

    // Typing 7 into "Check again after" stores 420 seconds.
    sheet.settleCounter()->entry()->setText(u"7"_s);
    sheet.settleCounter()->commit();
    EXPECT_EQ(sheet.draft().laterOptions.settleSeconds, 420);
    EXPECT_FALSE(sheet.draft().nowOptions.report);
    EXPECT_EQ(sheet.draft().laterOptions.quietSeconds, UploadOptions().quietSeconds) << "passed through";

    // A refusal disables Start and is its tip word for word.
    host.refusal = u"Shoot is already set to go to that folder, so wait for that upload or stop it first."_s;
    sheet.setDestination(u"drive:Renders"_s);
    EXPECT_FALSE(sheet.startButton()->isOn());
    EXPECT_EQ(whyOff(*sheet.startButton()), *host.refusal);
    host.refusal.reset();
    sheet.setDestination(u"nowhere:Renders"_s);
    EXPECT_FALSE(sheet.destination());
    EXPECT_FALSE(sheet.canStart());
    EXPECT_EQ(sheet.optionalRow(), std::nullopt);

    // Start hands the sheet's own draft to the host with the parsed place.
    sheet.setDestination(u"drive:Renders"_s);
    sheet.start();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent.front().first, sheet.draft());
    EXPECT_EQ(host.sent.front().second, RcloneKit::RemoteLocation(u"drive"_s, u"Renders"_s));
    EXPECT_EQ(host.sent.front().first.hours, 10);
    EXPECT_EQ(host.closes, 0);
}

// Cancel stores nothing; an empty pick changes nothing; a pick replaces the items.
TEST(UploadLaterSheet, CancelAndChoose)
{
    UploadSheetTest::brand();
    UploadSheetTest::Host host;
    UploadLaterSheet sheet(still(), host, draft(true));
    sheet.setReport(false);
    sheet.choose(UploadSheetHost::Pick::folder);
    EXPECT_EQ(sheet.draft().items, draft().items) << "a cancelled dialog";
    host.picked = {LocalItem(u"/home/ann/a.txt"_s, false), LocalItem(u"/home/ann/b.txt"_s, false),
                   LocalItem(u"/home/ann/c.txt"_s, false)};
    sheet.choose(UploadSheetHost::Pick::files);
    EXPECT_EQ(sheet.sourceLabel()->text(), u"/home/ann/a.txt and 2 more"_s);
    EXPECT_EQ(host.picks, (std::vector<UploadSheetHost::Pick>{UploadSheetHost::Pick::folder,
                                                              UploadSheetHost::Pick::files}));
    sheet.cancelButton()->click();
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(host.sent.empty());

    host.picked.clear();
    UploadLaterDraft empty = draft();
    empty.items.clear();
    UploadLaterSheet none(still(), host, empty);
    EXPECT_EQ(none.sourceLabel()->text(), u"A folder or files on this computer"_s);
    EXPECT_FALSE(none.canStart());
}

// A Drive destination shows the Limit row; the same remote signed out shows Sign-in with its button
// instead, one the service refuses shows the client-ID sentence alone; neither blocks the start.
TEST(UploadLaterSheet, TheLimitOrTheSignInRow)
{
    UploadSheetTest::brand();
    UploadSheetTest::Host host;
    host.listed.first().description = u"Studio Drive"_s;
    UploadLaterSheet sheet(still(), host, draft());
    EXPECT_EQ(sheet.optionalRow(), u"Limit"_s);
    ASSERT_NE(sheet.preview(), nullptr);
    sheet.setDestination(u"box:Renders"_s);
    EXPECT_EQ(sheet.optionalRow(), std::nullopt);

    host.problems.insert(u"drive"_s, AccountFailure::Case::signedOut);
    sheet.setDestination(u"drive:Renders"_s);
    EXPECT_EQ(sheet.optionalRow(), u"Sign-in"_s);
    EXPECT_EQ(sheet.preview(), nullptr);
    EXPECT_EQ(sheet.signInText()->text(), u"The sign-in for Studio Drive has expired. Sign in again."_s);
    ASSERT_NE(sheet.signInButton(), nullptr);
    sheet.signInButton()->click();
    EXPECT_EQ(host.signIns, QStringList{u"drive"_s});
    EXPECT_TRUE(sheet.canStart());

    host.problems.insert(u"drive"_s, AccountFailure::Case::clientRefused);
    sheet.setDestination(u"drive:Other"_s);
    EXPECT_EQ(sheet.optionalRow(), u"Sign-in"_s);
    EXPECT_EQ(
        sheet.signInText()->text(),
        u"The service wants a client ID of your own for Studio Drive. Set one in Settings, Accounts."_s);
    EXPECT_EQ(sheet.signInButton(), nullptr);
    EXPECT_TRUE(sheet.canStart());
}

// The sheet drawn with the Limit row, with the Sign-in row and with neither; and with long From paths,
// which give way in their middle while what they lead to (the folder or file itself, and the count of
// the others) stays whole.
TEST(UploadLaterSheet, Pictures)
{
    UploadSheetTest::brand();
    ViewEnv env = still();
    env.isSnapshot = true;
    const QString deep = u"/home/ann/Pictures/Holiday 2026 in the mountains/Chosen for the printed book"_s;
    struct Shot {
        QString name;
        QString destination;
        bool signedOut;
        QList<LocalItem> items = {};
        // How a cut From path ends.
        QString end = {};
    };
    for (const Shot& shot : QList<Shot>{
             {u"limit"_s, u"drive:Renders"_s, false},
             {u"sign-in"_s, u"drive:Renders"_s, true},
             {u"plain"_s, u"box:Renders"_s, false},
             {u"long-folder"_s,
              u"box:Renders"_s,
              false,
              {LocalItem(deep + u"/Downloads"_s, true)},
              u"/Downloads"_s},
             {u"long-files"_s,
              u"box:Renders"_s,
              false,
              {LocalItem(deep + u"/IMG_0001.jpg"_s, false), LocalItem(deep + u"/IMG_0002.jpg"_s, false)},
              u"/IMG_0001.jpg and 1 more"_s}}) {
        SCOPED_TRACE(shot.name.toStdString());
        UploadSheetTest::Host host;
        if (shot.signedOut)
            host.problems.insert(u"drive"_s, AccountFailure::Case::signedOut);
        UploadLaterDraft d = draft();
        d.destination = shot.destination;
        if (!shot.items.isEmpty())
            d.items = shot.items;
        SheetFrame* frame = UploadLaterSheet::present(env, host, d, nullptr);
        auto* sheet = frame->findChild<UploadLaterSheet*>();
        ASSERT_NE(sheet, nullptr);
        sheet->setZone(utc);
        const auto picture = FerrowTest::picture(*frame, u"upload-sheet-"_s + shot.name, 2);
        EXPECT_EQ(FerrowTest::faults(picture, *frame), QStringList());
        if (!shot.end.isEmpty()) {
            const BrandLabel* source = sheet->sourceLabel();
            EXPECT_TRUE(std::ranges::any_of(picture.texts, [&](const auto& run) {
                return run.text == source->text() && run.cut;
            })) << "the path is cut";
            const QString shown = BrandText::cutMiddle(source->text(), source->look().font, source->width());
            EXPECT_TRUE(shown.startsWith(u"/home/"_s)) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QChar(0x2026) + shot.end)) << shown.toStdString();
        }
        delete frame;
    }
}
