// The share sheet over a real status link model and a stand-in cloud: making a link with Return or the
// button, copying it to the system clipboard and the short "Copied", cancelling one, what a failed make
// leaves, when no link can be made, how the list stacks or scrolls, and the sheet drawn with 0, 1 and
// 10 links.
#include "Ferrow/StatusLinks/ShareStatusSheet.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "LinkStand.h"
#include "RcloneKit/StatusLink/StatusLinkID.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using LinkState = StatusLinkState;
using State = UploadTask::State;

namespace {

// The cast is dereferenced without a check, so a QApplication, not a bare QCoreApplication, must
// exist before a test calls this.
void brand()
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    WindowChrome::applyLook(app);
    Fonts::registerAll();
}

// Reads the text from the row labels, not from the model, so a comparison covers what the sheet
// shows and in which order. A live link named Ann gives "Ann / Live".
QStringList titles(const ShareStatusSheet& sheet)
{
    QStringList out;
    for (const ShareLinkRow* row : sheet.rows())
        out.append(row->titleLabel()->text() + u" / "_s + row->stateLabel()->text());
    return out;
}

// Runs the deletions the event loop owes, then says whether the widget has gone.
bool goneNow(const QPointer<SheetFrame>& frame)
{
    // A test body runs outside a running event loop, where processEvents leaves deleteLater
    // requests waiting. Sending the DeferredDelete events by hand is what lets the QPointer turn
    // null here.
    return spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame.isNull();
    });
}

// Finds the line edit inside the branded field, since key events must go to the widget that takes
// the typing. The callers use the result without a null check, so the field has to keep a
// QLineEdit somewhere among its children.
QLineEdit* entry(const ShareStatusSheet& sheet)
{
    return sheet.nameField()->findChild<QLineEdit*>();
}

// The sheet over a model that writes to the stand-in cloud and copies to the system clipboard.
struct SheetStand {
    // The look and fonts come first, before a widget is built. The environment then gets plain
    // pointers to the tip centre and the clock, both of which live in this struct.
    SheetStand()
    {
        brand();
        env.tips = &tips;
        env.clock = stand.clock.get();
        env.reduceMotion = true;
        // The first clock is an aliasing shared_ptr: it points at the wall part of the manual
        // clock but shares ownership of the whole clock. One advance therefore moves both clocks
        // the model reads, and the wall part cannot be freed while the model holds it.
        stand.model = std::make_unique<StatusLinkModel>(
            &stand.center, StatusLinkStore(stand.file()), stand.service,
            StatusLinkModel::Clocks{std::shared_ptr<WallClock>(stand.clock, &stand.clock->wall()),
                                    stand.clock});
        task = stand.task();
    }
    // The sheet borrows the environment, the upload and the model, so it goes before them.
    ~SheetStand() { sheet.reset(); }

    ShareStatusSheet& open()
    {
        // The callback captures this, so the stand must stay where it was built for as long as the
        // sheet lives.
        sheet = std::make_unique<ShareStatusSheet>(env, *task, *stand.model, [this] { ++closes; });
        sheet->resize(ShareStatusSheet::kWidth - 56, sheet->sizeHint().height());
        sheet->show();
        return *sheet;
    }
    // Types the name and presses Return in the field, as the user does.
    void typeAndReturn(const QString& name)
    {
        // Key clicks go through the line edit's own input handling and raise textEdited, which
        // setText would not do.
        QTest::keyClicks(entry(*sheet), name);
        QTest::keyClick(entry(*sheet), Qt::Key_Return);
    }
    QString address(const StoredStatusLink& link) const
    {
        return StatusLinkID::address(stand.cloud.config().pageURL, *link.uid, link.id).value_or(QString());
    }

    // Declared first, and so destroyed last: the tip centre, the environment and the sheet all
    // refer to things it holds.
    LinkStand stand;
    HelpTipCenter tips{*stand.clock};
    ViewEnv env;
    // Not owned here. A test that removes the upload from the centre must set this to null,
    // because the pointer is dead from then on.
    UploadTask* task = nullptr;
    std::unique_ptr<ShareStatusSheet> sheet;
    // Goes up by one each time the sheet asks to be closed.
    int closes = 0;
};

// Builds a link without a cloud: n picks the id, so different numbers keep links apart, while the
// uid is the same for each. An empty name makes the row fall back to its number.
StoredStatusLink sampleLink(int n, const QUuid& upload, const QString& name, LinkState state)
{
    StoredStatusLink link =
        LinkStand::link(LinkStand::id(n), upload, u"SampleUser1abcdefghijklmnopq"_s, state);
    link.name = name;
    return link;
}

} // namespace

