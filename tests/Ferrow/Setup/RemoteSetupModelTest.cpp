/*
 * Drives the setup model without any widgets: a model is made over a started app and a remote
 * browser panel, its setters stand in for what the user types, and the getters show what a sheet
 * would then draw. The fixture writes the remotes into a temporary rclone configuration before the
 * app starts, so the app finds them in its first listing. Most expectations go through whyNot(),
 * the reason the main button is off, and server(), the settings the fields add up to. Journal
 * entries serve as evidence of steps taken, so a test that expects silence reads the same log as
 * one that expects an event.
 */
#include "Ferrow/Setup/RemoteSetupModel.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Setup/SetupLaunch.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Model = RemoteSetupModel;
using S = RemoteSetupModel::Step::Case;

namespace {

// The checks the sheet reads, over a root model on Debian's rclone whose configuration holds an
// SFTP remote with a key file and the hash check off, one with a password, and a remote with a list
// name ending in a line break.
class SetupChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
        // These remotes have to be written before app->start(), since the tests look them up
        // through app->remotes() with no reload in between.
        config.addRemote(u"keyed"_s, u"sftp"_s,
                         {{u"host"_s, u"example.org"_s},
                          {u"user"_s, u"ada"_s},
                          {u"key_file"_s, u"/k/id"_s},
                          {u"disable_hashcheck"_s, u"true"_s}});
        config.addRemote(u"pw"_s, u"sftp"_s,
                         {{u"host"_s, u"example.org"_s},
                          {u"port"_s, u"2222"_s},
                          {u"user"_s, u"ada"_s},
                          {u"pass"_s, u"obscured"_s}});
        // The whitespace at the end is deliberate: the rename test expects this name back as
        // "Mine", which shows that the model trims a stored list name.
        config.addRemote(u"named"_s, u"local"_s, {{u"description"_s, u"Mine  "_s}});
        app = launch(QStringList{FerrowTest::realRclone()});
        runTask(app->start());
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // the service and the browser without checking them again.
        ASSERT_TRUE(app->service());
        browser = std::make_unique<BrowserModel>(*app, BrowserModel::Side::remote);
    }
    // Takes the candidate programs as an argument so that a test can also launch an app whose
    // rclone does not exist, on the same configuration.
    std::unique_ptr<AppModel> launch(QStringList candidates)
    {
        return FerrowTest::setupLaunch(std::move(candidates), config.configPath());
    }
    // An unknown name records a failure but returns an empty Remote, so the test goes on and may
    // report follow-up failures after the first one.
    Remote remote(const QString& name) const
    {
        for (const Remote& r : app->remotes())
            if (r.name == name)
                return r;
        ADD_FAILURE() << "no remote " << name.toStdString();
        return {};
    }

    // Members are destroyed in reverse order: the browser goes before the app it was built on, and
    // the configuration goes last.
    FerrowTest::TempRcloneConfig config;
    FerrowTest::JournalCapture journal;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<BrowserModel> browser;
};

