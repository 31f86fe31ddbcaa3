// The feedback form: when Send may be pressed and why not, what each outcome of a send leaves, the
// words typed during a send, the shared 30-second rest on a manual clock, the road without a log
// uploader, and the address an opener fills in.

#include "Ferrow/Diagnostics/FeedbackBox.h"
#include "Ferrow/Diagnostics/LogSending.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/Spin.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Phase = FeedbackBox::Phase;
using Outcome = FeedbackOutcome;

namespace {

// A send that keeps each draft and ends only when the test lets it, with the outcome it was given.
struct HeldSend {
    FeedbackBox::Send send()
    {
        return [this](FeedbackDraft draft) { return run(this, std::move(draft)); };
    }
    static QCoro::Task<Outcome> run(HeldSend* self, FeedbackDraft draft)
    {
        self->drafts.append(draft);
        auto gate = std::make_shared<AsyncEvent>();
        self->gates.append(gate);
        auto waiting = gate->wait();
        co_await std::move(waiting);
        co_return self->outcome;
    }
    void finish(Outcome with)
    {
        outcome = with;
        const auto waiting = std::exchange(gates, {});
        for (const auto& gate : waiting)
            gate->set();
    }

    QList<FeedbackDraft> drafts;
    QList<std::shared_ptr<AsyncEvent>> gates;
    Outcome outcome = Outcome::of(Outcome::Kind::empty);
};

struct Stand {
    ManualClock clock;
    FeedbackPace pace{30, FeedbackPace::sleeperOn(clock)};
    HeldSend held;
    RcloneKit::TaskOwner tasks;

    std::unique_ptr<FeedbackBox> box(const QString& account = u"corner"_s, const QString& email = {})
    {
        return std::make_unique<FeedbackBox>(account, email, pace, held.send());
    }
    void press(FeedbackBox& box) { tasks.start(FeedbackBox::press(QPointer<FeedbackBox>(&box))); }
    ~Stand() { tasks.drain(); }
};

} // namespace

TEST(FeedbackBox, SendNeedsWordsAndSaysSo)
{
    Stand s;
    auto box = s.box(u"corner"_s, u"ada@example.com"_s);
    EXPECT_EQ(box->phase(), Phase::typing());
    EXPECT_EQ(box->email(), u"ada@example.com"_s);
    EXPECT_FALSE(box->emailProven());
    for (const QString& text : {QString(), u"   "_s, u" \n\t\r\n "_s}) {
        box->setText(text);
        EXPECT_FALSE(box->canSend()) << qPrintable(text);
        EXPECT_EQ(box->whyOff(), u"Type something first."_s) << qPrintable(text);
        s.press(*box);
        EXPECT_TRUE(s.held.drafts.isEmpty()) << "a press without words sends nothing";
        EXPECT_FALSE(s.pace.resting());
    }
    for (const QString& text : {u"x"_s, u"\n  ok\n"_s}) {
        box->setText(text);
        EXPECT_TRUE(box->canSend()) << qPrintable(text);
        EXPECT_EQ(box->whyOff(), std::nullopt) << qPrintable(text);
    }
}

