// The account corner's disc and popover in every phase, drawn offscreen and looked at, their buttons
// and tips, "Send log now", and the disc's place at the end of the top bar with the popover it opens.

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Corner/CornerModel.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/SettingsWindow/LogRows.h"
#include "Ferrow/Window/CornerDisc.h"
#include "Ferrow/Window/CornerPopover.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "support/CloudStand.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = CornerModel::Phase::Kind;

namespace {

// The uid and refresh token are fixed, so the test cases differ only in the name and address, the
// two values that decide the initial and the lines shown.
CornerIdentity identity(const QString& name, const QString& email)
{
    return CornerIdentity{u"uid-1"_s, u"refresh-1"_s, email, name, std::nullopt};
}

// Rows 0 to 47 are blue and rows 48 to 95 are sand. Drawn on a 36-point disc, the seam falls at y
// = 18, which is why the disc test samples the blue half above it.
QImage face()
{
    // A face of two halves, so a picture shows it is drawn whole and round.
    QImage image(96, 96, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill has to cover the whole image before the
    // lower half is painted over it.
    image.fill(QColor(70, 130, 200));
    for (int y = 48; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            image.setPixelColor(x, y, QColor(230, 180, 90));
    return image;
}

// A corner that can sign in: a real loopback whose browser is never opened, a session over an
// address that is never reached.
struct LiveCorner {
    // Without a client the model is still built, but a live popover then offers no "Continue with
    // Google" button. All service addresses share one dead address.
    LiveCorner(bool withClient = true)
    {
        CornerModel::Parts parts;
        const QUrl nowhere = FerrowTest::deadAddress();
        WebControlConfig config;
        config.apiKey = u"key"_s;
        config.identityURL = nowhere;
        config.tokenURL = nowhere;
        config.databaseURL = nowhere;
        parts.session =
            std::make_shared<CornerSession>(config, wire, std::make_shared<MemoryCornerStore>(), clock);
        // The address meant for the browser is recorded instead of opened. The callback captures
        // this object's address, so a LiveCorner must stay where it was built for as long as its
        // model lives.
        parts.loopback =
            std::make_shared<GoogleLoopback>(wire, clock, [this](const QUrl& url) { opened.append(url); });
        if (withClient)
            parts.client = CornerClient{u"client"_s, u"secret"_s,
                                        QUrl(u"https://accounts.example.test/auth"_s), nowhere};
        model = std::make_unique<CornerModel>(std::move(parts));
    }

    ManualClock clock;
    std::shared_ptr<NetworkWire> wire = std::make_shared<NetworkWire>();
    QList<QUrl> opened;
    // Declared last and therefore destroyed first, while the clock, the wire and the list its
    // loopback callback appends to still exist.
    std::unique_ptr<CornerModel> model;
};

// A log sink whose sends wait until the test lets them through.
class HeldSink final : public LogSink {
public:
    QCoro::Task<void> put(LogSlotRecord, CancelToken) override
    {
        // Counted before the wait, so a test can see that a send has arrived while it is still
        // held. The task ends only after the gate is set.
        ++puts;
        auto waiting = gate.wait();
        co_await std::move(waiting);
    }
    // Only put() is held back; deleting a slot and asking for the identifier finish at once.
    QCoro::Task<void> deleteSlot(int, CancelToken) override { co_return; }
    QCoro::Task<std::optional<QString>> identifier() override
    {
        co_return std::optional<QString>(u"log-a"_s);
    }

    int puts = 0;
    AsyncEvent gate;
};

// The buttons shown, top to bottom.
QList<CapsButton*> buttonsOf(CornerPopover& popover)
{
    // Pending layout changes are applied first. Otherwise the sort below could compare positions
    // from before the last change of phase.
    popover.layout()->activate();
    QList<CapsButton*> out;
    // isVisibleTo() asks whether the button would show if the popover did, so this also works on a
    // popover that has not been shown. Hidden buttons, such as "Sign out" after signing out, are
    // left out.
    for (CapsButton* button : popover.findChildren<CapsButton*>())
        if (button->isVisibleTo(&popover))
            out.append(button);
    // Buttons may sit in different parent widgets, so their positions are mapped to the popover
    // before comparing. Two buttons at the same height keep the order in which findChildren()
    // returned them.
    std::stable_sort(out.begin(), out.end(), [&](CapsButton* a, CapsButton* b) {
        return a->mapTo(&popover, QPoint()).y() < b->mapTo(&popover, QPoint()).y();
    });
    return out;
}

// Each entry reads "title: tip", for example "Send log now: Send the log now.". A button with no
// tip gives its title, a colon and nothing after it, so a missing tip shows up as a mismatch.
QStringList tipsOf(CornerPopover& popover)
{
    QStringList out;
    for (const CapsButton* button : buttonsOf(popover))
        out.append(button->look().title + u": "_s + button->tip().value_or(TipText{}).text);
    return out;
}

QStringList titlesOf(CornerPopover& popover)
{
    QStringList out;
    for (const CapsButton* button : buttonsOf(popover))
        out.append(button->look().title);
    return out;
}

// Hidden lines do not count, so the number tells how many separators the present phase really
// shows.
int hairlines(const CornerPopover& popover)
{
    int count = 0;
    for (const Hairline* line : popover.findChildren<Hairline*>())
        count += line->isVisibleTo(&popover) ? 1 : 0;
    return count;
}

} // namespace

TEST(CornerViews, TheDiscShowsWhoIsSignedInAndSaysWhatItDoes)
{
    FerrowTest::WindowEnv w(false);
    LiveCorner waiting;
    // signIn() moves the model to waiting before it returns, so no event loop is needed here.
    // Nothing answers the loopback and the manual clock stands still, so the phase holds for the
    // rest of the test.
    waiting.model->signIn();
    ASSERT_EQ(waiting.model->phase().kind, Kind::waiting);
    LiveCorner canSignIn;
    // A build without the sign-in: the popover holds only the feedback and the log.
    CornerModel signedOut(std::nullopt, std::nullopt);
    ASSERT_FALSE(signedOut.canSignIn());
    // These corners are given their identity directly and need no session. The second argument is
    // the picture; without one the disc falls back to an initial.
    CornerModel withPicture(identity(u"Ada Lovelace"_s, u"ada@example.com"_s), face());
    CornerModel withInitial(identity(u"Ada Lovelace"_s, u"ada@example.com"_s), std::nullopt);
    CornerModel emptyName(identity(QString(), u"zed@example.com"_s), std::nullopt);
    struct Case {
        const char* name;
        // A reference, so the corners declared above must outlive the table of cases.
        CornerModel& corner;
        bool hovered;
        QString tip;
        QString label;
        // What the middle of the disc shows.
        std::optional<QColor> centre;
    };
    // Three tips cover all the phases: waiting shares the tip and label of a corner that can sign
    // in, and a signed-in corner reads the same with a picture, an initial or no name.
    const QString signIn = u"Sign in with Google."_s;
    const QString account = u"Your account, feedback and the log."_s;
    const QString noSignIn = u"Feedback and the log."_s;
    const std::vector<Case> cases{
        {"signed-out", *canSignIn.model, false, signIn, u"Sign in"_s, std::nullopt},
        {"signed-out-hovered", *canSignIn.model, true, signIn, u"Sign in"_s, std::nullopt},
        {"signed-out-without-sign-in", signedOut, false, noSignIn, u"Feedback and log"_s, std::nullopt},
        {"waiting", *waiting.model, false, signIn, u"Sign in"_s, std::nullopt},
        {"picture", withPicture, false, account, u"Account"_s, QColor(70, 130, 200)},
        {"picture-hovered", withPicture, true, account, u"Account"_s, QColor(70, 130, 200)},
        {"initial", withInitial, false, account, u"Account"_s, std::nullopt},
        {"empty-name", emptyName, false, account, u"Account"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerDisc disc(w.env, c.corner);
        // The whole TipText is compared, so the side it opens on and its empty second field are
        // checked together with the words.
        EXPECT_EQ(disc.tip(), (TipText{c.tip, std::nullopt, TipSide::below}));
        EXPECT_EQ(disc.accessibleName(), c.label);
        EXPECT_EQ(disc.sizeHint(), QSize(36, 36));
        if (c.hovered) {
            // Hovering is simulated by handing the disc an enter event at its centre, so the
            // result does not depend on where the real pointer is.
            QEnterEvent enter(QPointF(18, 18), QPointF(18, 18), QPointF(18, 18));
            QApplication::sendEvent(&disc, &enter);
        }
        const FerrowTest::Picture shot =
            FerrowTest::picture(disc, u"disc-"_s + QString::fromLatin1(c.name), 2);
        EXPECT_EQ(FerrowTest::faults(shot, disc), QStringList());
        // The point (18, 12) lies above the disc's middle at y = 18, in the blue half of the test
        // picture, away from the seam where the two colours meet.
        if (c.centre) {
            EXPECT_EQ(shot.colourAt(QPointF(18, 12)), *c.centre);
        }
        // The name is a char pointer. Wrapping the literal in std::string compares the characters
        // rather than two addresses.
        if (c.name == std::string("picture-hovered")) {
            // The ring lies inside the 36-point frame, in the secondary text colour.
            EXPECT_EQ(shot.colourAt(QPointF(18, 0.6)).red(), Palette::textSecondary().red());
        }
    }
    EXPECT_EQ(withInitial.avatar(), AvatarSpec::ofInitial(u"A"_s));
    EXPECT_EQ(emptyName.avatar(), AvatarSpec::ofInitial(u"Z"_s));
}

TEST(CornerViews, ThePopoverHoldsWhatEachPhaseOffers)
{
    FerrowTest::WindowEnv live(false);
    FerrowTest::WindowEnv snapshot(true);
    TaskOwner tasks;
    LiveCorner canSignIn;
    LiveCorner noClient(false);
    LiveCorner waiting;
    waiting.model->signIn();
    // A failed sign-in's sentence, as the model leaves it after a time-out.
    LiveCorner failed;
    failed.model->signIn();
    // Moving the manual clock 300 seconds ends the wait for the browser without any real delay.
    // The model learns of it through the event loop, hence the spin; if the phase never changed,
    // the check of the problem text below would fail.
    failed.clock.advance(std::chrono::seconds(300));
    FerrowTest::spinUntil([&] { return failed.model->phase().kind == Kind::signedOut; });
    ASSERT_EQ(failed.model->problem(), u"Not signed in: the browser took too long"_s);
    CornerModel withPicture(identity(u"Ada Lovelace"_s, u"ada.lovelace@example.com"_s), face());
    CornerModel withInitial(identity(u"Ada Lovelace"_s, u"ada.lovelace@example.com"_s), std::nullopt);
    // The long address puts pressure on the layout: the panel must keep its width of 420 and the
    // picture must still show no faults.
    CornerModel emptyName(identity(QString(), u"a.very.long.address.for.one.person@subdomain.example.com"_s),
                          std::nullopt);

    // The expected strings have the form tipsOf() builds, with the button's title first, then a
    // colon and the tip.
    const QString continueTip =
        u"Continue with Google: Opens Google in your browser. Come back here when it says you are signed in."_s;
    // No log sender here: the button says why it is off.
    const QString sendTip = u"Send log now: Log sending is not available in this build."_s;
    // A snapshot shows the button as it looks when sending works, although no log sender is passed
    // in.
    const QString sampleSendTip = u"Send log now: Send the log now."_s;
    const QString signOutTip =
        u"Sign out: Signs this computer out of your Google account in Ferrow. Uploads, "
        u"the log and web access stay as they are."_s;
    struct Case {
        const char* name;
        CornerModel& corner;
        const ViewEnv& env;
        // In order from top to bottom. The list is compared whole, so a missing, extra or
        // misplaced button fails the case.
        QStringList tips;
        // The number of visible hairlines: 0 when only the log is offered, 1 with a sign-in or
        // cancel button, 2 when signed in.
        int lines;
        bool problem;
        // False for a signed-in account with an empty name, where the popover shows the address
        // and has no name label at all.
        bool nameLine;
    };
    // The same corner without a client appears twice. Live, it offers only the log; in a snapshot
    // it shows the sign-in button as well, so what a picture holds does not depend on the client
    // being there.
    const std::vector<Case> cases{
        {"signed-out", *canSignIn.model, live.env, {continueTip, sendTip}, 1, false, false},
        {"signed-out-without-client", *noClient.model, live.env, {sendTip}, 0, false, false},
        {"signed-out-without-client-snapshot",
         *noClient.model,
         snapshot.env,
         {continueTip, sampleSendTip},
         1,
         false,
         false},
        {"signed-out-with-problem", *failed.model, live.env, {continueTip, sendTip}, 1, true, false},
        {"waiting",
         *waiting.model,
         live.env,
         {u"Cancel: Stop waiting for the browser."_s, sendTip},
         1,
         false,
         false},
        {"signed-in-picture", withPicture, live.env, {sendTip, signOutTip}, 2, false, true},
        {"signed-in-initial", withInitial, live.env, {sendTip, signOutTip}, 2, false, true},
        {"signed-in-empty-name", emptyName, live.env, {sendTip, signOutTip}, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets no log sender and empty options. That is why the send tip says sending
        // is unavailable and why the feedback button is null.
        CornerPopover popover(c.env, c.corner, nullptr, tasks, {});
        const FerrowTest::Picture shot =
            FerrowTest::picture(popover, u"popover-"_s + QString::fromLatin1(c.name));
        EXPECT_EQ(FerrowTest::faults(shot, popover), QStringList());
        EXPECT_EQ(popover.width(), 420);
        EXPECT_EQ(tipsOf(popover), c.tips);
        EXPECT_EQ(hairlines(popover), c.lines);
        // The accessor returns null when there is no problem line, so its text may be read only in
        // the case that expects one.
        EXPECT_EQ(popover.problemLabel() != nullptr, c.problem);
        if (c.problem) {
            EXPECT_EQ(popover.problemLabel()->text(), u"Not signed in: the browser took too long"_s);
        }
        EXPECT_EQ(popover.nameLabel() != nullptr, c.nameLine);
        // Only a signed-in phase carries an identity, so the address is read behind this check.
        if (c.corner.phase().isSignedIn()) {
            EXPECT_EQ(popover.emailLabel()->text(), c.corner.phase().identity->email);
        }
        EXPECT_EQ(popover.feedbackButton(), nullptr) << "no feedback form in this build";
        EXPECT_EQ(popover.statusText(),
                  c.env.isSnapshot ? u"Last sent Never"_s : u"Not available in this build"_s);
        EXPECT_FALSE(shot.cutTexts().contains(popover.statusText())) << "the status fits the panel";
        // Only the sign-in button is the one to press next.
        for (const CapsButton* button : popover.findChildren<CapsButton*>())
            EXPECT_EQ(button->look().emphasis, button->look().title == u"Continue with Google"_s);
    }
}

TEST(CornerViews, ThePopoverFollowsTheModelAndItsButtonsActOnIt)
{
    FerrowTest::WindowEnv w(false);
    TaskOwner tasks;
    LiveCorner corner;
    CornerPopover popover(w.env, *corner.model, nullptr, tasks, {});
    popover.show();
    ASSERT_NE(popover.signInButton(), nullptr);
    // The popover changes its content during the click: the sign-in accessor turns null and the
    // cancel button appears. Buttons are therefore fetched through the accessors each time rather
    // than kept in a variable.
    popover.signInButton()->click();
    EXPECT_EQ(corner.model->phase().kind, Kind::waiting);
    // The loopback handed out its address exactly once, and the fixture recorded it instead of
    // opening a browser.
    EXPECT_EQ(corner.opened.size(), 1);
    EXPECT_EQ(popover.signInButton(), nullptr);
    ASSERT_NE(popover.cancelButton(), nullptr);
    EXPECT_EQ(titlesOf(popover), (QStringList{u"Cancel"_s, u"Send log now"_s}));
    FerrowTest::picture(popover, u"after-continue"_s);

    popover.cancelButton()->click();
    // Unlike the start of a sign-in, a cancel takes effect through the event loop, so the test
    // waits for the phase before it looks at the buttons.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return corner.model->phase().kind == Kind::signedOut; }));
    EXPECT_EQ(popover.cancelButton(), nullptr);
    ASSERT_NE(popover.signInButton(), nullptr);
    EXPECT_EQ(popover.problemLabel(), nullptr) << "a cancel is no failure";

    // A feedback action shows the button, which calls it when this process can send.
    FerrowTest::JournalCapture journal;
    LogSending::Start start;
    // A sink is enough to make this process able to send, which turns the feedback button on. Its
    // gate is never opened here because nothing is sent.
    start.sink = std::make_shared<HeldSink>();
    // Created before the popover that holds a plain pointer to it, so the popover is destroyed
    // first.
    const std::unique_ptr<LogSending> sending = LogSending::start(Journal::writer(), std::move(start));
    int asked = 0;
    CornerPopover withFeedback(w.env, *corner.model, sending.get(), tasks, {.feedback = [&] { ++asked; }});
    ASSERT_NE(withFeedback.feedbackButton(), nullptr);
    EXPECT_EQ(withFeedback.feedbackButton()->look().title, u"Feedback\u2026"_s);
    EXPECT_EQ(withFeedback.feedbackButton()->tip()->text,
              u"Tell us about Ferrow: feedback, a feature request or a problem."_s);
    withFeedback.feedbackButton()->click();
    EXPECT_EQ(asked, 1);
    FerrowTest::picture(withFeedback, u"with-feedback"_s);
}

TEST(CornerViews, SignOutFromThePopoverRemovesTheAccountRow)
{
    FerrowTest::WindowEnv w(false);
    TaskOwner tasks;
    CornerModel corner(identity(u"Ada"_s, u"ada@example.com"_s), std::nullopt);
    CornerPopover popover(w.env, corner, nullptr, tasks, {});
    ASSERT_NE(popover.signOutButton(), nullptr);
    // The sign-out button is hidden rather than removed when the account goes. That is why the
    // same accessor can still be dereferenced after the click, while the address label becomes
    // null.
    ASSERT_TRUE(popover.signOutButton()->isVisibleTo(&popover));
    // Measured while signed in, to prove below that the layout gives up the account's space
    // instead of leaving a gap.
    const int tall = popover.sizeHint().height();
    popover.signOutButton()->click();
    EXPECT_EQ(corner.phase().kind, Kind::signedOut);
    EXPECT_FALSE(popover.signOutButton()->isVisibleTo(&popover));
    EXPECT_EQ(popover.emailLabel(), nullptr);
    EXPECT_EQ(titlesOf(popover), QStringList{u"Send log now"_s}) << "a sample corner cannot sign in";
    EXPECT_LT(popover.sizeHint().height(), tall);
}

TEST(CornerViews, SendLogNowShowsTheAnswerAndWaitsForIt)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::JournalCapture journal;
    TaskOwner tasks;
    CornerModel corner(std::nullopt, std::nullopt);
    {
        // No log sender that can send in this process: the button is off, says why, and sends nothing;
        // the feedback that would go the same way is off too. The words fit the panel.
        LogSending::Start none;
        const std::unique_ptr<LogSending> unsendable = LogSending::start(Journal::writer(), none);
        // No sender and a sender without a sink must look the same to the user. The cast gives
        // both elements one type, which the braced list needs because nullptr alone has its own.
        for (LogSending* log : {static_cast<LogSending*>(nullptr), unsendable.get()}) {
            SCOPED_TRACE(log ? "a sender without an uploader" : "no sender");
            int asked = 0;
            CornerPopover popover(w.env, corner, log, tasks, {.feedback = [&] { ++asked; }});
            popover.show();
            EXPECT_FALSE(popover.sendButton()->isOn());
            EXPECT_EQ(popover.sendButton()->tip()->text, u"Log sending is not available in this build."_s);
            // A click on a button that is off must not start anything, and the status keeps its
            // words.
            popover.sendButton()->click();
            EXPECT_FALSE(popover.sending());
            EXPECT_EQ(popover.statusText(), u"Not available in this build"_s);
            ASSERT_NE(popover.feedbackButton(), nullptr);
            EXPECT_FALSE(popover.feedbackButton()->isOn());
            EXPECT_EQ(popover.feedbackButton()->tip()->text, u"Feedback is not available in this build."_s);
            popover.feedbackButton()->click();
            EXPECT_EQ(asked, 0);
            const FerrowTest::Picture shot = FerrowTest::picture(popover, u"not-in-this-build"_s);
            EXPECT_EQ(FerrowTest::faults(shot, popover), QStringList());
            EXPECT_TRUE(shot.cutTexts().isEmpty()) << shot.cutTexts().join(u", "_s).toStdString();
        }
    }

    // The test keeps its own share of the sink, because the options are moved into the sender and
    // the test still has to read the count and open the gate.
    auto sink = std::make_shared<HeldSink>();
    LogSending::Start start;
    start.ended = Journal::PreviousRun::Ended::clean;
    start.sink = sink;
    ManualClock clock;
    // Both the sender's time and its waits come from the manual clock, so neither moves by itself.
    // The lambdas hold the clock by reference, and it is declared before the sender in order to
    // outlive it.
    start.options.clock = [&] { return clock.wall().now(); };
    start.options.sleeper = [&](double seconds, CancelToken token) {
        // The parameter hides the function of the same name, so the call has to be qualified.
        return clock.sleepFor(RcloneKit::seconds(seconds), token);
    };
    std::unique_ptr<LogSending> sending = LogSending::start(Journal::writer(), std::move(start));
    ASSERT_NE(sending, nullptr);
    Journal::info(JournalArea::app, u"launch"_s);
    journal.all();

    CornerPopover popover(w.env, corner, sending.get(), tasks, {});
    popover.show();
    EXPECT_EQ(popover.statusText(), u"Last sent Never"_s);
    popover.sendButton()->click();
    // Once put() has been entered it stays at the gate, so the checks of the sending state below
    // cannot race with the answer.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return sink->puts > 0; }));
    EXPECT_TRUE(popover.sending());
    EXPECT_FALSE(popover.sendButton()->isOn()) << "one send at a time from here";
    EXPECT_EQ(popover.sendButton()->tip()->text, u"Send the log now."_s);
    // The second click falls on a button that is off. The count staying at 1 shows that it did not
    // reach the sink.
    popover.sendButton()->click();
    EXPECT_EQ(sink->puts, 1);
    FerrowTest::picture(popover, u"sending"_s);

    // Opening the gate lets the held put() return. The answer then travels back to the popover
    // through the event loop.
    sink->gate.set();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !popover.sending(); }));
    EXPECT_EQ(popover.statusText(), u"Sent"_s);
    EXPECT_TRUE(popover.sendButton()->isOn());
    ASSERT_TRUE(popover.sentAt().has_value());
    // The popover shows the uploader's own time of sending, so another popover asking the same
    // uploader agrees with it.
    EXPECT_EQ(popover.sentAt(), sending->uploader()->lastSentAt());
    FerrowTest::picture(popover, u"sent"_s);

