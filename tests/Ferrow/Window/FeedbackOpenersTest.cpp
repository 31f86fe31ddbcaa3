// The two places that open the feedback sheet: the account corner of the top bar (from its popover)
// and an account's page (from its avatar). Each keeps its form per account key, so half-written words
// survive closing the sheet and a sign-in change starts an empty form with the new address; both send
// through the launch's log sending to a stand-in cloud, and the corner's "Send log now" answers with
// the sender's words.

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/BrowserViews/AccountStatusPage.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Corner/CornerModel.h"
#include "Ferrow/Diagnostics/FeedbackAvatarButton.h"
#include "Ferrow/Diagnostics/FeedbackSheet.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/Window/CornerDisc.h"
#include "Ferrow/Window/CornerPopover.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Cloud/CornerSession.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Diagnostics/FirebaseLogSink.h"
#include "support/CloudStand.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/SecretsOutOfJournal.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Phase = FeedbackBox::Phase;
using Kind = CornerModel::Phase::Kind;

namespace {

// A variable at namespace scope registers the environment during static initialisation, before the
// tests run. GoogleTest takes ownership of the pointer, so nothing here may delete it.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new FerrowTest::SecretsOutOfJournal);

// Only the address matters to these tests. The other fields are empty and the time is fixed.
DetectedAccount detected(const QString& email)
{
    return DetectedAccount{
        email, std::nullopt, std::nullopt, QDateTime(QDate(2026, 5, 6), QTime(7, 8), QTimeZone::utc()), {}};
}

// Log sending over a stand-in cloud: the real sink and transport, the identity in memory, waits on a
// manual clock.
struct CloudSending {
    // The order of these members matters: they are destroyed in reverse, so the sender goes first,
    // while the stand whose clock it reads is still there.
    FerrowTest::JournalCapture journal;
    FerrowTest::CloudStand stand;
    std::unique_ptr<LogSending> sending;

    CloudSending()
    {
        auto keep = stand.store;
        LogSending::Start start;
        start.ended = Journal::PreviousRun::Ended::clean;
        // The sink asks for its identity store through a function. That lambda holds its own copy
        // of the store's pointer and does not go through this object.
        start.sink = std::make_shared<FirebaseLogSink>(
            stand.config(), stand.wire, [keep]() -> std::shared_ptr<IdentityStore> { return keep; },
            stand.clock, [] { return QDateTime::currentDateTimeUtc(); },
            FirebaseSession::Options{FirebaseSession::tokenLife, FerrowTest::countingRandom()});
        // This lambda and the next reach the stand through this, so a CloudSending must not be
        // copied or moved once it is built.
        start.options.clock = [this] { return stand.clock.wall().now(); };
        start.options.sleeper = [this](double seconds, CancelToken token) {
            return stand.clock.sleepFor(RcloneKit::seconds(seconds), token);
        };
        sending = LogSending::start(Journal::writer(), std::move(start));
        Journal::info(JournalArea::app, u"launch"_s);
        journal.all();
    }
    // Every feedback node the stand-in holds.
    QJsonObject feedback() const { return stand.cloud.value(u"feedback"_s).toObject(); }
};

// The keys go to the inner editor to which the field passes its focus, so typing takes the same
// path as a user's and adds to text already there. A failed ASSERT leaves only this helper, not
// the test that called it.
void typeInto(BrandField& field, const QString& text)
{
    ASSERT_TRUE(field.focusProxy());
    QTest::keyClicks(field.focusProxy(), text);
}

} // namespace

