/*
 * Drives the add, edit, rename and remove sheets of a remote against a real rclone and a temporary
 * configuration, with the browser and provider side of a sign-in played by a fake. A test puts a
 * sheet over the browser panel, fills in the model, starts it with go(), remove() or
 * useChosenDrive(), then polls with waitFor until the step changes or the sheet closes. Results
 * are checked from several sides: the configuration as rclone reads it, the app's list and hidden
 * names, the file of pending sign-ins, and the journal. Sign-ins share one local port, so one may
 * start only after the port is free. The model refers to the app and the panel, so both must
 * outlive its work.
 */
#include "Ferrow/Setup/RemoteSetupModel.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Setup/SetupLaunch.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "support/FakeSignIn.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using FerrowTest::waitFor;
using Model = RemoteSetupModel;
using Step = RemoteSetupModel::Step;
using S = RemoteSetupModel::Step::Case;
using C = RemoteSetupFailure::Case;

namespace {

// The places the panel listed.
QList<RemoteLocation> panelListed;

// The panel lists nothing: opening a new Drive or Dropbox remote must not reach the real service.
QCoro::Task<QList<RemoteEntry>> listNothing(RcloneService, RemoteLocation place, CancelToken)
{
    // Recorded before the empty result is returned, so a test can tell that a place was listed
    // although nothing came back. The list is shared by the whole process and is not emptied
    // between tests; a test compares its last entry or its growth.
    panelListed.append(place);
    co_return QList<RemoteEntry>{};
}

BrowserListers quietListers()
{
    // Only the remote lister is swapped; the others stay as in the real panel.
    BrowserListers listers = BrowserListers::standard();
    listers.remote = &listNothing;
    return listers;
}

QCoro::Task<QList<SharedDriveChoice>> oneSharedDrive(RcloneService, QString)
{
    // The id comes first, then the name. In the Drive test "0Ateam" ends up as team_drive in the
    // configuration, while "Team" becomes the suggested name.
    co_return QList<SharedDriveChoice>{{u"0Ateam"_s, u"Team"_s}};
}

QCoro::Task<QList<SharedDriveChoice>> noSharedDrives(RcloneService, QString)
{
    co_return QList<SharedDriveChoice>{};
}

// The root model on a real rclone and a throw-away configuration, with a remote panel; setup sheets
// are made over it. Account detection is off, so nothing asks a service.
class SetupFlows : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before anything is built on a missing rclone.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The record of pending sign-ins lives in this fixture's own temporary folder, which lets
        // noted() read the same file the app writes.
        app = FerrowTest::setupLaunch({program()}, config.configPath(),
                                      pending.filePath(PendingSignIns::fileName()));
        runTask(app->start());
        ASSERT_TRUE(app->service());
        browser = std::make_unique<BrowserModel>(*app, BrowserModel::Side::remote, quietListers());
    }
    void TearDown() override
    {
        // The panel holds a reference to the app, so it goes first, and the app goes before the
        // base class tears down what it runs on.
        browser.reset();
        app.reset();
        RcloneRuns::TearDown();
    }

    std::shared_ptr<Model> sheet(Model::Mode mode)
    {
        // The panel has to show a sheet before the model works, because closes() waits for it to
        // disappear. Without this line closes() would succeed at once and prove nothing.
        browser->setSheet(BrowserModel::Sheet(BrowserSheet::AddRemote{}));
        return Model::make(*app, *browser, std::move(mode));
    }
    bool closes() const
    {
        return waitFor([&] { return !browser->sheet(); }, 60s);
    }
    QStringList names() const
    {
        // Asks rclone rather than the app, so a remote that the app hides during its sign-in is
        // still included. Sorting lets tests compare with a fixed list such as local, mem.
        QStringList out = runTask(RemoteSetup::names(RcloneService(settings)));
        out.sort();
        return out;
    }
    QJsonObject section(const QString& name) const
    {
        // Reads the configuration through a separate rclone run, independent of what the app
        // believes. An unknown remote gives an empty object, so a field read from it is an empty
        // string, just like a field that is not set.
        const auto dump = FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, program());
        return QJsonDocument::fromJson(dump.output).object().value(name).toObject();
    }
    // Looks in the app's own list, so a remote whose sign-in is unfinished is not found here even
    // while names() has it.
    std::optional<Remote> listed(const QString& name) const
    {
        for (const Remote& r : app->remotes())
            if (r.name == name)
                return r;
        return std::nullopt;
    }
    // The steps of the "remote.setup" events, with the service when there is one.
    QStringList journaledSteps()
    {
        QStringList out;
        for (const JournalEvent& e : journal.named(u"remote.setup"_s))
            out.append(FerrowTest::JournalCapture::field(e, u"step"_s)->text());
        return out;
    }
    bool noted(const QString& name) const
    {
        // Reads the file afresh on each call, so it shows what has reached the disk and not what
        // the app holds in memory.
        const auto records = PendingSignIns::read(pending.filePath(PendingSignIns::fileName()));
        return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.name == name; });
    }
    // Starts the sign-in of an add sheet once no other sign-in of this machine holds rclone's port.
    void startSignIn(Model& model)
    {
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
        model.go();
    }
    // Plays the browser at the sign-in's link.
    void signIn(Model& model)
    {
        // The link appears only once rclone has started and reported it, and it must have a value
        // before it is dereferenced below.
        ASSERT_TRUE(waitFor([&] { return model.link().has_value(); }, 60s));
        EXPECT_EQ(model.step(), Step::of(S::signingIn));
        EXPECT_TRUE(fake.visit(*model.link()));
    }

    // One fake serves the whole test: its answer stays as set until changed, and the pages it was
    // asked to open add up.
    FerrowTest::FakeSignIn fake;
    FerrowTest::JournalCapture journal;
    QTemporaryDir pending;
    // Declared before the panel that refers to it, so that it is also destroyed after it.
    std::unique_ptr<AppModel> app;
    std::unique_ptr<BrowserModel> browser;
};

