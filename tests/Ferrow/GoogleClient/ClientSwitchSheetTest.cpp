// The switch sheet over a model filled by its sample entry: the mark, word, tip and line of every row
// state (a put-back's line by its failure), the buttons of each row and at the bottom before, during
// and after a run, Skip that only hides a row's buttons, Try again and Start that follow the model's
// refusal, the tally, Escape, a list that scrolls past 380 points but not in a picture, and pictures.
#include "Ferrow/GoogleClient/ClientSwitchSheet.h"
#include "ClientHostFixture.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RowPieces.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Item = ClientSwitchModel::Item;
using State = ClientSwitchModel::ItemState;
using Failure = RemoteSetupFailure::Case;

namespace {

Item item(const QString& name, State state, std::optional<QString> expect = u"ann@example.com"_s)
{
    return Item{name, std::move(expect), std::move(state)};
}

// The tip depends on whether the button is on as well as on its look, so the same button can give
// a different tip once it is switched off. A button without a tip gives `std::nullopt`, which
// stays distinct from an empty text.
std::optional<QString> tipOf(const CapsButton& button)
{
    const auto tip = CapsButton::tipFor(button.look(), button.isOn());
    return tip ? std::optional<QString>(tip->text) : std::nullopt;
}

// Keeps the order of the buttons, so comparing the result with a list checks which buttons are
// there and how they are arranged, and an extra button fails the comparison too.
QStringList titles(const QList<CapsButton*>& buttons)
{
    QStringList out;
    for (const CapsButton* b : buttons)
        out.append(b->look().title);
    return out;
}

// Finds the label in the row by its object name, such as "account", "state" or "line". A label
// that is not there reads as an empty string; the row itself must exist, because its pointer is
// used without a check.
QString rowText(const ClientSwitchSheet& sheet, const QString& name, const QString& part)
{
    const auto* label = sheet.row(name)->findChild<BrandLabel*>(part);
    return label ? label->text() : QString();
}

// One sheet with everything it needs, built in two steps: the constructor makes the model over the
// host, and `open()` makes the widget, so a test can fill the model first. The order of the fields
// matters: they are destroyed from the bottom up, so the sheet goes before its model, and the
// model before the host and the environment.
struct Sheet {
    explicit Sheet(bool snapshot = false) : w(snapshot)
    {
        model = ClientSwitchModel::make(host, FerrowTest::ownClient());
    }
    void open()
    {
        // The callback captures `this` to count the times the sheet asks to be closed, so a
        // `Sheet` has to stay where it was made. Nothing is destroyed on a close, which lets a
        // test go on reading the widget afterwards.
        sheet = std::make_unique<ClientSwitchSheet>(w.env, model, [this] { ++closed; });
        sheet->resize(ClientSwitchSheet::sheetWidth - 56, 400);
        sheet->show();
    }
    FerrowTest::SheetEnv w;
    FerrowTest::SwitchHost host;
    std::shared_ptr<ClientSwitchModel> model;
    // Null until `open()` has run.
    std::unique_ptr<ClientSwitchSheet> sheet;
    int closed = 0;
};

} // namespace