TEST(ShareStatusSheet, MakesCopiesAndCancelsALink)
{
    SheetStand s;
    // The clipboard is shared by the whole system, so a known text is put there first. Without it
    // the later check could pass on an address left by an earlier run.
    QGuiApplication::clipboard()->setText(u"before"_s);
    ShareStatusSheet& sheet = s.open();
    EXPECT_EQ(sheet.uploadName()->text(), u"Shoot"_s);
    EXPECT_TRUE(sheet.rows().isEmpty());
    EXPECT_TRUE(sheet.createButton()->isOn());

    // While the identity service holds the answer, the make is under way and nothing more can start.
    s.stand.cloud.hold(FakeCloud::Route::signUp);
    s.typeAndReturn(u"Ann"_s);
    ASSERT_TRUE(spinUntil([&] { return s.stand.model->creating(); }));
    EXPECT_FALSE(sheet.createButton()->isOn());
    EXPECT_EQ(sheet.createButton()->tip()->text, sheet.createButton()->look().help)
        << "disabled without a reason of its own";
    // A click on the disabled button has to be ignored, not queued: the count after the release
    // must be one link, not two.
    sheet.createButton()->click();
    s.stand.cloud.release(FakeCloud::Route::signUp);
    ASSERT_TRUE(spinUntil([&] { return !s.stand.model->creating(); }));
    ASSERT_EQ(titles(sheet), QStringList{u"Ann / Live"_s});
    EXPECT_EQ(s.stand.model->links().size(), 1) << "one make for a press while one was under way";
    EXPECT_EQ(sheet.name(), QString());
    EXPECT_EQ(sheet.nameField()->text(), QString()) << "a made link empties the field";
    EXPECT_TRUE(sheet.createButton()->isOn());

    // The button makes the next one; a link without a name is called by its row number.
    sheet.createButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet.rows().size() == 2; }));
    EXPECT_EQ(titles(sheet), (QStringList{u"Ann / Live"_s, u"Link 2 / Live"_s}));

    // A copy, so that the id and uid compared below do not depend on what happens to the row
    // afterwards.
    const StoredStatusLink first = sheet.rows()[0]->link();
    // The same row pointer is read before, during and after the "Copied" mark, so this test relies
    // on the mark changing the row in place and not rebuilding the list.
    ShareLinkRow* row = sheet.rows()[0];
    row->copyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet.copied() == first.id; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s.address(first));
    EXPECT_EQ(row->copyButton()->look().title, u"Copied"_s);
    EXPECT_EQ(row->copyButton()->look().icon, u"checkmark"_s);
    EXPECT_EQ(sheet.rows()[1]->copyButton()->look().title, u"Copy"_s);
    // The mark lasts 1.5 seconds: it still stands at 1.4, and the further 0.1 ends it. Events are
    // processed in between so that a wait that ended too early would show.
    s.stand.advance(1.4);
    QCoreApplication::processEvents();
    EXPECT_EQ(row->copyButton()->look().title, u"Copied"_s);
    s.stand.advance(0.1);
    ASSERT_TRUE(spinUntil([&] { return !sheet.copied(); }));
    EXPECT_EQ(row->copyButton()->look().title, u"Copy"_s);
    EXPECT_EQ(row->copyButton()->look().icon, u"doc.on.doc"_s);

    // There is no spinning before the checks: the row and the model must change within the click
    // itself. The state is pending, not ended, because the record in the cloud has yet to be
    // deleted.
    sheet.rows()[1]->cancelButton()->click();
    EXPECT_EQ(titles(sheet), (QStringList{u"Ann / Live"_s, u"Link 2 / Cancel pending"_s}));
    EXPECT_EQ(s.stand.model->links()[1].state, LinkState::cancelPending);
    EXPECT_EQ(s.stand.journal.named(u"share.cancelled"_s).size(), 1);
    EXPECT_EQ(s.stand.journal.named(u"share.cancelled"_s).first().fields.first().value.text(), u"button"_s);

    sheet.doneButton()->click();
    EXPECT_EQ(s.closes, 1);
}