TEST_P(SetupFlows, AServerIsAddedFromItsFieldsAndOpened)
{
    // Declared before the model, so the server is still up for as long as the model exists.
    FerrowTest::ServedSftp served(config, config.dataFolder(), program(), u"served"_s);
    ASSERT_TRUE(served.serving()) << served.failure().toStdString();
    auto model = sheet(Model::Mode::add());
    model->choose(NewRemoteKind::server);
    // The spaces around the name are deliberate: the remote is later found by the description
    // "Home server", without them.
    model->setName(u"  Home server "_s);
    EXPECT_EQ(model->whyNot(), u"Type the server's address."_s);
    model->setHost(u"127.0.0.1"_s);
    model->setPort(QString::number(served.port()));
    model->setUser(QString::fromLatin1(FerrowTest::ServedSftp::user));
    model->setPassword(QString::fromLatin1(FerrowTest::ServedSftp::password));
    EXPECT_EQ(model->whyNot(), std::nullopt);
    model->go();
    // For a server the sheet closes by itself after go(); there is no sign-in and no naming step
    // in between.
    ASSERT_TRUE(closes());

    // The rclone name is made from the list name, which the remote keeps as its description.
    std::optional<Remote> made;
    for (const Remote& r : app->remotes())
        if (r.description == u"Home server"_s)
            made = r;
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->name.startsWith(u"Home"_s)) << made->name.toStdString();
    ASSERT_TRUE(browser->location());
    EXPECT_EQ(browser->location()->remote, made->name);
    // It logs in with the password as typed: rclone lists the served folder through it.
    FerrowTest::write(config.dataFolder() + u"/hello.txt"_s, "hi");
    // The file was written after the remote was made, so finding it shows a live listing through a
    // working login. A wrongly stored password would give a non-zero status.
    const auto listing = FerrowTest::runRealRclone(config, {u"lsf"_s, made->name + u":"_s}, program());
    EXPECT_EQ(listing.status, 0) << listing.errors.toStdString();
    EXPECT_TRUE(listing.output.contains("hello.txt"));

    const auto events = journal.named(u"remote.setup"_s);
    ASSERT_EQ(journaledSteps(), (QStringList{u"form"_s, u"working"_s}));
    // The keys are compared exactly, so an event that also carried the host, user or remote name
    // would fail here.
    EXPECT_EQ(FerrowTest::JournalCapture::keys(events.last()),
              (QStringList{u"mode"_s, u"step"_s, u"service"_s}));
    EXPECT_EQ(FerrowTest::JournalCapture::field(events.last(), u"service"_s)->text(), u"server"_s);
}