// Each outcome of a send, as the sheet shows it afterwards; the words sent are the draft's, the
// address as typed.
TEST(FeedbackBox, EveryOutcomeBecomesAPhase)
{
    const struct {
        const char* name;
        Outcome outcome;
        Phase phase;
        QString textAfter;
    } cases[] = {
        {"sent", Outcome::sent(8, 0), Phase::sent(), QString()},
        {"refused", Outcome::of(Outcome::Kind::refused), Phase::notSent(u"Not sent: the service said no"_s),
         u"It froze."_s},
        {"unreachable", Outcome::of(Outcome::Kind::unreachable), Phase::notSent(u"Not sent: no connection"_s),
         u"It froze."_s},
        {"empty", Outcome::of(Outcome::Kind::empty), Phase::typing(), u"It froze."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stand s;
        auto box = s.box(u"corner"_s, u" Ada@Example.org "_s);
        box->setText(u"It froze."_s);
        s.press(*box);
        ASSERT_EQ(s.held.drafts.size(), 1);
        EXPECT_EQ(s.held.drafts.first(), (FeedbackDraft{u"It froze."_s, u" Ada@Example.org "_s}));
        // While it is under way: no second send and no sentence in the tip.
        EXPECT_EQ(box->phase(), Phase::sending());
        EXPECT_FALSE(box->canSend());
        EXPECT_EQ(box->whyOff(), std::nullopt);
        s.press(*box);
        EXPECT_EQ(s.held.drafts.size(), 1);
        s.held.finish(c.outcome);
        EXPECT_EQ(box->phase(), c.phase);
        EXPECT_EQ(box->text(), c.textAfter);
    }
}

TEST(FeedbackBox, SentGoesAtTheNextWordAndAFailureStaysUntilTheNextPress)
{
    Stand s;
    auto box = s.box();
    box->setText(u"one"_s);
    s.press(*box);
    s.held.finish(Outcome::sent(3, 0));
    ASSERT_EQ(box->phase(), Phase::sent());
    box->setText(u"t"_s);
    EXPECT_EQ(box->phase(), Phase::typing()) << "one character removes Sent";

    s.clock.advance(RcloneKit::seconds(30));
    s.press(*box);
    s.held.finish(Outcome::of(Outcome::Kind::unreachable));
    const Phase failed = Phase::notSent(u"Not sent: no connection"_s);
    ASSERT_EQ(box->phase(), failed);
    box->setText(u"two"_s);
    EXPECT_EQ(box->phase(), failed);
    s.clock.advance(RcloneKit::seconds(30));
    s.press(*box);
    EXPECT_EQ(box->phase(), Phase::sending());
    s.held.finish(Outcome::sent(3, 0));
}

TEST(FeedbackBox, WordsTypedDuringTheSendAreKept)
{
    Stand s;
    auto box = s.box();
    box->setText(u"The upload stopped"_s);
    s.press(*box);
    box->setText(u"The upload stopped at 40 %"_s);
    EXPECT_EQ(box->phase(), Phase::sending()) << "typing during the send changes no phase";
    s.held.finish(Outcome::sent(18, 0));
    EXPECT_EQ(box->phase(), Phase::sent());
    EXPECT_EQ(box->text(), u"The upload stopped at 40 %"_s);
    EXPECT_EQ(s.held.drafts.first().text, u"The upload stopped"_s);
}

// One pace for every form: a send from one place rests the others for 30 seconds, counted on the
// clock, and a press during the rest counts them afresh.
TEST(FeedbackBox, OneSendRestsEveryFormForThirtySeconds)
{
    Stand s;
    auto corner = s.box(u"corner"_s);
    auto page = s.box(u"drive:studio@example.com"_s);
    corner->setText(u"From the corner"_s);
    page->setText(u"From the page"_s);
    int pageChanges = 0;
    QObject::connect(page.get(), &FeedbackBox::changed, [&] { ++pageChanges; });

    s.press(*corner);
    s.held.finish(Outcome::sent(15, 0));
    EXPECT_TRUE(s.pace.resting());
    EXPECT_GT(pageChanges, 0) << "the other form hears the rest begin";
    EXPECT_EQ(corner->text(), QString()) << "the words that went are cleared";
    corner->setText(u"Again"_s);
    for (FeedbackBox* box : {corner.get(), page.get()}) {
        EXPECT_FALSE(box->canSend());
        EXPECT_EQ(box->whyOff(), u"One send every 30 seconds. Wait a moment."_s);
    }
    // Words come first in the tip.
    corner->setText(u"   "_s);
    EXPECT_EQ(corner->whyOff(), u"Type something first."_s);
    corner->setText(u"Again"_s);

    s.clock.advance(RcloneKit::seconds(29.9));
    EXPECT_TRUE(s.pace.resting());
    // A press while resting (here straight on the pace) starts the 30 seconds again; the rest it
    // replaced ends nothing when its time comes.
    s.pace.pressed();
    s.clock.advance(RcloneKit::seconds(0.2));
    EXPECT_TRUE(s.pace.resting());
    s.clock.advance(RcloneKit::seconds(29.7));
    EXPECT_TRUE(s.pace.resting());
    pageChanges = 0;
    s.clock.advance(RcloneKit::seconds(0.1));
    EXPECT_FALSE(s.pace.resting());
    EXPECT_GT(pageChanges, 0) << "Send comes back on by itself";
    EXPECT_TRUE(corner->canSend());
    EXPECT_TRUE(page->canSend());
    EXPECT_EQ(page->whyOff(), std::nullopt);
}

// A build that cannot send (no log sender, or one without an uploader): Send stays off and says so,
// whatever is typed, and a press neither answers "no connection" nor starts the rest.
TEST(FeedbackBox, WithoutAnUploaderSendIsOffAndSaysFeedbackIsNotAvailable)
{
    ManualClock clock;
    FeedbackPace pace(30, FeedbackPace::sleeperOn(clock));
    FerrowTest::JournalCapture journal;
    LogSending::Start start;
    const std::unique_ptr<LogSending> unsendable = LogSending::start(RcloneKit::Journal::writer(), start);
    for (LogSending* sending : {static_cast<LogSending*>(nullptr), unsendable.get()}) {
        SCOPED_TRACE(sending ? "a sender without an uploader" : "no sender");
        FeedbackBox box(u"corner"_s, {}, pace, FeedbackBox::through(sending));
        EXPECT_FALSE(box.available());
        box.setText(u"Hello"_s);
        EXPECT_FALSE(box.canSend());
        EXPECT_EQ(box.whyOff(), u"Feedback is not available in this build."_s);
        FerrowTest::runTask(FeedbackBox::press(QPointer<FeedbackBox>(&box)));
        EXPECT_EQ(box.phase(), Phase::typing());
        EXPECT_EQ(box.text(), u"Hello"_s);
        EXPECT_FALSE(pace.resting());
    }
}

TEST(FeedbackBox, AFormThatGoesDuringItsSendIsLeftAlone)
{
    Stand s;
    auto box = s.box();
    box->setText(u"Bye"_s);
    s.press(*box);
    box.reset();
    s.held.finish(Outcome::sent(3, 0));
    EXPECT_TRUE(s.pace.resting());
}

TEST(FeedbackBox, PicturedSetsThePhase)
{
    Stand s;
    auto box = s.box();
    EXPECT_EQ(box->pictured(Phase::notSent(u"Not sent: no connection"_s)).phase(),
              Phase::notSent(u"Not sent: no connection"_s));
    EXPECT_FALSE(box->pictured(Phase::sending()).canSend());
}

TEST(FeedbackBox, TheAddressIsTheFirstListedRemoteWithADetectedAccount)
{
    const auto remote = [](const char* name) { return Remote{QString::fromLatin1(name), u"drive"_s, {}}; };
    const auto account = [](const char* email) {
        return DetectedAccount{QString::fromLatin1(email),
                               std::nullopt,
                               std::nullopt,
                               QDateTime(QDate(2026, 1, 2), QTime(3, 4), QTimeZone::utc()),
                               {}};
    };
    const QList<Remote> remotes{remote("work"), remote("home"), remote("photos")};
    const struct {
        const char* name;
        QMap<QString, DetectedAccount> detected;
        QString email;
    } cases[] = {
        {"none detected", {}, QString()},
        {"both detected",
         {{u"home"_s, account("home@example.com")}, {u"work"_s, account("work@example.com")}},
         u"work@example.com"_s},
        {"only a later one", {{u"photos"_s, account("photos@example.com")}}, u"photos@example.com"_s},
        {"only one not listed", {{u"elsewhere"_s, account("else@example.com")}}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedbackBox::email(remotes, c.detected), c.email) << c.name;
    EXPECT_EQ(FeedbackBox::email({}, cases[1].detected), QString());
}