TEST(ShareStatusSheet, ANewCopyTakesOverTheCopiedMark)
{
    SheetStand s;
    // Both links are made before the sheet opens, so its rows come from the list it finds at the
    // start and not from a later change.
    runTask(s.stand.model->create(*s.task, u"A"_s));
    runTask(s.stand.model->create(*s.task, u"B"_s));
    ShareStatusSheet& sheet = s.open();
    ASSERT_EQ(sheet.rows().size(), 2);
    ShareLinkRow* a = sheet.rows()[0];
    ShareLinkRow* b = sheet.rows()[1];

    a->copyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet.copied() == a->link().id; }));
    // Counted from A's copy, B is copied at 1.0. A's wait would end at 1.5 and B's ends at 2.5, so
    // the later steps look at 1.6, when A's has run out, and at 2.6, when both have.
    s.stand.advance(1.0);
    b->copyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet.copied() == b->link().id; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s.address(b->link()));
    EXPECT_EQ(a->copyButton()->look().title, u"Copy"_s) << "A turns back at once";
    EXPECT_EQ(b->copyButton()->look().title, u"Copied"_s);
    // A's wait ends now; it leaves B's mark alone.
    s.stand.advance(0.6);
    // Nothing is expected to happen, so there is no condition to spin on. A few passes give A's
    // finished wait its chance to clear the mark wrongly.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(sheet.copied(), b->link().id);
    EXPECT_EQ(b->copyButton()->look().title, u"Copied"_s);
    s.stand.advance(1.0);
    ASSERT_TRUE(spinUntil([&] { return !sheet.copied(); }));
    EXPECT_EQ(b->copyButton()->look().title, u"Copy"_s);
}

TEST(ShareStatusSheet, AFailedMakeKeepsTheNameAndSaysWhy)
{
    // Each row pairs an answer of the identity service with the sentence shown for it. The 503 has
    // no body, so the status alone must be enough, while the 400 is told apart by the message in
    // its JSON.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        QString sentence;
    } rows[] = {
        {"the service cannot be reached", 503, {}, u"Could not reach the link service. Try again."_s},
        {"the service takes no new identity", 400,
         R"({"error":{"code":400,"message":"ADMIN_ONLY_OPERATION"}})",
         u"The link service takes no new computers right now."_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new stand for each row, so no link, problem or queued answer carries over from the row
        // before.
        SheetStand s;
        ShareStatusSheet& sheet = s.open();
        EXPECT_TRUE(sheet.problemRow()->isHidden());
        s.stand.cloud.answerNext(FakeCloud::Route::signUp, cloudAnswer(row.status, row.body));
        s.typeAndReturn(u"Studio"_s);
        ASSERT_TRUE(spinUntil([&] { return !sheet.problemRow()->isHidden(); }));
        EXPECT_EQ(sheet.problemLabel()->text(), row.sentence);
        // The name is kept in the sheet and in the field, which is why the retry can be a bare
        // Return with nothing typed again.
        EXPECT_EQ(sheet.name(), u"Studio"_s);
        EXPECT_EQ(sheet.nameField()->text(), u"Studio"_s);
        EXPECT_TRUE(sheet.rows().isEmpty());

        // The next try that works takes the sentence away.
        QTest::keyClick(entry(sheet), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return sheet.rows().size() == 1; }));
        EXPECT_TRUE(sheet.problemRow()->isHidden());
        EXPECT_EQ(sheet.rows()[0]->titleLabel()->text(), u"Studio"_s);
    }
}

TEST(ShareStatusSheet, ClosingTheSheetLetsAMakeUnderWayFinish)
{
    SheetStand s;
    // The frame has no parent and is held by a plain pointer. It deletes itself when it closes,
    // which the test waits for instead of deleting it.
    SheetFrame* frame = ShareStatusSheet::make(s.env, *s.task, *s.stand.model, nullptr, [&] { ++s.closes; });
    frame->show();
    auto* sheet = frame->findChild<ShareStatusSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Holding the sign-up keeps the make unfinished until after the sheet is gone.
    s.stand.cloud.hold(FakeCloud::Route::signUp);
    sheet->setName(u"Late"_s);
    sheet->makeLink();
    ASSERT_TRUE(spinUntil([&] { return s.stand.model->creating(); }));
    // Set before the key press, since the QPointer turns null on deletion while the plain pointer
    // would be left dangling.
    QPointer<SheetFrame> gone(frame);
    QTest::keyClick(frame, Qt::Key_Escape);
    EXPECT_EQ(s.closes, 1) << "Escape closes the sheet";
    ASSERT_TRUE(goneNow(gone));
    // The answer arrives with no sheet left to receive it. The make runs in the model and must
    // finish there, without touching the deleted widgets.
    s.stand.cloud.release(FakeCloud::Route::signUp);
    ASSERT_TRUE(spinUntil([&] { return !s.stand.model->creating(); }));
    ASSERT_EQ(s.stand.model->links().size(), 1);
    EXPECT_EQ(s.stand.model->links()[0].name, u"Late"_s);

    // The sheet also goes with its upload.
    frame = ShareStatusSheet::make(s.env, *s.task, *s.stand.model, nullptr, [&] { ++s.closes; });
    frame->show();
    gone = frame;
    // The upload is cancelled and then taken out of the centre. No key is pressed this time: the
    // removal alone must take the sheet away, and it still has to call the close callback, hence
    // two closes in all.
    s.task->setState(State::cancelled());
    s.stand.center.remove(*s.task);
    s.task = nullptr;
    ASSERT_TRUE(goneNow(gone));
    EXPECT_EQ(s.closes, 2);
}