// Follows a Drive remote through the whole sign-in. It stays hidden and noted as pending from the
// sign-in until the name is saved, and only then appears in the app's list and opens in the panel.
TEST_P(SetupFlows, ADriveSignsInPicksASharedDriveAndIsNamed)
{
    auto model = sheet(Model::Mode::add());
    model->listDrives = &oneSharedDrive;
    model->choose(NewRemoteKind::googleDrive);
    startSignIn(*model);
    signIn(*model);
    // The page opens again on request, in the browser rclone used.
    model->openSignInPage();
    // The first page was opened by the sign-in itself, the second by the request above; both must
    // be the same address.
    ASSERT_TRUE(waitFor([&] { return fake.opened().size() == 2; }));
    EXPECT_EQ(fake.opened().at(0), fake.opened().at(1));
    EXPECT_TRUE(app->hiddenRemotes().contains(u"Google Drive"_s));
    EXPECT_TRUE(noted(u"Google Drive"_s));
    ASSERT_TRUE(waitFor([&] { return model->step() == Step::of(S::pickingDrive); }, 60s));
    EXPECT_EQ(model->madeRemote(), u"Google Drive"_s);
    // With a shared drive on offer nothing is chosen beforehand, so the user has to decide between
    // it and the personal drive.
    EXPECT_EQ(model->chosenDrive(), std::nullopt);
    EXPECT_FALSE(listed(u"Google Drive"_s));

    model->setChosenDrive(Model::DriveChoice::shared(u"0Ateam"_s));
    model->useChosenDrive();
    ASSERT_TRUE(waitFor([&] { return model->step() == Step::of(S::naming); }, 60s));
    EXPECT_EQ(model->name(), u"Team"_s);
    // One run of 61 characters is too long for a name, so whyNot() must give a reason until a
    // shorter one is set.
    model->setName(QString(61, u'x'));
    EXPECT_TRUE(model->whyNot());
    model->setName(u"Work files"_s);
    model->go();
    ASSERT_TRUE(closes());

    // The rclone name stays "Google Drive"; the typed name is stored only as the description.
    EXPECT_EQ(section(u"Google Drive"_s).value("team_drive"_L1).toString(), u"0Ateam"_s);
    EXPECT_EQ(listed(u"Google Drive"_s).value_or(Remote()).description, u"Work files"_s);
    EXPECT_TRUE(app->hiddenRemotes().isEmpty());
    EXPECT_FALSE(noted(u"Google Drive"_s));
    EXPECT_EQ(browser->location().value_or(RemoteLocation()).remote, u"Google Drive"_s);
    EXPECT_EQ(journaledSteps(), (QStringList{u"form"_s, u"working"_s, u"signing_in"_s, u"working"_s,
                                             u"picking_drive"_s, u"working"_s, u"naming"_s, u"working"_s}));
    // Index 4 is the picking_drive event in the sequence above: form 0, working 1, signing_in 2,
    // working 3, picking_drive 4.
    const auto picking = journal.named(u"remote.setup"_s).at(4);
    EXPECT_EQ(FerrowTest::JournalCapture::field(picking, u"drives"_s)->toInt(), 1);
    EXPECT_EQ(FerrowTest::JournalCapture::field(picking, u"listed"_s)->text(), u"ok"_s);
}