// Asks the static functions with a state alone, so no widget or model is built. Mark, tip and word
// follow from the kind of state; the line also depends on what the state carries, a skip's reason
// or a put-back's failure.
TEST(ClientSwitchSheet, EveryStateHasItsMarkWordAndLine)
{
    struct Row {
        const char* what;
        State state;
        QString icon;
        QColor colour;
        QString tip;
        QString word;
        // `std::nullopt` means that the state has no line at all. As the comparison is between
        // optionals, an empty string in its place would fail.
        std::optional<QString> line;
    };
    // Kept in a variable because both the state and the expected line come from it. This failure's
    // own words are the whole line, while "any other failure" below gets "Put back as it was. " in
    // front of its words.
    const RemoteSetupFailure another(Failure::anotherAccount);
    const Row rows[] = {
        {"waiting", State::waiting(), u"clock"_s, Palette::textTertiary(), u"Waiting for its turn."_s,
         u"Waiting"_s, std::nullopt},
        {"signing in", State::signingIn(), u"person.badge.key"_s, Palette::motion(),
         u"Google's sign-in page is open for this remote."_s, u"Signing in"_s, std::nullopt},
        {"checking", State::checking(), u"arrow.triangle.2.circlepath"_s, Palette::motion(),
         u"Asking Google which account just signed in."_s, u"Checking"_s, std::nullopt},
        {"done", State::done(), u"checkmark.circle.fill"_s, Palette::done(), u"Now on your client ID."_s,
         u"Done"_s, std::nullopt},
        {"skipped: the model's reason", State::skipped(u"This remote signs in without a browser."_s),
         u"minus.circle"_s, Palette::textTertiary(), u"Left as it was."_s, u"Skipped"_s,
         u"This remote signs in without a browser."_s},
        {"put back: too long", State::putBack(RemoteSetupFailure(Failure::signInTookTooLong)),
         u"exclamationmark.triangle.fill"_s, Palette::flag(),
         u"Put back exactly as it was, on its old client ID."_s, u"Put back"_s,
         u"Put back as it was. The sign-in was not finished in time."_s},
        {"put back: sign-in failed", State::putBack(RemoteSetupFailure(Failure::signInFailed)),
         u"exclamationmark.triangle.fill"_s, Palette::flag(),
         u"Put back exactly as it was, on its old client ID."_s, u"Put back"_s,
         u"Put back as it was. The sign-in did not finish."_s},
        {"put back: the client refused", State::putBack(RemoteSetupFailure(Failure::clientRefused)),
         u"exclamationmark.triangle.fill"_s, Palette::flag(),
         u"Put back exactly as it was, on its old client ID."_s, u"Put back"_s,
         u"Put back as it was. Google refused this client ID. Check it in Google Cloud (steps 4 to 6)."_s},
        {"put back: cancelled", State::putBack(RemoteSetupFailure(Failure::cancelled)),
         u"exclamationmark.triangle.fill"_s, Palette::flag(),
         u"Put back exactly as it was, on its old client ID."_s, u"Put back"_s,
         u"Put back as it was. The sign-in was cancelled."_s},
        {"put back: another account says so itself", State::putBack(another),
         u"exclamationmark.triangle.fill"_s, Palette::flag(),
         u"Put back exactly as it was, on its old client ID."_s, u"Put back"_s, another.words()},
        {"put back: any other failure", State::putBack(RemoteSetupFailure(Failure::configLocked)),
         u"exclamationmark.triangle.fill"_s, Palette::flag(),
         u"Put back exactly as it was, on its old client ID."_s, u"Put back"_s,
         u"Put back as it was. "_s + RemoteSetupFailure(Failure::configLocked).words()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ClientSwitchSheet::Mark mark = ClientSwitchSheet::mark(row.state);
        EXPECT_EQ(mark.icon, row.icon);
        EXPECT_EQ(mark.color, row.colour);
        EXPECT_EQ(mark.tip, row.tip);
        EXPECT_EQ(ClientSwitchSheet::stateWord(row.state), row.word);
        EXPECT_EQ(ClientSwitchSheet::line(row.state), row.line);
    }
}

TEST(ClientSwitchSheet, BeforeARunEveryRowWaitsAndStartFollowsTheRefusal)
{
    {
        Sheet s;
        // No rows, no link and no lasting skips: with nothing to switch, Close is the only button
        // and takes the emphasis. With rows, as further down, the emphasis moves to Start.
        s.model->showSample({}, std::nullopt, {});
        s.open();
        EXPECT_EQ(titles(s.sheet->bottomButtons()), QStringList{u"Close"_s}) << "no Start without rows";
        EXPECT_TRUE(s.sheet->closeButton()->look().emphasis);
        EXPECT_EQ(s.sheet->closeButton()->look().help, u"Close this without doing anything."_s);
        EXPECT_FALSE(s.sheet->tally()->isVisibleTo(s.sheet.get()));
    }
    Sheet s;
    // "team" has no expected account, so the two rows cover both texts of the account label, and
    // "team" is the one checked for the paler colour.
    s.model->showSample({item(u"gd"_s, State::waiting()), item(u"team"_s, State::waiting(), std::nullopt)},
                        std::nullopt, {});
    s.open();
    EXPECT_EQ(titles(s.sheet->bottomButtons()), (QStringList{u"Close"_s, u"Start"_s}));
    EXPECT_FALSE(s.sheet->closeButton()->look().emphasis);
    EXPECT_EQ(s.sheet->closeButton()->look().help, u"Close this without doing anything."_s);
    EXPECT_TRUE(s.sheet->startButton()->look().emphasis);
    EXPECT_FALSE(s.sheet->tally()->isVisibleTo(s.sheet.get()));
    EXPECT_TRUE(s.sheet->rowButtons(u"gd"_s).isEmpty());
    EXPECT_EQ(rowText(*s.sheet, u"gd"_s, u"account"_s), u"ann@example.com"_s);
    EXPECT_EQ(rowText(*s.sheet, u"team"_s, u"account"_s), u"Any account"_s);
    EXPECT_EQ(s.sheet->row(u"team"_s)->findChild<BrandLabel*>(u"account"_s)->look().color,
              Palette::textTertiary());
    // No rclone to run: Start is off and says why; so is it while something moves.
    EXPECT_FALSE(s.sheet->startButton()->isOn());
    EXPECT_EQ(tipOf(*s.sheet->startButton()), RemoteSetupFailure(Failure::couldNotStart).words());
    // From here a run could start, so the next refusal can only come from `moving`. Had this been
    // left out, the check below could still meet the earlier "could not start" tip.
    s.host.canRun();
    s.host.moving = true;
    // The test changes the host directly and then sends the model's signal itself, so that the
    // sheet looks at the refusal again. The same is needed after `moving` is cleared.
    emit s.model->changed();
    EXPECT_EQ(tipOf(*s.sheet->startButton()), u"Wait until nothing is moving or scheduled."_s);
    s.host.moving = false;
    emit s.model->changed();
    EXPECT_TRUE(s.sheet->startButton()->isOn());
    const FerrowTest::Picture waiting = FerrowTest::picture(*s.sheet, u"waiting"_s);
    EXPECT_EQ(FerrowTest::faults(waiting, *s.sheet), QStringList());
    s.sheet->closeButton()->click();
    EXPECT_EQ(s.closed, 1);
}

TEST(ClientSwitchSheet, WhileARunGoesOnlyStopAndTheActiveRowsButtonsShow)
{
    Sheet s;
    // Something moving would refuse a new run, which is what makes the check of Try again below
    // meaningful: the button is on although Start would be refused.
    s.host.moving = true;
    // No run is started here: a row that is signing in is enough for the model to count as
    // running. The assertion after `open()` makes sure of that, since the rest of the test depends
    // on it.
    s.model->showSample({item(u"gd"_s, State::signingIn()),
                         item(u"put"_s, State::putBack(RemoteSetupFailure(Failure::signInFailed))),
                         item(u"next"_s, State::waiting())},
                        std::nullopt, {});
    s.open();
    ASSERT_TRUE(s.model->isRunning());
    EXPECT_EQ(titles(s.sheet->bottomButtons()), QStringList{u"Stop"_s});
    EXPECT_FALSE(s.sheet->tally()->isVisibleTo(s.sheet.get()));
    EXPECT_EQ(s.sheet->rowButtons(u"gd"_s), (QStringList{u"Open again"_s, u"Cancel"_s}));
    CapsButton* openAgain = s.sheet->rowButton(u"gd"_s, u"Open again"_s);
    EXPECT_FALSE(openAgain->isOn());
    EXPECT_EQ(tipOf(*openAgain), u"rclone has not said yet where its sign-in page is."_s);
    // During a run Try again queues the row even though a new run would be refused now.
    EXPECT_TRUE(s.sheet->rowButton(u"put"_s, u"Try again"_s)->isOn());
    EXPECT_EQ(rowText(*s.sheet, u"gd"_s, u"account"_s), u"ann@example.com"_s);
    EXPECT_EQ(s.sheet->row(u"gd"_s)->findChild<BrandLabel*>(u"account"_s)->look().color, Palette::text());
    EXPECT_EQ(s.sheet->row(u"next"_s)->findChild<BrandLabel*>(u"account"_s)->look().color,
              Palette::textSecondary());
    const FerrowTest::Picture running = FerrowTest::picture(*s.sheet, u"running"_s);
    EXPECT_EQ(FerrowTest::faults(running, *s.sheet), QStringList());
    const QWidget* lit = s.sheet->row(u"gd"_s);
    // The picture is of the whole sheet, so the point is mapped from the row to the sheet: halfway
    // across and 3 pixels below the row's top edge.
    const QPoint inside = lit->mapTo(s.sheet.get(), QPoint(lit->width() / 2, 3));
    // `name()` gives the colour as #rrggbb, so the comparison leaves out alpha and the way each
    // colour is stored.
    EXPECT_EQ(running.colourAt(inside).name(), Palette::panel2().name());

    // Once rclone tells its page, Open again opens it.
    s.model->showSample({item(u"gd"_s, State::signingIn()), item(u"next"_s, State::waiting())},
                        QUrl(u"http://127.0.0.1:53682/auth?state=x"_s), {});
    // Looked up again after the new sample instead of using the earlier pointer, since a change of
    // the model may replace a row's buttons.
    openAgain = s.sheet->rowButton(u"gd"_s, u"Open again"_s);
    ASSERT_TRUE(openAgain->isOn());
    openAgain->click();
    EXPECT_EQ(s.host.pages.opened, QStringList{u"http://127.0.0.1:53682/auth?state=x"_s});

    // While the account is being checked there is no sign-in page to return to, so Open again is
    // gone and only Cancel is left.
    s.model->showSample({item(u"gd"_s, State::checking())}, std::nullopt, {});
    EXPECT_EQ(s.sheet->rowButtons(u"gd"_s), QStringList{u"Cancel"_s});
    // Escape cancels the active row and leaves the sheet open.
    s.sheet->escape();
    EXPECT_EQ(s.closed, 0);
}

TEST(ClientSwitchSheet, AfterARunTheTallyCountsAndSkipOnlyHidesARowsButtons)
{
    Sheet s;
    // Four rows that have all ended, so no run is going and the tally shows: 1 done, 1 put back, 2
    // skipped. The last argument names "lasting" as a skip that cannot be tried again, and that
    // alone parts it from "passing": the first has no buttons, the second has Try again.
    s.model->showSample({item(u"done"_s, State::done()),
                         item(u"back"_s, State::putBack(RemoteSetupFailure(Failure::clientRefused))),
                         item(u"lasting"_s, State::skipped(u"This remote signs in without a browser."_s)),
                         item(u"passing"_s, State::skipped(u"Google could not be reached."_s))},
                        std::nullopt, {u"lasting"_s});
    s.open();
    EXPECT_EQ(titles(s.sheet->bottomButtons()), QStringList{u"Close"_s});
    EXPECT_TRUE(s.sheet->closeButton()->look().emphasis);
    EXPECT_EQ(s.sheet->closeButton()->look().help, u"Close this. Remotes not switched stay as they are."_s);
    ASSERT_TRUE(s.sheet->tally()->isVisibleTo(s.sheet.get()));
    EXPECT_EQ(s.sheet->tallyNumber(u"Done"_s), u"1"_s);
    EXPECT_EQ(s.sheet->tallyNumber(u"Put back"_s), u"1"_s);
    EXPECT_EQ(s.sheet->tallyNumber(u"Skipped"_s), u"2"_s);
    EXPECT_TRUE(s.sheet->rowButtons(u"done"_s).isEmpty());
    EXPECT_EQ(s.sheet->rowButtons(u"back"_s), (QStringList{u"Try again"_s, u"Skip"_s}));
    EXPECT_TRUE(s.sheet->rowButtons(u"lasting"_s).isEmpty());
    EXPECT_EQ(s.sheet->rowButtons(u"passing"_s), QStringList{u"Try again"_s});
    EXPECT_EQ(rowText(*s.sheet, u"passing"_s, u"line"_s), u"Google could not be reached."_s);
    // With no run going, Try again is off while a run would be refused.
    CapsButton* again = s.sheet->rowButton(u"back"_s, u"Try again"_s);
    // The host was never told that it can run, so the refusal is the same as for Start before a
    // run.
    EXPECT_FALSE(again->isOn());
    EXPECT_EQ(tipOf(*again), RemoteSetupFailure(Failure::couldNotStart).words());
    const FerrowTest::Picture ended = FerrowTest::picture(*s.sheet, u"ended"_s);
    EXPECT_EQ(FerrowTest::faults(ended, *s.sheet), QStringList());

    // Skip puts the name into the sheet's own `left()` and does not touch the model's item. That
    // is why the buttons go while the word, the line and the tally stay as they were.
    s.sheet->rowButton(u"back"_s, u"Skip"_s)->click();
    EXPECT_TRUE(s.sheet->left().contains(u"back"_s));
    EXPECT_TRUE(s.sheet->rowButtons(u"back"_s).isEmpty());
    EXPECT_EQ(rowText(*s.sheet, u"back"_s, u"state"_s), u"Put back"_s);
    EXPECT_EQ(
        rowText(*s.sheet, u"back"_s, u"line"_s),
        u"Put back as it was. Google refused this client ID. Check it in Google Cloud (steps 4 to 6)."_s);
    EXPECT_EQ(s.sheet->tallyNumber(u"Put back"_s), u"1"_s) << "the model still counts it";
    // The same key that left the sheet open during a run closes it here, through the same callback
    // as the Close button.
    s.sheet->escape();
    EXPECT_EQ(s.closed, 1) << "with no run going Escape is Close";
}

TEST(ClientSwitchSheet, ALongListScrollsExceptInAPicture)
{
    QList<Item> many;
    // The number is padded to two digits, so the names run from "drive-00" to "drive-19".
    for (int i = 0; i < 20; ++i)
        many.append(item(u"drive-%1"_s.arg(i, 2, 10, QChar(u'0')), State::waiting()));
    {
        Sheet s;
        s.model->showSample(many, std::nullopt, {});
        s.open();
        ASSERT_NE(s.sheet->scrollArea(), nullptr);
        // The height settles only once the layout has run, so the check is repeated with events
        // processed in between. The area stops at the cap, while `listHeight()` still tells the
        // full height of the rows.
        QTRY_COMPARE(s.sheet->scrollArea()->height(), ClientSwitchSheet::listCap);
        EXPECT_GT(s.sheet->listHeight(), ClientSwitchSheet::listCap);
    }
    {
        Sheet s;
        s.model->showSample(many.mid(0, 2), std::nullopt, {});
        s.open();
        // Two rows stay under the cap, so the area is exactly as tall as its rows, with no empty
        // space below them.
        QTRY_COMPARE(s.sheet->scrollArea()->height(), s.sheet->listHeight());
        EXPECT_LT(s.sheet->listHeight(), 200);
    }
    // With `snapshot` set the sheet makes no scroll area, as a picture cannot be scrolled and
    // would lose the rows past the cap.
    Sheet still(true);
    still.model->showSample(many, std::nullopt, {});
    QWidget window;
    SheetFrame* frame = ClientSwitchSheet::present(
        still.w.env, still.model, [] {}, &window);
    auto* sheet = frame->findChild<ClientSwitchSheet*>();
    EXPECT_EQ(sheet->scrollArea(), nullptr);
    const FerrowTest::Picture all = FerrowTest::picture(*frame, u"every-row"_s);
    EXPECT_EQ(FerrowTest::faults(all, *frame), QStringList());
    QStringList drawn;
    for (const auto& run : all.texts)
        drawn.append(run.text);
    // Counting starts at 0, so "drive-19" is the twentieth and last row; its text among the drawn
    // ones shows that the list was not cut.
    EXPECT_TRUE(drawn.contains(u"drive-19"_s)) << "the last row is drawn too";
    EXPECT_EQ(frame->titleLabel()->text(), u"Switch all to your client ID"_s);
    // Deleted while `window`, the model and the environment still exist. A deleted widget leaves
    // its parent's list of children, so `window` does not delete it a second time.
    delete frame;
}