// What the corner's form is opened with: the key by who is signed in there, and the address proven by
// that sign-in or else found among the detected accounts.
TEST(FeedbackOpeners, TheCornerKeysItsFormBySignInAndFillsTheAddress)
{
    const QList<Remote> remotes{{u"photos"_s, u"drive"_s, {}}, {u"work"_s, u"dropbox"_s, {}}};
    const QMap<QString, DetectedAccount> found{{u"work"_s, detected(u"work@example.com"_s)}};
    const CornerIdentity ada{u"uid-ada"_s, u"refresh"_s, u"ada@example.com"_s, u"Ada"_s, std::nullopt};
    const struct {
        const char* name;
        CornerModel::Phase phase;
        QMap<QString, DetectedAccount> detected;
        // The expected key, address and proof, in that order. Waiting for the browser still counts
        // as signed out: the key stays "corner" and the address is unproven. Once signed in, the
        // account's address wins over the detected one.
        FeedbackKeeper::Opening opening;
    } cases[] = {
        {"signed out, nothing detected",
         CornerModel::Phase::signedOut(),
         {},
         {u"corner"_s, QString(), false}},
        {"signed out", CornerModel::Phase::signedOut(), found, {u"corner"_s, u"work@example.com"_s, false}},
        {"waiting for the browser",
         CornerModel::Phase::waiting(),
         found,
         {u"corner"_s, u"work@example.com"_s, false}},
        {"signed in",
         CornerModel::Phase::signedIn(ada),
         found,
         {u"corner:uid-ada"_s, u"ada@example.com"_s, true}},
    };
    for (const auto& c : cases) {
        const FeedbackKeeper::Opening opening = TopBar::cornerOpening(c.phase, remotes, c.detected);
        EXPECT_EQ(opening.account, c.opening.account) << c.name;
        EXPECT_EQ(opening.email, c.opening.email) << c.name;
        EXPECT_EQ(opening.emailProven, c.opening.emailProven) << c.name;
    }
}

// The words survive closing for the same key; a sign-in, and then a sign-out, each start an empty form
// with the address of the new key.
TEST(FeedbackOpeners, AKeptFormComesBackUntilTheKeyChanges)
{
    FerrowTest::WindowEnv w(false);
    ManualClock clock;
    FeedbackPace pace(30, FeedbackPace::sleeperOn(clock));
    TaskOwner tasks;
    int roads = 0;
    FeedbackKeeper keeper(
        w.env, pace,
        [&roads] {
            ++roads;
            // No sender stands behind this form, as the test never sends. The counter only records
            // how often the keeper asks for a way to send.
            return FeedbackBox::through(nullptr);
        },
        tasks);
    const QList<Remote> remotes{{u"work"_s, u"dropbox"_s, {}}};
    const QMap<QString, DetectedAccount> found{{u"work"_s, detected(u"work@example.com"_s)}};
    const CornerIdentity ada{u"uid-ada"_s, u"refresh"_s, u"ada@example.com"_s, u"Ada"_s, std::nullopt};
    const auto signedOut = TopBar::cornerOpening(CornerModel::Phase::signedOut(), remotes, found);
    const auto signedIn = TopBar::cornerOpening(CornerModel::Phase::signedIn(ada), remotes, found);

    // The address is kept so that the next opening can be shown to return the very same form and
    // not a new one with copied words.
    FeedbackBox* first = &keeper.open(signedOut, nullptr);
    ASSERT_TRUE(keeper.showing());
    typeInto(*keeper.sheet()->textField(), u"Half a thought"_s);
    keeper.sheet()->closeButton()->click();
    EXPECT_FALSE(keeper.showing());
    EXPECT_EQ(keeper.box(), first) << "closing keeps the form";

    EXPECT_EQ(&keeper.open(signedOut, nullptr), first);
    EXPECT_EQ(keeper.sheet()->textField()->text(), u"Half a thought"_s);
    EXPECT_EQ(keeper.sheet()->emailField()->text(), u"work@example.com"_s);
    // Escape closes the sheet just as its button does, and neither one drops the form.
    QTest::keyClick(keeper.frame(), Qt::Key_Escape);
    EXPECT_FALSE(keeper.showing());

    // A different key replaces the kept form, so the pointer taken above must not be followed from
    // here on.
    FeedbackBox& in = keeper.open(signedIn, nullptr);
    EXPECT_EQ(in.account(), u"corner:uid-ada"_s);
    EXPECT_EQ(in.text(), QString());
    EXPECT_EQ(in.email(), u"ada@example.com"_s);
    EXPECT_TRUE(in.emailProven());
    // A proven address needs no editing, so its block is hidden; it comes back below for the
    // signed-out form.
    EXPECT_FALSE(keeper.sheet()->emailBlock()->isVisibleTo(keeper.sheet()));
    typeInto(*keeper.sheet()->textField(), u"Signed in now"_s);
    keeper.close();

    FeedbackBox& out = keeper.open(signedOut, nullptr);
    EXPECT_EQ(out.account(), u"corner"_s);
    EXPECT_EQ(out.text(), QString()) << "the form of the old key is gone with it";
    EXPECT_EQ(out.email(), u"work@example.com"_s);
    EXPECT_FALSE(out.emailProven());
    EXPECT_TRUE(keeper.sheet()->emailBlock()->isVisibleTo(keeper.sheet()));
    // Signed out, signed in and signed out again make three forms. Opening the first one a second
    // time reused it and asked for no new road.
    EXPECT_EQ(roads, 3) << "each new form takes the sending road as it is then";
    // Unlike close(), which keeps the form for the next opening, forget() drops the form together
    // with its sheet.
    keeper.forget();
    EXPECT_EQ(keeper.box(), nullptr);
    EXPECT_FALSE(keeper.showing());
}