    // Shown again, a fresh popover reads the last send at once.
    CornerPopover again(w.env, corner, sending.get(), tasks, {});
    again.show();
    // The popover that sent the log says "Sent", while one opened later gives the time of the last
    // send in the words of LogRows.
    EXPECT_EQ(again.statusText(), u"Last sent "_s + LogRows::sentWords(sending->uploader()->lastSentAt()));
    EXPECT_NE(again.statusText(), u"Last sent Never"_s);
    // The owned tasks are wound up here, while the popovers, the sender and the clock are still
    // alive.
    tasks.drain();
}

TEST(CornerViews, APictureShowsTheGivenWordsAndLooksNothingUp)
{
    FerrowTest::WindowEnv snapshot(true);
    TaskOwner tasks;
    CornerModel corner(identity(u"Ada Lovelace"_s, u"ada@example.com"_s), face());
    // A fixed moment in UTC keeps the picture independent of the day it is drawn.
    const QDateTime sent(QDate(2026, 3, 4), QTime(9, 30), QTimeZone::utc());
    CornerPopover given(snapshot.env, corner, nullptr, tasks, {.sentAt = sent});
    given.show();
    EXPECT_EQ(given.sentAt(), sent) << "no lookup in a picture";
    EXPECT_EQ(given.statusText(), u"Last sent "_s + LogRows::sentWords(sent));
    // Ready-made words are taken exactly as given and no date is turned into text, so no sentAt is
    // needed beside them.
    CornerPopover shown(snapshot.env, corner, nullptr, tasks, {.shownSent = u"Last sent 2026-03-04 10:30"_s});
    shown.show();
    EXPECT_EQ(shown.statusText(), u"Last sent 2026-03-04 10:30"_s);
    EXPECT_EQ(shown.statusLabel()->text(), u"Last sent 2026-03-04 10:30"_s);
    FerrowTest::picture(shown, u"snapshot"_s);
}