// Dropbox goes straight to naming; a Drive account without shared drives keeps its own drive
// without a write. Closing the sheet before the name is written removes the remote.
TEST_P(SetupFlows, AClosedSheetBeforeNamingRemovesTheSignedInRemote)
{
    const struct {
        NewRemoteKind kind;
        QString name;
        QString suggested;
    } rows[] = {
        {NewRemoteKind::dropbox, u"Dropbox"_s, u"Dropbox"_s},
        {NewRemoteKind::googleDrive, u"Google Drive"_s, u"Personal Drive"_s},
    };
    for (const auto& row : rows) {
        auto model = sheet(Model::Mode::add());
        model->listDrives = &noSharedDrives;
        model->choose(row.kind);
        startSignIn(*model);
        signIn(*model);
        if (row.kind == NewRemoteKind::googleDrive) {
            ASSERT_TRUE(waitFor([&] { return model->step() == Step::of(S::pickingDrive); }, 60s));
            // Without shared drives the personal drive is the only option and is already chosen,
            // so using it needs no selection first.
            EXPECT_EQ(model->chosenDrive(), Model::DriveChoice::personal());
            model->useChosenDrive();
        }
        ASSERT_TRUE(waitFor([&] { return model->step() == Step::of(S::naming); }, 60s));
        EXPECT_EQ(model->name(), row.suggested);
        // The remote is already in rclone's configuration at this point, although its name is not
        // saved yet; that is what closing has to undo.
        EXPECT_TRUE(names().contains(row.name));
        EXPECT_EQ(section(row.name).value("team_drive"_L1).toString(), QString());

        // There is no window here, so the test reports the closing itself. The removal runs on
        // afterwards, and the hidden name is released at its end, which makes that the thing to
        // wait for.
        model->closed();
        ASSERT_TRUE(waitFor([&] { return app->hiddenRemotes().isEmpty(); }, 60s));
        EXPECT_FALSE(names().contains(row.name));
        EXPECT_FALSE(noted(row.name));
        EXPECT_EQ(model->step(), Step::of(S::naming));
    }
}

// A refused sign-in, a stop by the user, a limit that runs out: each discards what rclone wrote and
// unhides the name; only a stop after the sheet closed leaves the step as it was.
TEST_P(SetupFlows, ASignInThatDoesNotFinishLeavesNothingBehind)
{
    // An empty failure means the step must stay at signingIn, since a closed sheet has nobody to
    // show an error to.
    const struct {
        const char* why;
        std::optional<C> failure;
    } rows[] = {{"denied", C::signInFailed},
                {"closed while waiting", std::nullopt},
                {"too slow", C::signInTookTooLong}};
    for (const auto& row : rows) {
        // The level of the last event is checked below, so events of the previous row must not
        // remain.
        journal.clear();
        auto model = sheet(Model::Mode::add());
        model->choose(NewRemoteKind::dropbox);
        const std::string why = row.why;
        if (why == "denied")
            fake.answer(FerrowTest::FakeSignIn::Answer::denied);
        // Must be set before the sign-in starts. Nobody visits the link in this row, so the one
        // second runs out.
        if (why == "too slow")
            model->signInLimit = 1s;
        startSignIn(*model);
        ASSERT_TRUE(waitFor([&] { return model->run() != nullptr; }, 60s)) << why;
        if (why == "denied")
            signIn(*model);
        if (why == "closed while waiting") {
            ASSERT_TRUE(waitFor([&] { return model->link().has_value(); }, 60s));
            model->closed();
        }
        // Both conditions are needed: the run ends first or last, but the name is released only
        // when the cleanup is done.
        ASSERT_TRUE(waitFor([&] { return !model->run() && app->hiddenRemotes().isEmpty(); }, 60s)) << why;
        EXPECT_EQ(model->step(),
                  row.failure ? Step::failedWith(RemoteSetupFailure(*row.failure)) : Step::of(S::signingIn))
            << why;
        EXPECT_EQ(names(), (QStringList{u"local"_s, u"mem"_s})) << why;
        EXPECT_FALSE(noted(u"Dropbox"_s)) << why;
        const auto events = journal.named(u"remote.setup"_s);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().level, row.failure ? JournalLevel::warning : JournalLevel::info) << why;
        // The fake is shared by the rows, so a denial left in place would also refuse later
        // sign-ins. The port must be free again before the next row starts its own.
        fake.answer(FerrowTest::FakeSignIn::Answer::code);
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    }
}