// The popover's "Feedback…" closes the popover, then shows the sheet over the window; a feedback
// written there reaches the cloud, and "Send log now" answers with the sender's words.
TEST(FeedbackOpeners, FromTheCornerTheFeedbackAndTheLogReachTheCloud)
{
    // Declared first so that it is destroyed last: the model is given a plain pointer to its
    // sender.
    CloudSending cloud;
    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    model->setLogSending(cloud.sending.get());
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    view.show();
    TopBar& bar = *view.topBar();

    bar.cornerDisc()->click();
    ASSERT_TRUE(bar.showingCorner());
    // This reference is good only until the popover closes, so the later click on the feedback
    // button fetches the popover again from the bar.
    CornerPopover& popover = *bar.cornerPopover();
    ASSERT_NE(popover.feedbackButton(), nullptr) << "the corner offers the feedback form";
    EXPECT_EQ(popover.feedbackButton()->look().title, u"Feedback\u2026"_s);
    EXPECT_EQ(popover.feedbackButton()->tip()->text,
              u"Tell us about Ferrow: feedback, a feature request or a problem."_s);
    FerrowTest::picture(*bar.cornerPopup(), u"popover"_s);

    // The log goes first because its send gives the stand's store an identity. The uid read from
    // there is then compared with the one the feedback carries.
    popover.sendButton()->click();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !popover.sending(); }));
    EXPECT_EQ(popover.statusText(), u"Sent"_s);
    ASSERT_TRUE(cloud.sending->uploader()->lastSentAt());
    // A missing identity falls back to an empty uid, which the next line reports as a plain
    // failure.
    const QString uid = cloud.stand.store->current().value_or(WebIdentity{}).uid;
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_TRUE(cloud.stand.cloud.value(u"logs/"_s + uid + u"/0"_s).isObject()) << "the log went";

    bar.cornerPopover()->feedbackButton()->click();
    EXPECT_FALSE(bar.showingCorner()) << "the popover goes first";
    ASSERT_TRUE(bar.feedback()->showing());
    FeedbackBox& box = *bar.feedback()->box();
    EXPECT_EQ(box.account(), u"corner"_s);
    // The expected address is worked out from the model's own remotes and settings, so the check
    // does not depend on which accounts the sample holds.
    EXPECT_EQ(box.email(), FeedbackBox::email(model->remotes(), model->settings().detectedAccounts()));
    EXPECT_FALSE(box.emailProven());
    FeedbackSheet& sheet = *bar.feedback()->sheet();
    EXPECT_EQ(bar.feedback()->frame()->parentWidget(), view.window());
    // Spaces and capitals are put in on purpose. The field shows them as typed, while the cloud
    // receives the address with the spaces trimmed and the capitals kept.
    box.setEmail(u" Ada@Example.org "_s);
    EXPECT_EQ(sheet.emailField()->text(), u" Ada@Example.org "_s);
    typeInto(*sheet.textField(), u"Folder sizes would help."_s);
    sheet.sendButton()->click();
    // The wait ends on any outcome, so a failed send shows up at once in the next check and not as
    // a time-out.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return box.phase() != Phase::sending(); }));
    EXPECT_EQ(box.phase(), Phase::sent());
    const QJsonObject nodes = cloud.feedback();
    ASSERT_EQ(nodes.size(), 1);
    // The node's key is made during the send and is not known here, so the only node is taken by
    // position after the size check.
    const QJsonObject node = nodes.begin()->toObject();
    EXPECT_EQ(node.value(u"text"_s).toString(), u"Folder sizes would help."_s);
    EXPECT_EQ(node.value(u"emailTyped"_s).toString(), u"Ada@Example.org"_s);
    EXPECT_EQ(node.value(u"uid"_s).toString(), uid) << "signed out: under the log identity";
    EXPECT_TRUE(node.value(u"tz"_s).isDouble());
    EXPECT_EQ(sheet.outcomeLine()->text(), u"Sent"_s);
    FerrowTest::picture(*bar.feedback()->frame(), u"sent"_s);
    // The next send from anywhere waits its 30 seconds.
    typeInto(*sheet.textField(), u"And one more"_s);
    // The field holds text again, so the tip names the pause between sends as what the user is
    // waiting for.
    EXPECT_EQ(sheet.sendButton()->tip()->text, u"One send every 30 seconds. Wait a moment."_s);
    sheet.closeButton()->click();
    EXPECT_FALSE(bar.feedback()->showing());
    // Opens the sheet directly, without the popover. The key is unchanged, so the unsent words are
    // still there.
    bar.openFeedback();
    EXPECT_EQ(bar.feedback()->sheet()->textField()->text(), u"And one more"_s);
    bar.feedback()->close();
    // Running tasks must finish before the view, the model and the cloud are destroyed at the end
    // of the test.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model->tasks().running() == 0; }));
}

