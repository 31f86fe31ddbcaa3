// The feedback sheet over its form: the fields bound to the form, the address hidden when the corner's
// sign-in proves it, the Send button in every phase with its tip, Ctrl+Return and Escape, the result
// line, and pictures of the sheet in each phase (also at 1280 × 800 over a window). The avatar button
// of an account's page is drawn and hovered too.

#include "Ferrow/Diagnostics/FeedbackSheet.h"

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Diagnostics/FeedbackAvatarButton.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Phase = FeedbackBox::Phase;

namespace {

// A send that counts its drafts and ends when the test says, with "sent".
struct Gate {
    FeedbackBox::Send send()
    {
        return [this](FeedbackDraft draft) { return run(this, std::move(draft)); };
    }
    // The coroutine is a static function, not the lambda itself: its parameters are copied into
    // the coroutine's frame, so the draft and the pointer stay valid after the lambda's call has
    // returned. The gate itself is only pointed to and has to outlive the send.
    static QCoro::Task<FeedbackOutcome> run(Gate* self, FeedbackDraft draft)
    {
        self->drafts.append(std::move(draft));
        // Held in a named local, so what is awaited lives in the coroutine's frame for as long as
        // the send is suspended.
        auto waiting = self->open.wait();
        co_await std::move(waiting);
        co_return FeedbackOutcome::sent(1, 0);
    }
    QList<FeedbackDraft> drafts;
    AsyncEvent open;
};

// The order of the members matters: the box is built from the pace and the gate, so it comes last
// and is destroyed first. The drain stands in the destructor's body, which runs before any member
// goes, so a send that is still waiting never outlives the form or the gate.
struct Stand {
    FerrowTest::WindowEnv w{false};
    ManualClock clock;
    FeedbackPace pace{30, FeedbackPace::sleeperOn(clock)};
    Gate gate;
    TaskOwner tasks;
    FeedbackBox box{u"corner"_s, u"ada@example.com"_s, pace, gate.send()};

    explicit Stand(bool snapshot = false) : w(snapshot) {}
    ~Stand() { tasks.drain(); }

    // Each call makes a new frame over the same box, which is how a test closes the sheet and
    // opens it again. The frame has no parent here, so the caller owns it and has to let it go
    // before the stand.
    SheetFrame* sheet() { return FeedbackSheet::make(w.env, box, tasks, nullptr); }
};

// Finds the sheet by its type among the frame's descendants. The result is not checked, so the
// frame has to contain one.
FeedbackSheet& contentOf(SheetFrame& frame)
{
    return *frame.findChild<FeedbackSheet*>();
}

// Keys go to the field's focus proxy, the inner widget that takes the typing. The assertion leaves
// only this helper: a field without a proxy fails the test, but the caller runs on.
void typeInto(BrandField& field, const QString& text)
{
    QWidget* entry = field.focusProxy();
    ASSERT_TRUE(entry);
    QTest::keyClicks(entry, text);
}

} // namespace