// The sheet closed while it still says "One moment" (its name looked for, or rclone starting the
// sign-in) stops the sign-in it started and removes what rclone wrote: rclone's port is free again, the
// name is neither hidden, noted nor configured, and the next add signs in at once.
TEST_P(SetupFlows, ASheetClosedBeforeTheSignInShowsStopsItAndLeavesNothing)
{
    for (const NewRemoteKind kind : {NewRemoteKind::dropbox, NewRemoteKind::googleDrive}) {
        for (const bool whileStarting : {false, true}) {
            SCOPED_TRACE(word(kind).toStdString() + (whileStarting ? " while starting" : " at once"));
            auto model = sheet(Model::Mode::add());
            model->choose(kind);
            // A plain pointer, because the lambda is stored in the model itself; a shared pointer
            // captured there would keep the model alive for good.
            Model* shown = model.get();
            bool asked = false;
            if (whileStarting)
                model->makeSignIn =
                    [shown,
                     &asked](RcloneService service, QString name, NewRemoteKind k,
                             std::optional<GoogleClient> client) -> QCoro::Task<std::unique_ptr<SignInRun>> {
                    asked = true;
                    // Closes the sheet from inside the start, before rclone is launched, then lets
                    // the real sign-in begin. The model therefore receives a run that nobody wants
                    // any more and has to stop it.
                    shown->closed();
                    co_return co_await RemoteSetup::startSignIn(std::move(service), std::move(name), k,
                                                                std::move(client));
                };
            startSignIn(*model);
            EXPECT_EQ(model->step(), Step::of(S::working));
            if (!whileStarting)
                model->closed();
            // At this early moment there may be no run and no hidden name yet, so those two alone
            // could hold too soon. Waiting for asked makes sure the start was really reached.
            ASSERT_TRUE(waitFor(
                [&] { return (asked || !whileStarting) && !model->run() && app->hiddenRemotes().isEmpty(); },
                20s));
            // A sign-in left running would keep the port taken, so a free port shows that it was
            // stopped.
            ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort(20s));
            EXPECT_EQ(names(), (QStringList{u"local"_s, u"mem"_s}));
            EXPECT_FALSE(noted(kind == NewRemoteKind::dropbox ? u"Dropbox"_s : u"Google Drive"_s));
            EXPECT_EQ(model->step(), Step::of(S::working));
        }
    }
    // The name "Dropbox" must be usable again after the closed sheets, without a leftover getting
    // in the way.
    auto next = sheet(Model::Mode::add());
    next->choose(NewRemoteKind::dropbox);
    startSignIn(*next);
    signIn(*next);
    ASSERT_TRUE(waitFor([&] { return next->step() == Step::of(S::naming); }, 60s));
    EXPECT_TRUE(names().contains(u"Dropbox"_s));
    next->closed();
    ASSERT_TRUE(waitFor([&] { return app->hiddenRemotes().isEmpty(); }, 60s));
}