TEST(ShareStatusSheet, TheNameStopsAtSixtyCharacters)
{
    SheetStand s;
    ShareStatusSheet& sheet = s.open();
    const QString sixty = QString(60, u'n');
    // 62 characters are typed and the last two must be dropped, both from the sheet's name and
    // from the field.
    QTest::keyClicks(entry(sheet), sixty + u"xy"_s);
    EXPECT_EQ(sheet.name(), sixty);
    EXPECT_EQ(sheet.nameField()->text(), sixty);
    // A paste that runs past the limit is cut too.
    entry(sheet)->clear();
    QTest::keyClicks(entry(sheet), u"ab"_s);
    // QLineEdit::insert raises textChanged but not textEdited, so the signal is sent by hand to
    // take the path of a user's edit. Two typed and 70 pasted make 72, and the cut leaves "ab" and
    // 58 of the pasted ones.
    entry(sheet)->insert(QString(70, u'p'));
    emit entry(sheet)->textEdited(entry(sheet)->text());
    EXPECT_EQ(sheet.name(), u"ab"_s + QString(58, u'p'));
}

TEST(ShareStatusSheet, NoLinkIsMadeWhileTheModelSaysWhyNot)
{
    SheetStand s;
    s.task->setState(State::finished());
    ShareStatusSheet& sheet = s.open();
    const QString why = u"This upload has ended. A link is made only while it waits or runs."_s;
    EXPECT_FALSE(sheet.createButton()->isOn());
    ASSERT_TRUE(sheet.createButton()->tip());
    EXPECT_EQ(sheet.createButton()->tip()->text, why);
    // Both ways to start a make are tried, because Return does not pass through the disabled
    // button and needs a guard of its own.
    s.typeAndReturn(u"Ann"_s);
    sheet.createButton()->click();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(s.stand.model->creating());
    EXPECT_TRUE(s.stand.model->links().isEmpty());
    // Checked at the cloud as well as in the model: a refused make must not get as far as asking
    // for an identity.
    EXPECT_TRUE(s.stand.cloud.requests(FakeCloud::Route::signUp).isEmpty());
    EXPECT_EQ(sheet.name(), u"Ann"_s);

    // The upload going back to work turns the button on.
    s.task->setState(State::uploading(1));
    EXPECT_TRUE(sheet.createButton()->isOn());
}