// An account's avatar opens the form of that account, filled with its address; the form stays while
// the page shows the account and goes with the page.
TEST(FeedbackOpeners, FromAnAccountsPageTheFeedbackReachesTheCloud)
{
    CloudSending cloud;
    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    model->setLogSending(cloud.sending.get());
    const QString studio = u"studio@example.com"_s;
    // The account is stored under the name of a remote the sample has, with that remote's own
    // facts, which lets the sidebar offer it.
    model->settings().setDetectedAccounts(
        {{u"gdrive"_s, DetectedAccount{studio, u"Studio"_s, std::nullopt, QDateTime::currentDateTimeUtc(),
                                       model->facts().value(u"gdrive"_s)}}});
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    view.show();
    const QString id = u"drive:"_s + studio;
    view.sidebar()->choose({SidebarItem::account(id)});
    // The panel changes to the account's page through the event loop, so the page is fetched only
    // after this wait.
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return view.remotePanel()->form() == RemotePanel::Form::account; }));
    AccountStatusView* page = view.remotePanel()->accountPage();
    auto* avatar = page->findChild<FeedbackAvatarButton*>();
    ASSERT_NE(avatar, nullptr) << "the avatar is the feedback button";
    EXPECT_EQ(avatar->tip()->text, u"Tell us about Ferrow: feedback, a feature request or a problem."_s);

    // A real mouse click at a point inside the avatar, so the widget's own handling of the mouse
    // is tested too.
    QTest::mouseClick(avatar, Qt::LeftButton, {}, QPoint(24, 24));
    FeedbackKeeper& keeper = *view.pageFeedback();
    ASSERT_TRUE(keeper.showing());
    FeedbackBox& box = *keeper.box();
    EXPECT_EQ(box.account(), id);
    EXPECT_EQ(box.email(), studio);
    EXPECT_FALSE(box.emailProven());
    typeInto(*keeper.sheet()->textField(), u"Half"_s);
    keeper.sheet()->closeButton()->click();
    QTest::mouseClick(avatar, Qt::LeftButton, {}, QPoint(24, 24));
    ASSERT_TRUE(keeper.showing());
    // The same object comes back, not an equal one, so the reference taken above is still good for
    // the send below.
    EXPECT_EQ(keeper.box(), &box);
    EXPECT_EQ(keeper.sheet()->textField()->text(), u"Half"_s);
    FerrowTest::picture(*keeper.frame(), u"page-sheet"_s);

    // Typing adds to the kept text: "Half" and this string reach the cloud as one sentence.
    typeInto(*keeper.sheet()->textField(), u" of a wish: shared drives here."_s);
    keeper.sheet()->sendButton()->click();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return box.phase() == Phase::sent(); }));
    const QJsonObject nodes = cloud.feedback();
    ASSERT_EQ(nodes.size(), 1);
    const QJsonObject node = nodes.begin()->toObject();
    EXPECT_EQ(node.value(u"text"_s).toString(), u"Half of a wish: shared drives here."_s);
    EXPECT_EQ(node.value(u"emailTyped"_s).toString(), studio);
    EXPECT_FALSE(node.contains(u"email"_s)) << "an address typed, not proven";

    // Leaving the page for a place lets its form go.
    keeper.close();
    // Clicking the first row leaves the account's page for a place. The sheet is already closed,
    // so it is the change of page that drops the form, while the keeper itself lives on with no
    // box.
    page->rows().at(0)->click();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !view.remote().statusAccount(); }));
    EXPECT_EQ(keeper.box(), nullptr);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model->tasks().running() == 0; }));
}

