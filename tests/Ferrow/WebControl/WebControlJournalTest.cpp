// Web control's lines in the journal: a line per change of the state's word with the word before it
// and its level, the every-file mode's changes, and one reminder after 75 s offline on a manual clock;
// the root model's web control with a journal reports the engine's real states.

#include "Ferrow/WebControl/WebControlJournal.h"

#include "Ferrow/WebControl/WebControlModel.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/WebAppStand.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::fieldOf;
using FerrowTest::JournalCapture;
using FerrowTest::WebAppStand;

namespace {

// A web.state entry cut down to the fields the tests compare. The defaulted equality lets a whole
// list be checked in one expectation, and the optional why keeps an entry without that field apart
// from one whose text is empty.
struct Line {
    QString state;
    QString from;
    JournalLevel level;
    std::optional<QString> why;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
// namespace as Line; otherwise a failed comparison would print the bytes of the struct. The reason
// is added only when there is one.
void PrintTo(const Line& line, std::ostream* os)
{
    *os << line.state.toStdString() << " from " << line.from.toStdString() << " level " << int(line.level)
        << (line.why ? " why " + line.why->toStdString() : std::string());
}

// Turns the captured web.state events into Lines in the order the capture gives them. The why
// field is looked up by pointer because many entries lack it, and a null pointer becomes nullopt
// instead of being read.
QList<Line> stateLines(JournalCapture& journal)
{
    QList<Line> out;
    for (const JournalEvent& event : journal.named(u"web.state"_s)) {
        const JournalValue* why = JournalCapture::field(event, u"why"_s);
        out.append({fieldOf(event, u"state"_s).text(), fieldOf(event, u"from"_s).text(), event.level,
                    why ? std::optional(why->text()) : std::nullopt});
    }
    return out;
}

TEST(WebControlJournal, OneLinePerChangeOfTheStatesWordWithTheWordBeforeIt)
{
    JournalCapture journal;
    WebAppStand web;
    const std::unique_ptr<WebControlJournal> lines =
        WebControlJournal::watch(web.web(), web.web().clocks().continuous);
    // Everything after this goes through the pointer, and watch() can answer null, so the test
    // stops here instead of calling report() on nothing.
    ASSERT_NE(lines, nullptr);
    for (const WebControlState& state :
         {WebControlState::connecting(), WebControlState::needsPairing(u"K7QM2XPA"_s),
          WebControlState::needsPairing(u"B3NR8TZE"_s), WebControlState::online(), WebControlState::online(),
          WebControlState::unavailable(u"The project is closed"_s),
          WebControlState::unavailable(u"Another reason"_s), WebControlState::signedOut(),
          WebControlState::off()})
        lines->report(state, false);

    using enum JournalLevel;
    // Nine reports give six lines here. The second pairing code, the second online and the second
    // unavailable keep the word before them, so they add nothing and "Another reason" never shows
    // up. The seventh line, off from none, answers to no report: it is the state the model was in
    // when the watch began.
    EXPECT_EQ(stateLines(journal),
              (QList<Line>{{u"off"_s, u"none"_s, info, std::nullopt},
                           {u"connecting"_s, u"off"_s, info, std::nullopt},
                           {u"needs_pairing"_s, u"connecting"_s, info, std::nullopt},
                           {u"online"_s, u"needs_pairing"_s, info, std::nullopt},
                           {u"unavailable"_s, u"online"_s, warning, u"The project is closed"_s},
                           {u"signed_out"_s, u"unavailable"_s, warning, std::nullopt},
                           {u"off"_s, u"signed_out"_s, info, std::nullopt}}));
    EXPECT_TRUE(journal.named(u"web.browse_mode"_s).isEmpty()) << "the mode was off from the start";
    // Looks through the fields of every captured event, not just web.state, so a code written
    // under another name would be found too.
    for (const JournalCapture::Seen& seen : journal.all())
        for (const JournalField& field : seen.event.fields)
            EXPECT_FALSE(field.value.text().contains(u"K7QM2XPA"_s)) << "a pairing code is never written";
}

TEST(WebControlJournal, OneReminderAfterSeventyFiveSecondsOfOneOfflineSpell)
{
    JournalCapture journal;
    WebAppStand web;
    ManualClock& clock = web.stand.clock;
    const std::unique_ptr<WebControlJournal> lines =
        WebControlJournal::watch(web.web(), web.web().clocks().continuous);
    // Asks the journal again at each call, so the same lambda serves before and after the clock
    // moves.
    const auto reminders = [&] { return journal.named(u"web.still_offline"_s); };

    // The first spell lasts 40 s and connecting ends it. The further 60 s bring the clock to 100 s
    // after its start, so a countdown that survived the change of state would have written its
    // reminder by now.
    lines->report(WebControlState::offline(), false);
    clock.advance(std::chrono::seconds(40));
    lines->report(WebControlState::connecting(), false);
    clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(reminders().isEmpty()) << "the first spell ended after 40 s";

    lines->report(WebControlState::offline(), false);
    clock.advance(std::chrono::seconds(74));
    EXPECT_TRUE(reminders().isEmpty()) << "74 s";
    // A repeated offline belongs to the same spell. 74 s and 1 s make 75 s from its beginning; had
    // the repeat restarted the count, only 1 s would have passed and no reminder would be there.
    lines->report(WebControlState::offline(), false);
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(reminders().size(), 1) << "75 s after the spell began, not after the repeat";
    EXPECT_EQ(reminders().first().level, JournalLevel::warning);
    EXPECT_EQ(fieldOf(reminders().first(), u"secs"_s), JournalValue::integer(75));
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(reminders().size(), 1) << "once however long it lasts";
}

TEST(WebControlJournal, TheRootModelReportsTheEnginesStatesAndTheEveryFileMode)
{
    JournalCapture journal;
    AppModel::Options options;
    // Has to be set before the stand is built, since the options are moved into it and the root
    // model is made from them.
    options.journalWeb = true;
    WebAppStand web(u"owner-1"_s, std::move(options));
    web.settings().setWebControlOn(true);
    web.web().switchChanged();
    ASSERT_TRUE(web.reach(WebControlState::online()));
    // The model can reach online before its line is in the journal, so the line is waited for
    // separately. The test for an empty list comes first because last() may not be called on one.
    ASSERT_TRUE(FerrowTest::spinUntil([&] {
        const QList<Line> seen = stateLines(journal);
        return !seen.isEmpty() && seen.last().state == u"online"_s;
    }));
    EXPECT_EQ(stateLines(journal).first(), (Line{u"off"_s, u"none"_s, JournalLevel::info, std::nullopt}));

    web.web().setAllFiles(true, web.stand.clock.wall().now());
    // Waiting for each line before the next switch keeps the two changes apart. Made in one go
    // they would cancel out, as the later part of this test shows.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return journal.named(u"web.browse_mode"_s).size() == 1; }));
    web.web().setAllFiles(false, web.stand.clock.wall().now());
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return journal.named(u"web.browse_mode"_s).size() == 2; }));
    const QList<JournalEvent> modes = journal.named(u"web.browse_mode"_s);
    EXPECT_EQ(fieldOf(modes[0], u"on"_s), JournalValue::boolean(true));
    EXPECT_EQ(fieldOf(modes[1], u"on"_s), JournalValue::boolean(false));

    // Switched on and off before the main loop comes round: the line says what holds then, which
    // is no change; the next real change is the third line.
    web.web().setAllFiles(true, web.stand.clock.wall().now());
    web.web().setAllFiles(false, web.stand.clock.wall().now());
    web.stand.clock.advance(std::chrono::seconds(1));
    web.web().setAllFiles(true, web.stand.clock.wall().now());
    // Waits for at least three and then checks for exactly three, so a surplus line fails on the
    // count instead of letting the wait run out.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return journal.named(u"web.browse_mode"_s).size() >= 3; }));
    EXPECT_EQ(journal.named(u"web.browse_mode"_s).size(), 3);
    EXPECT_EQ(fieldOf(journal.named(u"web.browse_mode"_s).last(), u"on"_s), JournalValue::boolean(true));

    for (const JournalCapture::Seen& seen : journal.all())
        for (const QString& secret : web.stand.cloud.secrets())
            for (const JournalField& field : seen.event.fields)
                EXPECT_FALSE(field.value.text().contains(secret));
}

TEST(WebControlJournal, NothingWatchesWithoutAJournal)
{
    WebAppStand web;
    // No JournalCapture is made and the stand has its default options, so watch() returns null
    // instead of an object that writes nowhere. Whoever keeps the result has to allow for that.
    EXPECT_EQ(WebControlJournal::watch(web.web(), web.web().clocks().continuous), nullptr);
}

} // namespace