TEST_F(SetupChecks, AnAddSheetStartsEmptyAndQuiet)
{
    auto model = Model::make(*app, *browser, Model::Mode::add());
    EXPECT_EQ(model->step(), Model::Step::of(S::choose));
    EXPECT_EQ(model->kind(), std::nullopt);
    for (const QString& field : {model->name(), model->host(), model->port(), model->user(),
                                 model->password(), model->keyFile(), model->driveFilter()})
        EXPECT_TRUE(field.isEmpty());
    EXPECT_EQ(model->login(), Model::Login::password);
    EXPECT_TRUE(model->checksum());
    EXPECT_EQ(model->driveWhere(), Model::DriveWhere::personal);
    // At the choosing step there is no kind yet, so the empty name and address are not held
    // against the user.
    EXPECT_EQ(model->whyNot(), std::nullopt);
    EXPECT_EQ(model->uploadsUsingIt(), 0);
    // The same step again journals nothing; showSample on the shown step neither.
    model->setStep(Model::Step::of(S::choose));
    model->showSample(Model::Step::of(S::choose), std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(journal.named(u"remote.setup"_s).isEmpty());

    // Without rclone every flow says why.
    auto none = launch(QStringList{QDir::temp().filePath(u"no-rclone-here"_s)});
    // The idle model is declared after its app, so it is destroyed first. The browser it gets
    // still belongs to the working app.
    auto idle = Model::make(*none, *browser, Model::Mode::add());
    // A kind must be chosen before whyNot() has anything to refuse: the fresh add sheet above
    // gives no reason at all.
    idle->choose(NewRemoteKind::dropbox);
    EXPECT_EQ(idle->whyNot(), u"rclone could not start."_s);
}

// An edit shows what the remote has but never its secret or key path; an empty secret field keeps
// what the remote has unless the way of logging in changed.
TEST_F(SetupChecks, AnEditKeepsTheSecretUnlessTheLoginChanges)
{
    auto keyed = Model::make(*app, *browser, Model::Mode::edit(remote(u"keyed"_s)));
    EXPECT_EQ(keyed->step(), Model::Step::of(S::form));
    EXPECT_EQ(keyed->kind(), NewRemoteKind::server);
    EXPECT_EQ(keyed->name(), u"keyed"_s);
    EXPECT_EQ(keyed->host(), u"example.org"_s);
    // A remote without a port shows an empty field; the model does not fill in the default port.
    EXPECT_EQ(keyed->port(), QString());
    // The stored option is the negative of the check box: disable_hashcheck=true reads as
    // checksum() false, and a remote without the option, such as pw below, reads as true.
    EXPECT_FALSE(keyed->checksum());
    EXPECT_EQ(keyed->login(), Model::Login::keyFile);
    // The login reveals that a key file is in use while the field stays empty, and the empty field
    // then means unchanged().
    EXPECT_EQ(keyed->keyFile(), QString());
    EXPECT_EQ(keyed->server().auth, ServerAuth::unchanged());
    keyed->setLogin(Model::Login::password);
    // The switch turns the same empty field from "keep what is there" into an empty password,
    // because the remote has no password to keep. That is why whyNot() objects on the next line.
    EXPECT_EQ(keyed->server().auth, ServerAuth::password(QString()));
    EXPECT_EQ(keyed->whyNot(), u"Choose a password or a key file."_s);

    auto pw = Model::make(*app, *browser, Model::Mode::edit(remote(u"pw"_s)));
    EXPECT_EQ(pw->port(), u"2222"_s);
    EXPECT_TRUE(pw->checksum());
    EXPECT_EQ(pw->server().auth, ServerAuth::unchanged());
    EXPECT_EQ(pw->whyNot(), std::nullopt);
    pw->setLogin(Model::Login::keyFile);
    // The opposite switch follows the same rule: an empty path is passed on as an empty key file
    // instead of unchanged(), until a path is typed.
    EXPECT_EQ(pw->server().auth, ServerAuth::keyFile(QString()));
    pw->setKeyFile(u"/home/ada/.ssh/id"_s);
    EXPECT_EQ(pw->server().auth, ServerAuth::keyFile(u"/home/ada/.ssh/id"_s));

    // Another kind: nothing to edit and nothing runs.
    auto other = Model::make(*app, *browser, Model::Mode::edit(remote(u"mem"_s)));
    // SetUp adds no remote called mem, so the temporary configuration has to supply it; otherwise
    // the lookup itself fails the test.
    EXPECT_EQ(other->kind(), std::nullopt);
    EXPECT_EQ(other->whyNot(), std::nullopt);
    // whyNot() gives no reason here, so it cannot be what holds go() back: with no kind, go() has
    // to leave the step alone by itself.
    other->go();
    EXPECT_EQ(other->step(), Model::Step::of(S::form));
}

TEST_F(SetupChecks, NamesAreJudgedWhereTheyAreTyped)
{
    auto rename = Model::make(*app, *browser, Model::Mode::rename(remote(u"named"_s)));
    EXPECT_EQ(rename->name(), u"Mine"_s);
    // The comma expression sets the name first and then yields the reason. Both spellings trim to
    // the current name "Mine", so both count as no change.
    for (const QString& same : {u"Mine"_s, u"  Mine\t"_s})
        EXPECT_EQ((rename->setName(same), rename->whyNot()), u"Type a new name first."_s);
    // 61 characters are refused; the test does not pin the longest name that is accepted.
    rename->setName(QString(61, u'a'));
    EXPECT_EQ(rename->whyNot(), u"That name is too long."_s);
    // Blanks trim to nothing, so the reason is the missing name and not the unchanged one.
    rename->setName(u"   "_s);
    EXPECT_EQ(rename->whyNot(), u"Give the remote a name."_s);

    auto server = Model::make(*app, *browser, Model::Mode::add());
    server->choose(NewRemoteKind::server);
    // The reasons come one at a time in the order of the fields: with both name and address empty
    // the name is asked for, and the address follows once a name is there.
    EXPECT_EQ(server->whyNot(), u"Give the remote a name."_s);
    server->setName(u"Box"_s);
    EXPECT_EQ(server->whyNot(), u"Type the server's address."_s);

    // A signed-in kind is named only in the naming step.
    auto drive = Model::make(*app, *browser, Model::Mode::add());
    drive->choose(NewRemoteKind::googleDrive);
    EXPECT_EQ(drive->whyNot(), std::nullopt);
    // Passing no kind leaves the chosen one in place: the journal entry checked below still says
    // googleDrive.
    drive->showSample(Model::Step::of(S::naming), std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(drive->whyNot(), u"Give the remote a name."_s);
    const auto events = journal.named(u"remote.setup"_s);
    // Fatal, because last() on an empty list is not allowed.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(FerrowTest::JournalCapture::field(events.last(), u"step"_s)->text(), u"naming"_s);
    EXPECT_EQ(FerrowTest::JournalCapture::field(events.last(), u"service"_s)->text(), u"googleDrive"_s);
    // go() with a refused name starts nothing.
    journal.clear();
    // The name is still empty at the naming step, so go() has to stop before it journals a new
    // step. The journal was cleared just before so that the earlier entries do not count.
    drive->go();
    EXPECT_TRUE(journal.named(u"remote.setup"_s).isEmpty());
}

// The server is checked against this user's known_hosts file when it lists it; one it does not list
// is said, once its name is typed, to go unchecked, and gets no file.
TEST_F(SetupChecks, AServerListedAsKnownIsCheckedAndAnUnlistedOneIsSaidToGoUnchecked)
{
    QTemporaryDir dir;
    // The entry names the host without a port, which in the known_hosts format stands for port 22.
    // Another port would need an entry written as [example.org]:2222.
    const QString mine = dir.filePath(u"known_hosts"_s);
    FerrowTest::write(
        mine,
        "example.org ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKpAlhheLVKZEJQmZ3tWUEkLuUVrqOj+WKAPgw84lmy/\n");
    const QString unchecked =
        u"This computer does not know this server (it is not in ~/.ssh/known_hosts), so "
        u"the server's identity will not be checked."_s;

    auto add = Model::make(*app, *browser, Model::Mode::add());
    // The path is a plain field that is read when server() or identityUnchecked() is asked, so a
    // test can swap the file halfway and see the new answer at once.
    add->knownHostsFile = mine;
    add->choose(NewRemoteKind::server);
    EXPECT_EQ(add->identityUnchecked(), std::nullopt) << "no server typed yet";
    // The blanks around the host must be trimmed before the lookup, or the listed name would not
    // match.
    add->setHost(u" example.org "_s);
    EXPECT_EQ(add->server().knownHosts, mine);
    EXPECT_EQ(add->identityUnchecked(), std::nullopt);
    // Port 2222 turns the lookup into one for [example.org]:2222, which the file does not list, so
    // the path is dropped and the warning appears.
    add->setPort(u"2222"_s);
    EXPECT_EQ(add->server().knownHosts, QString());
    EXPECT_EQ(add->identityUnchecked(), unchecked);
    // A file that names the server by revoked keys alone is handed over too: rclone refuses those keys.
    const QString revoked = dir.filePath(u"revoked"_s);
    FerrowTest::write(revoked, "@revoked * ssh-ed25519 "
                               "AAAAC3NzaC1lZDI1NTE5AAAAIKpAlhheLVKZEJQmZ3tWUEkLuUVrqOj+WKAPgw84lmy/\n");
    add->knownHostsFile = revoked;
    EXPECT_EQ(add->server().knownHosts, revoked);
    EXPECT_EQ(add->identityUnchecked(), std::nullopt);
    add->knownHostsFile = mine;
    add->setHost(u"bad host"_s);
    EXPECT_EQ(add->identityUnchecked(), std::nullopt) << "the name's own problem is what counts then";

    // An edit says it at once of the server the remote names.
    auto edit = Model::make(*app, *browser, Model::Mode::edit(remote(u"pw"_s)));
    edit->knownHostsFile = mine;
    EXPECT_EQ(edit->server().knownHosts, QString());
    EXPECT_EQ(edit->identityUnchecked(), unchecked);
    // The remote was stored with port 2222. Clearing the field falls back to the default port,
    // where the file does list example.org, so the warning goes away.
    edit->setPort(QString());
    EXPECT_EQ(edit->server().knownHosts, mine);
    EXPECT_EQ(edit->identityUnchecked(), std::nullopt);
    // A file that does not exist is treated like one that does not list the server: the result is
    // the warning, not an error.
    edit->knownHostsFile = dir.filePath(u"missing"_s);
    EXPECT_EQ(edit->identityUnchecked(), unchecked);
}

TEST_F(SetupChecks, TheDriveListFiltersAndSuggestsNames)
{
    auto model = Model::make(*app, *browser, Model::Mode::add());
    const QList<SharedDriveChoice> drives{
        {u"1"_s, u"Photos"_s}, {u"2"_s, u"Team drive"_s}, {u"3"_s, u"DRIVE x"_s}};
    model->showSample(Model::Step::of(S::pickingDrive), NewRemoteKind::googleDrive, drives, std::nullopt,
                      std::nullopt);
    // A blank filter keeps everything. "drive" matches regardless of case, and matches the
    // personal drive by its title as well; "2" is the id of a drive but part of no name, so it
    // finds nothing.
    const struct {
        QString filter;
        QStringList names;
        bool personal;
    } rows[] = {
        {u"  "_s, {u"Photos"_s, u"Team drive"_s, u"DRIVE x"_s}, true},
        {u"drive"_s, {u"Team drive"_s, u"DRIVE x"_s}, true},
        {u"pho"_s, {u"Photos"_s}, false},
        {u"2"_s, {}, false},
    };
    for (const auto& row : rows) {
        model->setDriveFilter(row.filter);
        QStringList seen;
        for (const SharedDriveChoice& d : model->visibleDrives())
            seen.append(d.name);
        EXPECT_EQ(seen, row.names) << row.filter.toStdString();
        EXPECT_EQ(model->personalDriveVisible(), row.personal) << row.filter.toStdString();
    }
    EXPECT_EQ(model->suggestedName(Model::DriveChoice::personal()), u"Personal Drive"_s);
    EXPECT_EQ(model->suggestedName(Model::DriveChoice::shared(u"2"_s)), u"Team drive"_s);
    // An id that is missing from the list, as after a drive was taken away, falls back to the name
    // of the service.
    EXPECT_EQ(model->suggestedName(Model::DriveChoice::shared(u"gone"_s)), u"Google Drive"_s);
}

TEST_F(SetupChecks, ARemovalCountsTheUploadsStillToRunThere)
{
    const auto task = [&](const QString& remote, UploadTask::State state) {
        const UploadSpec spec(u"t"_s, {}, RemoteLocation(remote, u"in"_s), UploadOptions());
        return new UploadTask(spec, state, app->wallClock());
    };
    // Two of the five count for pw: the scheduled and the running one. The interrupted one will
    // not run, "PW" is a different remote because names are case-sensitive, and keyed is another
    // remote.
    app->uploads().adopt(
        {task(u"pw"_s, UploadTask::State::scheduled()), task(u"pw"_s, UploadTask::State::uploading(1)),
         task(u"pw"_s, UploadTask::State::interrupted()), task(u"PW"_s, UploadTask::State::scheduled()),
         task(u"keyed"_s, UploadTask::State::scheduled())});
    EXPECT_EQ(Model::make(*app, *browser, Model::Mode::remove(remote(u"pw"_s)))->uploadsUsingIt(), 2);
    // The same tasks are still there, but an edit reports 0 since the count matters to a removal.
    EXPECT_EQ(Model::make(*app, *browser, Model::Mode::edit(remote(u"pw"_s)))->uploadsUsingIt(), 0);
}

// Names held by a setup or a client switch are never handed out again.
TEST_F(SetupChecks, HeldNamesAreTheHiddenOnesAndTheSwitchedOnes)
{
    app->hide(u"Google Drive"_s);
    // The map goes from the backup's name to the remote it stands for. The value "Work" is what
    // has to be held; the key does not turn up in the result.
    app->settings().setClientSwitchBackups({{u"ferrow-switch-abcdef"_s, u"Work"_s}});
    auto model = Model::make(*app, *browser, Model::Mode::add());
    QStringList held = model->namesHeld();
    // Sorted because the order of the held names is not part of what is checked.
    held.sort();
    EXPECT_EQ(held, (QStringList{u"Google Drive"_s, u"Work"_s}));
    app->unhide(u"Google Drive"_s);
    // Showing a name that was not hidden must do nothing, so callers need not check first.
    app->unhide(u"never hidden"_s);
    EXPECT_TRUE(app->hiddenRemotes().isEmpty());
}

} // namespace