// Signed in at the corner, the form's address is the account's and is not shown; the feedback goes
// under that account, with the address proven. Signing out starts an empty form with no proof.
TEST(FeedbackOpeners, SignedInAtTheCornerTheFeedbackGoesUnderTheAccount)
{
    CloudSending cloud;
    FerrowTest::WindowEnv w(false);
    cloud.stand.cloud.addGoogleAccount(u"google-ada"_s, QJsonObject{{u"email"_s, u"Ada@Example.COM"_s}});
    auto store = std::make_shared<MemoryCornerStore>();
    auto session =
        std::make_shared<CornerSession>(cloud.stand.config(), cloud.stand.wire, store, cloud.stand.clock);
    // The sign-in is run to its end before the model exists, so the store already holds the
    // account when the model's corner starts.
    const CornerIdentity ada = FerrowTest::runTask(session->signIn(u"google-ada"_s));
    AppModel::Options options;
    options.candidates = QStringList();
    // The corner is built from the very store and session used above. The check that the log
    // sending signs with the corner's session compares pointers, so an equal copy would not do.
    options.corner = [store, session] {
        CornerModel::Parts parts;
        parts.store = store;
        parts.session = session;
        return std::make_unique<CornerModel>(std::move(parts));
    };
    auto model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()),
                                            std::nullopt, options);
    // The model takes up the stored account through the event loop. The sender is attached only
    // after that, when there is a signed-in session to pass on.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model->corner().phase().isSignedIn(); }));
    model->setLogSending(cloud.sending.get());
    EXPECT_EQ(cloud.sending->corner(), session.get()) << "the log sending signs with the corner's session";
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    view.show();
    TopBar& bar = *view.topBar();

    bar.openFeedback();
    FeedbackBox& box = *bar.feedback()->box();
    EXPECT_EQ(box.account(), u"corner:"_s + ada.uid);
    EXPECT_EQ(box.email(), ada.email);
    EXPECT_TRUE(box.emailProven());
    FeedbackSheet& sheet = *bar.feedback()->sheet();
    EXPECT_FALSE(sheet.emailBlock()->isVisibleTo(&sheet));
    typeInto(*sheet.textField(), u"Signed and sent."_s);
    sheet.sendButton()->click();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return box.phase() != Phase::sending(); }));
    EXPECT_EQ(box.phase(), Phase::sent());
    const QJsonObject nodes = cloud.feedback();
    ASSERT_EQ(nodes.size(), 1);
    const QJsonObject node = nodes.begin()->toObject();
    // The uid is the account's own, whereas feedback sent while signed out carries the identity of
    // the log.
    EXPECT_EQ(node.value(u"uid"_s).toString(), ada.uid);
    EXPECT_EQ(node.value(u"email"_s).toString(), u"ada@example.com"_s);
    // The address goes under either "email" or "emailTyped", never both in these tests: the first
    // when the sign-in proves it, the second when it was typed or detected.
    EXPECT_FALSE(node.contains(u"emailTyped"_s));
    bar.feedback()->close();

    model->corner().signOut();
    // This corner has a real session and its sign-out ends through the event loop. Opening the
    // form too early could still find the old key.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !model->corner().phase().isSignedIn(); }));
    bar.openFeedback();
    FeedbackBox& out = *bar.feedback()->box();
    EXPECT_EQ(out.account(), u"corner"_s);
    // These settings hold no detected account, so there is no address to fill in once the
    // signed-in one is gone.
    EXPECT_EQ(out.email(), QString());
    EXPECT_FALSE(out.emailProven());
    // With nothing proven, the address block is shown again so that the user can type one.
    EXPECT_TRUE(bar.feedback()->sheet()->emailBlock()->isVisibleTo(bar.feedback()->sheet()));
    bar.feedback()->close();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model->tasks().running() == 0; }));
}