TEST(CornerViews, TheTopBarEndsWithTheDiscWhichOpensAndClosesThePopover)
{
    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    view.show();
    TopBar& bar = *view.topBar();
    CornerDisc* disc = bar.cornerDisc();
    ASSERT_NE(disc, nullptr);
    FerrowTest::picture(view, u"window-1280x800"_s);
    // Last in the bar, 18 points in from its right edge, centred in its height.
    EXPECT_EQ(disc->geometry().right() + 1, bar.width() - 18);
    // QRect::right() is one less than the true edge, hence the added 1 above: in a bar 1280 wide
    // the disc would end at 1262.
    EXPECT_EQ(disc->geometry().top(), (TopBar::barHeight - 36) / 2);
    EXPECT_LT(bar.statusButton()->geometry().right(), disc->geometry().left());
    EXPECT_EQ(disc->accessibleName(), u"Feedback and log"_s) << "a sample corner cannot sign in";

    EXPECT_FALSE(bar.showingCorner());
    disc->click();
    ASSERT_TRUE(bar.showingCorner());
    // A QPointer turns null when its widget is destroyed, which lets the test see later that
    // closing also deletes the popup.
    QPointer<QWidget> popup = bar.cornerPopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->isWindow());
    ASSERT_NE(bar.cornerPopover(), nullptr);
    // Below the disc, inside the window's right edge, its content the sample corner's.
    const QPoint discBottom = disc->mapToGlobal(QPoint(disc->width() / 2, disc->height()));
    // The popup is a window of its own, so its geometry is in screen coordinates and the disc's
    // and bar's points are mapped to the screen before comparing.
    EXPECT_EQ(popup->geometry().top(), discBottom.y());
    EXPECT_LE(popup->geometry().right(), bar.mapToGlobal(QPoint(bar.width(), 0)).x());
    // Its right edge lies beyond the disc's middle, so together with the check above the popup
    // ends between that middle and the bar's end.
    EXPECT_GT(popup->geometry().right(), discBottom.x());
    EXPECT_EQ(titlesOf(*bar.cornerPopover()), (QStringList{u"Feedback\u2026"_s, u"Send log now"_s}));
    FerrowTest::picture(*popup, u"popup"_s);

    disc->click();
    // The bar reports the popover closed at once, but the widget is deleted later from the event
    // loop, so only the second check needs to spin.
    EXPECT_FALSE(bar.showingCorner());
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return popup.isNull(); }));

    // Made afresh at each opening.
    disc->click();
    ASSERT_TRUE(bar.showingCorner());
    EXPECT_NE(bar.cornerPopup(), nullptr);
    // Closed from outside (Escape, a click elsewhere), the bar knows it is gone.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the popup, so the result does not depend on which widget has the keyboard
    // focus.
    QApplication::sendEvent(bar.cornerPopup(), &escape);
    EXPECT_FALSE(bar.showingCorner());
    disc->click();
    ASSERT_TRUE(bar.showingCorner());
    // The popup closes itself here, with no call through the bar, and the bar's state must follow
    // all the same.
    bar.cornerPopup()->close();
    EXPECT_FALSE(bar.showingCorner());
}

TEST(CornerViews, InAPictureTheDiscOpensNothing)
{
    FerrowTest::WindowEnv w(true);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    const FerrowTest::Picture shot = FerrowTest::picture(view, u"window-picture-1280x800"_s);
    EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());
    // The click is the same as in the test above; only the snapshot environment differs, and it
    // alone keeps the popover shut.
    view.topBar()->cornerDisc()->click();
    EXPECT_FALSE(view.topBar()->showingCorner());
}