TEST(ShareStatusSheet, RowsSayTheLinkStateAndStackOrScroll)
{
    brand();
    LinkStand stand;
    UploadTask* task = stand.task();
    const QUuid other = QUuid::createUuid();
    // Four links are stored but one belongs to another upload. The number in a title counts the
    // rows of the sheet: the nameless link with id 3 is third in this list but second in the
    // sheet, so it reads "Link 2".
    QList<StoredStatusLink> links{
        sampleLink(1, task->id(), u"Client"_s, LinkState::live),
        sampleLink(2, other, u"Not this upload"_s, LinkState::live),
        sampleLink(3, task->id(), {}, LinkState::cancelPending),
        sampleLink(4, task->id(), u"Old"_s, LinkState::ended),
    };
    std::unique_ptr<StatusLinkModel> model = StatusLinkModel::sample(links, &stand.center, std::nullopt);
    ViewEnv env;
    env.reduceMotion = true;
    ShareStatusSheet sheet(env, *task, *model, {});
    ASSERT_EQ(titles(sheet),
              (QStringList{u"Client / Live"_s, u"Link 2 / Cancel pending"_s, u"Old / Ended"_s}))
        << "only this upload's links, numbered in list order";
    EXPECT_EQ(sheet.scrollArea(), nullptr);
    // Both buttons follow the same rule: on for the live link, off for one that is pending or
    // ended. The tips must change with them to give the reason.
    const struct {
        int row;
        bool on;
        QColor colour;
    } looks[] = {{0, true, Palette::text()},
                 {1, false, Palette::textSecondary()},
                 {2, false, Palette::textSecondary()}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.row);
        const ShareLinkRow* row = sheet.rows()[look.row];
        EXPECT_EQ(row->copyButton()->isOn(), look.on);
        EXPECT_EQ(row->cancelButton()->isOn(), look.on);
        EXPECT_EQ(row->stateLabel()->look().color, look.colour);
        EXPECT_EQ(row->copyButton()->tip()->text,
                  look.on ? u"Put the link on the clipboard, to paste into a message."_s
                          : u"Only a live link can be copied."_s);
        EXPECT_EQ(row->cancelButton()->tip()->text,
                  look.on ? u"Stop the link now. Whoever has it sees nothing more."_s
                          : u"This link is stopped already."_s);
    }
    EXPECT_EQ(sheet.rows()[0]->stateLabel()->width(), sheet.rows()[1]->stateLabel()->width())
        << "the state column keeps one width";

    // The list follows the model: six links stack, a seventh puts them in a scrolling list.
    for (int n = 5; n <= 7; ++n)
        links.append(sampleLink(n, task->id(), {}, LinkState::live));
    // Seven links are now stored, but the one of the other upload is left out, so six rows are
    // shown and the list still stacks.
    model->setLinks(links);
    EXPECT_EQ(sheet.rows().size(), 6);
    EXPECT_EQ(sheet.scrollArea(), nullptr);
    links.append(sampleLink(8, task->id(), {}, LinkState::live));
    model->setLinks(links);
    ASSERT_EQ(sheet.rows().size(), 7);
    ASSERT_NE(sheet.scrollArea(), nullptr);
    EXPECT_EQ(sheet.scrollArea()->height(), ShareStatusSheet::kListHeight);
    EXPECT_EQ(sheet.rows()[6]->titleLabel()->text(), u"Link 7"_s);
    // Going back to six must also take the scroll area away, so the switch is tested in both
    // directions.
    links.removeLast();
    model->setLinks(links);
    EXPECT_EQ(sheet.scrollArea(), nullptr);
    EXPECT_EQ(sheet.rows().size(), 6);
}

TEST(ShareStatusSheet, PicturesWithNoneOneAndTenLinks)
{
    brand();
    LinkStand stand;
    UploadTask* task = stand.task();
    task->setState(State::uploading(1));
    ViewEnv env;
    env.reduceMotion = true;
    env.isSnapshot = true;
    env.drawsAppKit = false;
    QList<StoredStatusLink> ten;
    // Five names are used in turn for ten links, so links 2, 5, 7 and 10 have none and show their
    // row number. The long one tests how a title that needs much room is drawn.
    const QStringList names{
        u"Client"_s, {}, u"Studio in Lisbon, for the colourist who waits on the grade"_s, u"Dad"_s, {}};
    for (int n = 1; n <= 10; ++n)
        ten.append(sampleLink(n, task->id(), names[(n - 1) % names.size()],
                              n == 4   ? LinkState::cancelPending
                              : n == 7 ? LinkState::ended
                                       : LinkState::live));
    const struct {
        QString name;
        QList<StoredStatusLink> links;
        // A problem carries the id of the upload it belongs to, so the sheet of this upload is the
        // one that shows it.
        std::optional<StatusLinkModel::Problem> problem;
    } shots[] = {
        {u"none"_s, {}, std::nullopt},
        {u"one-and-a-problem"_s,
         {sampleLink(1, task->id(), u"Client"_s, LinkState::live)},
         StatusLinkModel::Problem{task->id(), StatusLinkModel::CreateProblem::unreachable}},
        {u"ten"_s, ten, std::nullopt},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name.toStdString());
        std::unique_ptr<StatusLinkModel> model =
            StatusLinkModel::sample(shot.links, &stand.center, shot.problem);
        SheetFrame* frame = ShareStatusSheet::make(env, *task, *model, nullptr);
        const Picture shown = picture(*frame, u"share-sheet-"_s + shot.name, 2);
        QStringList found;
        // The list scrolls: its rows reach below the part of it shown.
        for (const QString& fault : faults(shown, *frame))
            if (!fault.startsWith(u"shareLinkList"_s))
                found.append(fault);
        // Compared with an empty list instead of checking isEmpty, so that a failure prints the
        // faults themselves.
        EXPECT_EQ(found, QStringList());
        EXPECT_EQ(frame->width(), ShareStatusSheet::kWidth);
        // The frame was made without a parent and is not closed here, so it is deleted by hand,
        // before the model it reads goes at the end of the pass.
        delete frame;
    }
}