// A keyring that is locked or unavailable keeps the own client unknown: a new Drive remote then waits
// for Try again, which reads the client and signs in through it, or for the user to choose rclone's
// shared client; it never signs in through the shared one unasked.
TEST_P(SetupFlows, ADriveWaitsForALockedKeyringOrTheUsersChoice)
{
    const GoogleClient own{u"own-1234"_s + GoogleClient::idSuffix(), u"GOCSPX-own"_s};
    auto secrets = std::make_shared<MemorySecretStore>();
    ASSERT_TRUE(runTask(
        secrets->store(QString::fromLatin1(KeyringGoogleClientStore::service), u"client"_s, own.toStored())));
    // The client is stored while the keyring still works and made unreachable afterwards, so it
    // exists but cannot be read when the app starts.
    secrets->setHealth(MemorySecretStore::Health::unavailable);
    // The app from SetUp has no such keyring and is replaced; the panel refers to it and has to go
    // first.
    browser.reset();
    app = FerrowTest::setupLaunch({program()}, config.configPath(),
                                  pending.filePath(PendingSignIns::fileName()),
                                  std::make_shared<KeyringGoogleClientStore>(secrets, u"client"_s));
    runTask(app->start());
    browser = std::make_unique<BrowserModel>(*app, BrowserModel::Side::remote, quietListers());
    ASSERT_TRUE(app->googleClientUnavailable());

    // Two layers tell two things apart: the outer is empty until makeSignIn is called, the inner
    // is empty when it was called without an own client, which stands for rclone's shared one.
    std::optional<std::optional<GoogleClient>> givenShared;
    auto shared = sheet(Model::Mode::add());
    shared->makeSignIn = [&](RcloneService, QString, NewRemoteKind,
                             std::optional<GoogleClient> client) -> QCoro::Task<std::unique_ptr<SignInRun>> {
        givenShared = client;
        throw RemoteSetupFailure(C::cancelled);
        // Never reached, but it makes the lambda a coroutine, so the failure above arrives when
        // the task is awaited and not at the call.
        co_return std::unique_ptr<SignInRun>();
    };
    auto model = sheet(Model::Mode::add());
    model->listDrives = &noSharedDrives;
    for (Model* each : {shared.get(), model.get()}) {
        each->choose(NewRemoteKind::googleDrive);
        EXPECT_TRUE(each->ownClientUnavailable());
        EXPECT_EQ(each->whyNot(), u"Your client ID is in a keyring that is locked or unavailable"_s);
        // go() on a form that still has a reason against it does nothing: the step stays form and
        // no run starts.
        each->go();
        EXPECT_EQ(each->step(), Step::of(S::form));
        EXPECT_FALSE(each->run());
    }
    // Dropbox has no Google client to wait for.
    auto box = sheet(Model::Mode::add());
    box->choose(NewRemoteKind::dropbox);
    EXPECT_EQ(box->whyNot(), std::nullopt);
    EXPECT_TRUE(app->hiddenRemotes().isEmpty());
    EXPECT_EQ(names(), (QStringList{u"local"_s, u"mem"_s}));

    // The choice belongs to this sheet alone; the other one keeps waiting for the keyring.
    shared->useSharedClient();
    EXPECT_EQ(shared->whyNot(), std::nullopt);
    shared->go();
    ASSERT_TRUE(waitFor([&] { return givenShared.has_value(); }));
    EXPECT_EQ(*givenShared, std::nullopt);

    secrets->setHealth(MemorySecretStore::Health::working);
    model->tryOwnClientAgain();
    ASSERT_TRUE(waitFor([&] { return !model->ownClientUnavailable(); }));
    // Trying again updates the app's client too, not just the sheet that asked.
    EXPECT_EQ(app->googleClient(), own);
    EXPECT_EQ(model->whyNot(), std::nullopt);
    startSignIn(*model);
    signIn(*model);
    ASSERT_TRUE(waitFor([&] { return model->step() == Step::of(S::pickingDrive); }, 60s));
    // The id and secret are in the remote's own section, which shows that the sign-in went through
    // the user's client.
    const QJsonObject made = section(u"Google Drive"_s);
    EXPECT_EQ(made.value("client_id"_L1).toString(), own.id);
    EXPECT_EQ(made.value("client_secret"_L1).toString(), own.secret);
    model->closed();
    ASSERT_TRUE(waitFor([&] { return app->hiddenRemotes().isEmpty(); }, 60s));
    EXPECT_FALSE(names().contains(u"Google Drive"_s));
}

// Renaming changes only the description, so the remote is still found as "mem" afterwards.
// Removing deletes it from the configuration, and a failed removal keeps the sheet open.
TEST_P(SetupFlows, RenameAndRemoveChangeTheConfigurationFirst)
{
    const auto mem = listed(u"mem"_s);
    ASSERT_TRUE(mem);
    auto rename = sheet(Model::Mode::rename(*mem));
    EXPECT_EQ(rename->name(), u"mem"_s);
    EXPECT_EQ(rename->whyNot(), u"Type a new name first."_s);
    rename->setName(u" Scratch "_s);
    rename->go();
    ASSERT_TRUE(closes());
    EXPECT_EQ(listed(u"mem"_s).value_or(Remote()).description, u"Scratch"_s);

    const auto local = listed(u"local"_s);
    ASSERT_TRUE(local);
    auto remove = sheet(Model::Mode::remove(*local));
    // Gone meanwhile: the removal fails, and trying again returns to the form.
    FerrowTest::runRealRclone(config, {u"config"_s, u"delete"_s, u"local"_s}, program());
    remove->remove();
    ASSERT_TRUE(waitFor([&] { return remove->step().is == S::failed; }, 60s));
    EXPECT_EQ(remove->step(), Step::failedWith(RemoteSetupFailure(C::notThere)));
    EXPECT_TRUE(browser->sheet());
    // Only goes back to the form; the removal is not repeated until remove() is called again.
    remove->tryAgain();
    EXPECT_EQ(remove->step(), Step::of(S::form));

    auto gone = sheet(Model::Mode::remove(*listed(u"mem"_s)));
    gone->remove();
    ASSERT_TRUE(closes());
    // Empty because "local" was deleted directly above and "mem" through the sheet.
    EXPECT_EQ(names(), QStringList());
    EXPECT_FALSE(app->facts().contains(u"mem"_s));
    const auto events = journal.named(u"remote.setup"_s);
    EXPECT_EQ(FerrowTest::JournalCapture::keys(events.last()), (QStringList{u"mode"_s, u"step"_s}));
}