TEST(FeedbackSheet, TheFieldsAreTheFormsAndTheCursorStartsInTheWords)
{
    Stand s;
    std::unique_ptr<SheetFrame> frame(s.sheet());
    FeedbackSheet& sheet = contentOf(*frame);
    EXPECT_EQ(frame->titleLabel()->text(), u"Feedback"_s);
    EXPECT_EQ(frame->width(), FeedbackSheet::sheetWidth);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    // Keyboard focus exists only in an active window, so the check of the cursor below has to wait
    // for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    EXPECT_TRUE(sheet.textField()->hasEntryFocus()) << "the cursor is in the feedback field";
    EXPECT_TRUE(sheet.textField()->isMultiLine());
    EXPECT_EQ(sheet.emailField()->text(), u"ada@example.com"_s);
    EXPECT_EQ(sheet.textField()->tip()->text,
              u"What you would like, or what went wrong. Up to 4,000 characters."_s);
    EXPECT_EQ(sheet.emailField()->tip()->text,
              u"Where an answer can reach you. Change it, or leave it empty."_s);

    typeInto(*sheet.textField(), u"Hi"_s);
    EXPECT_EQ(s.box.text(), u"Hi"_s);
    sheet.emailField()->setFocus();
    // Selecting everything first lets a single Backspace remove all 15 characters of the prefilled
    // address.
    QTest::keyClick(sheet.emailField()->focusProxy(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(sheet.emailField()->focusProxy(), Qt::Key_Backspace);
    EXPECT_EQ(s.box.email(), QString()) << "the prefilled address can be cleared";
    // The form clears its words after a send; the field follows.
    s.box.setText(QString());
    EXPECT_EQ(sheet.textField()->text(), QString());
}

// Signed in at the corner the address is proven: no field, and no room kept for it.
TEST(FeedbackSheet, AProvenAddressTakesNoRoom)
{
    Stand s;
    std::unique_ptr<SheetFrame> open(s.sheet());
    open->show();
    const int withField = open->height();
    FeedbackSheet& sheet = contentOf(*open);
    // Both heights are read before the address is marked as proven: this sheet is bound to the
    // same form and would hide its own block at that moment, which would spoil the comparison.
    const int block = sheet.emailBlock()->height();
    ASSERT_GT(block, 0);
    FerrowTest::picture(*open, u"typing-address"_s);

    s.box.setEmailProven(true);
    std::unique_ptr<SheetFrame> proven(s.sheet());
    proven->show();
    FeedbackSheet& hidden = contentOf(*proven);
    EXPECT_FALSE(hidden.emailBlock()->isVisibleTo(proven.get()));
    EXPECT_EQ(proven->height(), withField - block - 18) << "the block and its gap are gone";
    const auto shot = FerrowTest::picture(*proven, u"typing-proven"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *proven), QStringList());
    // Shown or hidden as the form says, also while the sheet is open.
    s.box.setEmailProven(false);
    EXPECT_TRUE(hidden.emailBlock()->isVisibleTo(proven.get()));
}

// The Send button and the result line in each phase, and a picture of each.
TEST(FeedbackSheet, SendAndTheResultLineFollowThePhase)
{
    // Long enough to be cut at two lines. The line's text is still compared with the whole
    // sentence; only the label's line limit bounds what is drawn.
    const QString longFailure =
        u"Not sent: the service said no, and this sentence goes on for long enough that it has to break "
        u"onto a second line and then would need a third one, which it does not get"_s;
    // An empty whyOff has two meanings, told apart by the "on" column: Send is on and shows its
    // usual tip, or a send is under way and the button is off without a reason. In the "sent" row
    // the button is off because the words are gone, not because of the phase.
    const struct {
        const char* name;
        QString text;
        Phase phase;
        QString title;
        bool on;
        std::optional<QString> whyOff;
        QString line;
    } cases[] = {
        {"empty", QString(), Phase::typing(), u"Send"_s, false, u"Type something first."_s, QString()},
        {"typing", u"The list jumps when a folder loads."_s, Phase::typing(), u"Send"_s, true, std::nullopt,
         QString()},
        {"sending", u"The list jumps when a folder loads."_s, Phase::sending(), u"Sending"_s, false,
         std::nullopt, QString()},
        {"sent", QString(), Phase::sent(), u"Send"_s, false, u"Type something first."_s, u"Sent"_s},
        {"not-sent", u"The list jumps."_s, Phase::notSent(u"Not sent: no connection"_s), u"Send"_s, true,
         std::nullopt, u"Not sent: no connection"_s},
        {"not-sent-long", u"The list jumps."_s, Phase::notSent(longFailure), u"Send"_s, true, std::nullopt,
         longFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stand s(true);
        // The words go in before the phase, because typing into a form that shows "Sent" takes it
        // back to typing. The phase is set without a real send, so the pace never starts its rest
        // and the two failed rows can expect Send to be on.
        s.box.setText(c.text);
        s.box.pictured(c.phase);
        std::unique_ptr<SheetFrame> frame(s.sheet());
        FeedbackSheet& sheet = contentOf(*frame);
        const CapsButton& send = *sheet.sendButton();
        EXPECT_EQ(send.look().title, c.title);
        EXPECT_EQ(send.isOn(), c.on);
        EXPECT_EQ(send.look().icon, u"paperplane"_s);
        EXPECT_TRUE(send.look().emphasis);
        const std::optional<TipText> tip = send.tip();
        if (c.on) {
            EXPECT_EQ(tip->text,
                      u"Send your words, with this computer's log while Send log automatically is on."_s);
            EXPECT_EQ(tip->keys, tipKeys(QKeySequence(Qt::CTRL | Qt::Key_Return)));
        } else if (c.whyOff) {
            EXPECT_EQ(tip->text, *c.whyOff);
        }
        EXPECT_EQ(tip->side, TipSide::above);
        EXPECT_TRUE(sheet.closeButton()->isOn());
        EXPECT_EQ(sheet.closeButton()->tip()->text, u"Close this without doing anything."_s);
        EXPECT_EQ(sheet.outcomeLine()->text(), c.line);
        // The frame has not been shown yet, so isVisible would be false in every row. isVisibleTo
        // asks whether the label would appear once the sheet does.
        EXPECT_EQ(sheet.outcomeLine()->label()->isVisibleTo(&sheet), !c.line.isEmpty());
        EXPECT_LE(sheet.outcomeLine()->label()->look().maxLines, 2);
        const auto shot = FerrowTest::picture(*frame, QString::fromLatin1(c.name));
        if (c.phase.kind == Phase::Kind::notSent) {
            // The warning sign is drawn in the flag colour left of the sentence.
            const QWidget* line = sheet.outcomeLine();
            // The mark is taken to be the first widget found under the line, so the line has to
            // create it before the sentence's label. Its geometry is in the line's coordinates and
            // is mapped to the frame's before the picture is read.
            const QRect mark = line->findChildren<QWidget*>().first()->geometry();
            bool flagged = false;
            // One pixel of exactly the flag colour is enough, since smoothed edges blend with the
            // background. QRect's right and bottom are the last pixels inside, hence <=: a mark 12
            // wide from x = 0 ends at 11.
            for (int x = mark.left(); x <= mark.right() && !flagged; ++x)
                for (int y = mark.top(); y <= mark.bottom() && !flagged; ++y)
                    flagged = shot.colourAt(line->mapTo(frame.get(), QPoint(x, y))) == Palette::flag();
            EXPECT_TRUE(flagged);
        }
    }
}

// Ctrl+Return sends only when Send is on; Escape and Close end the sheet and send nothing; the sheet
// stays open after a send and shows where it got to.
TEST(FeedbackSheet, KeysSendAndCloseAsTheButtonsDo)
{
    Stand s;
    std::unique_ptr<SheetFrame> frame(s.sheet());
    FeedbackSheet& sheet = contentOf(*frame);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QWidget* words = sheet.textField()->focusProxy();
    // The key goes to the multi-line entry, where the user's cursor is, so this also shows that
    // the entry does not keep Ctrl+Return for itself as a line break.
    QTest::keyClick(words, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(s.gate.drafts.isEmpty()) << "nothing to send yet";

    typeInto(*sheet.textField(), u"Sort by kind, please"_s);
    QTest::keyClick(words, Qt::Key_Return, Qt::ControlModifier);
    // The press runs as far as the gate within the key click, so the draft is there without
    // waiting. This is an assertion because first() on an empty list is not allowed.
    ASSERT_EQ(s.gate.drafts.size(), 1);
    EXPECT_EQ(s.gate.drafts.first(), (FeedbackDraft{u"Sort by kind, please"_s, u"ada@example.com"_s}));
    EXPECT_EQ(sheet.sendButton()->look().title, u"Sending"_s);
    EXPECT_FALSE(sheet.sendButton()->isOn());
    // The form gives no reason while it sends, so the button falls back to its usual tip although
    // it is off.
    EXPECT_EQ(sheet.sendButton()->tip()->text,
              u"Send your words, with this computer's log while Send log automatically is on."_s)
        << "no reason while sending";
    QTest::keyClick(words, Qt::Key_Return, Qt::ControlModifier);
    sheet.sendButton()->click();
    EXPECT_EQ(s.gate.drafts.size(), 1);

    // Opening the gate resumes the send within this call, so the phase can be read on the next
    // line without running the event loop.
    s.gate.open.set();
    EXPECT_EQ(s.box.phase(), Phase::sent());
    EXPECT_TRUE(frame->isVisible()) << "the sheet stays open after a send";
    EXPECT_EQ(sheet.textField()->text(), QString());
    EXPECT_EQ(sheet.outcomeLine()->text(), u"Sent"_s);
    FerrowTest::picture(*frame, u"after-send"_s);

    // Escape closes without sending.
    s.clock.advance(RcloneKit::seconds(30));
    typeInto(*sheet.textField(), u"More"_s);
    QTest::keyClick(frame.get(), Qt::Key_Escape);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->result(), QDialog::Rejected);
    EXPECT_EQ(s.gate.drafts.size(), 1);
    EXPECT_EQ(s.box.text(), u"More"_s) << "closing keeps the words in the form";

    // A second frame over the same form: the words come from the box, not from the frame that was
    // closed.
    std::unique_ptr<SheetFrame> again(s.sheet());
    again->show();
    EXPECT_EQ(contentOf(*again).textField()->text(), u"More"_s);
    contentOf(*again).closeButton()->click();
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(s.gate.drafts.size(), 1);
}

// Over a window of 1280 × 800, the sheet as the user first sees it.
TEST(FeedbackSheet, APictureOverTheWindow)
{
    FerrowTest::WindowEnv w(true);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    // With no log sender the form is not available, so the picture shows Send off although there
    // are words.
    FeedbackBox box(u"corner"_s, u"ada@example.com"_s, model->feedbackPace(), FeedbackBox::through(nullptr));
    box.setText(
        u"The upload of a 40 GB folder stopped at 80 % and the status panel still says it is running."_s);
    // The view is the frame's parent, but the pointer is declared after it and so deletes the
    // frame first. Deleting a child takes it off its parent's list, so the view does not delete it
    // again.
    std::unique_ptr<SheetFrame> frame(FeedbackSheet::make(w.env, box, model->tasks(), &view));
    frame->show();
    const auto shot = FerrowTest::picture(*frame, u"sheet-1280x800"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *frame), QStringList());
    EXPECT_LE(frame->height(), 800);
}

TEST(FeedbackAvatarButton, TheRingFollowsThePointerAndOnlyTheCircleClicks)
{
    FerrowTest::WindowEnv w(false);
    const AvatarSpec spec = AvatarSpec::ofInitial(u"S"_s);
    // The circle has its centre at (24, 24) and a radius of 24 inside a button of 52 × 52, which
    // leaves corners that belong to the button but not to the circle. The painter captures the
    // spec by reference, so the spec is declared before the button.
    FeedbackAvatarButton button(w.env, QSize(52, 52), QRectF(0, 0, 48, 48), [&spec](QPainter& painter) {
        AccountAvatar::paint(painter, QPointF(24, 24), spec, 48);
    });
    int clicks = 0;
    QObject::connect(&button, &FeedbackAvatarButton::clicked, [&] { ++clicks; });
    EXPECT_EQ(button.tip()->text, u"Tell us about Ferrow: feedback, a feature request or a problem."_s);
    EXPECT_EQ(button.tip()->side, TipSide::below);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // A window shown under the pointer may be entered at once: the pointer leaves first.
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(&button, &away);
    ASSERT_EQ(button.ring(), 0);
    const auto plain = FerrowTest::picture(button, u"avatar"_s, 2);
    // Inside the avatar's own 1-point edge, within the 2-point ring.
    const QPointF onRing(24, 1.6);
    // The point lies 22.4 from the centre: inside the ring, which covers 22 to 24, and clear of
    // the avatar's edge, which covers 23 to 24. Only the ring can change its colour.
    const QColor before = plain.colourAt(onRing);

    // The events are sent straight to the button, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(24, 24), QPointF(24, 24), QPointF(24, 24));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.ring(), 1) << "with reduced motion the ring is there at once";
    const auto hovered = FerrowTest::picture(button, u"avatar-hovered"_s, 2);
    EXPECT_NE(hovered.colourAt(onRing), before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.ring(), 0);

    // The corner outside the circle takes no click; the circle does.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 2));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(24, 24));
    EXPECT_EQ(clicks, 1);
}