// A saved edit closes the sheet and a panel showing the remote lists its place again; a Drive remote
// moved back to its own drive loses its shared drive.
TEST_P(SetupFlows, EditsSaveAndTheOpenPlaceListsAgain)
{
    config.addRemote(u"box"_s, u"sftp"_s,
                     {{u"host"_s, u"example.org"_s}, {u"user"_s, u"ada"_s}, {u"pass"_s, u"x"_s}});
    config.addRemote(u"gd"_s, u"drive"_s,
                     {{u"scope"_s, u"drive"_s},
                      {u"team_drive"_s, u"0Aold"_s},
                      {u"token"_s, u"{\"access_token\":\"x\"}"_s}});
    // The remotes were written straight to the configuration, so the app has to read it again
    // before it can list them.
    runTask(app->reloadRemotes());
    ASSERT_TRUE(listed(u"box"_s) && listed(u"gd"_s));
    browser->open(u"box"_s);
    ASSERT_TRUE(waitFor([&] { return !panelListed.isEmpty() && panelListed.last().remote == u"box"_s; }));
    // Taken after the first listing of box, so a larger count later can only come from a new
    // listing.
    const qsizetype before = panelListed.size();

    auto edit = sheet(Model::Mode::edit(*listed(u"box"_s)));
    EXPECT_EQ(edit->port(), QString());
    edit->setPort(u"2200"_s);
    edit->setChecksum(false);
    edit->go();
    ASSERT_TRUE(closes());
    const QJsonObject box = section(u"box"_s);
    EXPECT_EQ(box.value("port"_L1).toString(), u"2200"_s);
    // The stored option is the opposite of the switch: checksum off is written as
    // disable_hashcheck true.
    EXPECT_EQ(box.value("disable_hashcheck"_L1).toString(), u"true"_s);
    // The password was not edited, so its stored value has to survive the save unchanged.
    EXPECT_EQ(box.value("pass"_L1).toString(), u"x"_s);
    ASSERT_TRUE(waitFor([&] { return panelListed.size() > before; }));
    EXPECT_EQ(panelListed.last().remote, u"box"_s);

    auto drive = sheet(Model::Mode::edit(*listed(u"gd"_s)));
    EXPECT_EQ(drive->driveWhere(), Model::DriveWhere::shared);
    drive->listDrives = &noSharedDrives;
    drive->chooseDrive();
    ASSERT_TRUE(waitFor([&] { return drive->step() == Step::of(S::pickingDrive); }, 60s));
    // The remote points to shared drive "0Aold", which the empty list does not contain. Unlike a
    // new remote, it gets no personal drive chosen for it, so the move away has to be explicit.
    EXPECT_EQ(drive->chosenDrive(), std::nullopt);
    drive->setChosenDrive(Model::DriveChoice::personal());
    drive->useChosenDrive();
    ASSERT_TRUE(closes());
    EXPECT_EQ(section(u"gd"_s).value("team_drive"_L1).toString(), QString());
}

// googletest runs a TEST_P only for an instantiated fixture, so a further test on SetupFlows is
// picked up here without being registered separately.
FERROW_ON_BOTH_RCLONES(SetupFlows);

} // namespace
