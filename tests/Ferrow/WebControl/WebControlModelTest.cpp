// The web control model of the root model over the stand-in cloud: the switch and the one engine, the
// unlinking, the hour-long every-file mode on a manual clock, the allowed folders with their refusals
// and labels, the pairing link and how this computer introduces itself.

#include "Ferrow/WebControl/WebControlModel.h"

#include "support/QStringPrinter.h"
#include "support/SecretsOutOfJournal.h"
#include "support/WebAppStand.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::WebAppStand;

namespace {

// The initializer runs before main, which is what registers the environment for all tests of the
// program, not just those below. GoogleTest takes ownership of the object and deletes it, so
// nothing here frees it; the variable exists only to have the call made.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new FerrowTest::SecretsOutOfJournal);

using Refusal = WebControlModel::FolderRefusal;

// Moves the clock by the given total in steps of at most 30 s, the last one being what is left:
// 3570 s are 119 full steps, and 45 s would be 30 and then 15. Zero moves nothing.
void advanceSeconds(ManualClock& clock, int secondsToGo)
{
    // In the watch's own steps, so that each of its sleeps ends inside one advance.
    for (int i = 0; i < secondsToGo; i += 30)
        clock.advance(std::chrono::seconds(std::min(30, secondsToGo - i)));
}

TEST(WebControlModel, TheSwitchMakesOneEngineThatGoesOnlineAndStopsAgain)
{
    WebAppStand web;
    WebControlModel& model = web.web();
    // The model reads the setting when it is told of a change. With the setting off, the call
    // makes neither an engine nor a request to the database.
    model.switchChanged();
    EXPECT_EQ(model.engine(), nullptr) << "off: nothing is made";
    EXPECT_EQ(web.stand.cloud.count(FerrowTest::FakeCloud::Route::database), 0);

    // The spy is attached before the switch is turned on, so that the signal for connecting, which
    // may come at once, is counted as well.
    QSignalSpy states(&model, &WebControlModel::stateChanged);
    web.settings().setWebControlOn(true);
    model.switchChanged();
    WebControlEngine* engine = model.engine();
    ASSERT_NE(engine, nullptr);
    model.switchChanged();
    EXPECT_EQ(model.engine(), engine) << "a second start changes nothing";
    ASSERT_TRUE(web.reach(WebControlState::online()));
    EXPECT_TRUE(web.app->webControlOn()) << "the quit road waits for the goodbye";
    EXPECT_GE(states.count(), 2) << "connecting, then online";

    web.settings().setWebControlOn(false);
    // The setting alone does not stop a running engine; this call makes the model look at it
    // again. Stopping takes time, so the state is waited for, while the engine object stays the
    // same one.
    model.switchChanged();
    ASSERT_TRUE(web.reach(WebControlState::off()));
    EXPECT_EQ(model.engine(), engine) << "kept for the life of the process";
    EXPECT_FALSE(web.app->webControlOn());
    // Off is reached only after the goodbye was written, so the cloud can be read here without
    // another wait.
    EXPECT_EQ(web.stand.cloud.value(web.devicePath(u"status/online"_s)), QJsonValue(false))
        << "the page was told";
}

TEST(WebControlModel, TheQuitRoadsGoodbyeEndsTheModeAndIsBoundedWhenThePageDoesNotAnswer)
{
    WebAppStand web;
    EXPECT_FALSE(web.app->webControlOn()) << "never started: nothing to wait for";
    // With no engine the goodbye has nothing to say and finishes without the clock being moved.
    FerrowTest::runTask(web.app->stopWebControl());
    EXPECT_EQ(web.web().engine(), nullptr) << "the goodbye makes no engine";

    web.settings().setWebControlOn(true);
    web.web().switchChanged();
    ASSERT_TRUE(web.reach(WebControlState::online()));
    web.web().setAllFiles(true, web.stand.clock.wall().now());
    ASSERT_TRUE(web.app->webControlOn());

    // The database stops answering: the goodbye gives up after its 2 s.
    web.stand.cloud.hold(FerrowTest::FakeCloud::Route::database);
    // The lambda captures nothing and takes the app as a parameter. Captures live in the closure
    // object, which a suspended coroutine can outlive, whereas parameters are kept in the
    // coroutine's own frame. It wraps the void task in one that returns true, so that there is a
    // result to collect.
    FerrowTest::Started<bool> goodbye([](AppModel& app) -> QCoro::Task<bool> {
        QCoro::Task<void> stopping = app.stopWebControl();
        co_await std::move(stopping);
        co_return true;
    }(*web.app));
    // The mode goes off as soon as the goodbye begins, before the database has answered and before
    // the clock has moved.
    EXPECT_FALSE(web.web().allFilesOn()) << "off at quit";
    // Waits until a request is really stuck at the database. Only then does the unfinished goodbye
    // below show that it waits for the page, and not merely that it has yet to begin.
    ASSERT_TRUE(FerrowTest::spinUntil(
        [&] { return web.stand.cloud.heldCount(FerrowTest::FakeCloud::Route::database) > 0; }));
    EXPECT_FALSE(goodbye.done);
    // Exactly 2 s are enough to end the wait although the request is still held; the state becomes
    // off all the same.
    web.stand.clock.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(goodbye.finish());
    EXPECT_EQ(web.web().state(), WebControlState::off());
    EXPECT_FALSE(web.app->webControlOn());
    // Lets the held requests go before the stand is torn down.
    web.stand.cloud.release(FerrowTest::FakeCloud::Route::database);
}

TEST(WebControlModel, ForgettingUnlinksAndStartsAgainOnlyWhenWebControlIsOn)
{
    WebAppStand web;
    WebControlModel& model = web.web();
    model.forget();
    ASSERT_NE(model.engine(), nullptr) << "made to forget even when never switched on";
    // Unlinking works on two places, the owner's record in the cloud and the identity in the local
    // store. Each is waited for on its own, since one being empty does not tell that the other is.
    ASSERT_TRUE(FerrowTest::spinUntil(
        [&] { return web.stand.cloud.value(web.devicePath(u"owner"_s)).toObject().isEmpty(); }));
    // The store is loaded afresh at each turn of the wait, so this sees what was saved and not
    // what the engine remembers.
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return !FerrowTest::runTask(web.stand.store->load()).identity; }));
    EXPECT_EQ(model.state(), WebControlState::off()) << "not started with the setting off";

    // A second stand, because the first has lost its identity and could no longer go straight
    // online.
    WebAppStand on;
    on.settings().setWebControlOn(true);
    on.web().switchChanged();
    ASSERT_TRUE(on.reach(WebControlState::online()));
    on.web().forget();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return on.web().state().is<WebControlState::NeedsPairing>(); }))
        << "started again as a new identity that shows a code";
    EXPECT_TRUE(on.stand.cloud.value(on.devicePath(u"owner"_s)).toObject().isEmpty());
}

TEST(WebControlModel, OnlyAWaitingCodeOpensThePairingPage)
{
    // Built without an owner, this computer is not linked to anyone, so switching it on ends in a
    // pairing code instead of online.
    WebAppStand web(std::nullopt);
    web.settings().setWebControlOn(true);
    // The setting is on, but switchChanged() has not been called, so the state is still off.
    // Opening the page goes by the state and not by the setting.
    web.web().openSignIn();
    EXPECT_TRUE(web.opened.isEmpty()) << "off";
    web.web().switchChanged();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return web.web().state().is<WebControlState::NeedsPairing>(); }));
    // The code is taken from the state and compared with the link's pair parameter, so the test
    // does not depend on how codes are made up.
    const QString code = web.web().state().as<WebControlState::NeedsPairing>()->code;
    web.web().openSignIn();
    ASSERT_EQ(web.opened.size(), 1);
    EXPECT_EQ(web.opened.first().path(), u"/"_s);
    EXPECT_EQ(QUrlQuery(web.opened.first()).queryItemValue(u"pair"_s), code);

    WebAppStand online;
    online.settings().setWebControlOn(true);
    online.web().switchChanged();
    ASSERT_TRUE(online.reach(WebControlState::online()));
    online.web().openSignIn();
    EXPECT_TRUE(online.opened.isEmpty());
}

TEST(WebControlModel, EveryFileModeEndsAtTheFirstWatchAnHourAfterItsLastUse)
{
    WebAppStand web;
    WebControlModel& model = web.web();
    ManualClock& clock = web.stand.clock;
    QSignalSpy flips(&model, &WebControlModel::allFilesOnChanged);

    // Other sleepers may already be on the clock, so the watch is recognised by the count against
    // this starting figure and not by zero.
    const std::size_t idle = clock.sleepers();
    model.setAllFiles(true, clock.wall().now());
    EXPECT_FALSE(model.allFilesOn()) << "only while web control is on";
    EXPECT_EQ(clock.sleepers(), idle) << "and no watch";

    web.settings().setWebControlOn(true);
    // No switchChanged() and no engine are needed: for the mode it is enough that the setting is
    // on.
    model.setAllFiles(true, clock.wall().now());
    ASSERT_TRUE(model.allFilesOn());
    // 3570 s is the last 30 s step before the hour. The next one brings it to 3600 s, and the mode
    // ends at that value, not after it.
    advanceSeconds(clock, 3570);
    EXPECT_TRUE(model.allFilesOn()) << "3570 s";
    advanceSeconds(clock, 30);
    EXPECT_FALSE(model.allFilesOn()) << "exactly an hour ends it";
    EXPECT_EQ(clock.sleepers(), idle) << "the watch ended with it";

    // Switched on again, then used by the page 3000 s later.
    model.setAllFiles(true, clock.wall().now());
    advanceSeconds(clock, 3000);
    // The use moves the end of the hour. The check after the next 3570 s stands at 6570 s from the
    // switch, long past an hour, yet only 3570 s from the use.
    model.noteAllFilesUse();
    advanceSeconds(clock, 3570);
    EXPECT_TRUE(model.allFilesOn()) << "an hour from the use, not from the switch";
    advanceSeconds(clock, 30);
    EXPECT_FALSE(model.allFilesOn());
    // Two switches on and two endings make four signals. The attempt refused at the top, while web
    // control was off, gave none.
    EXPECT_EQ(flips.count(), 4);

    struct Ends {
        const char* name;
        std::function<void()> end;
    };
    // The ways to end the mode other than by time. The second row turns the setting on again after
    // the model has seen it off: the next row needs it on, and the check after the row also shows
    // that the mode does not come back with the setting.
    const Ends ends[] = {
        {"the toggle", [&] { model.setAllFiles(false, clock.wall().now()); }},
        {"the switch found off",
         [&] {
             web.settings().setWebControlOn(false);
             model.switchChanged();
             web.settings().setWebControlOn(true);
         }},
        {"unlinking", [&] { model.forget(); }},
    };
    for (const Ends& row : ends) {
        model.setAllFiles(true, clock.wall().now());
        ASSERT_TRUE(model.allFilesOn()) << row.name;
        row.end();
        EXPECT_FALSE(model.allFilesOn()) << row.name;
    }
}

// Gives each test its own temporary directory and its own stand, so the list of allowed folders
// starts empty. The directory is declared first and therefore outlives the stand.
class Folders : public ::testing::Test {
protected:
    // Creates the folder with its missing parents and returns the absolute path. A folder that
    // exists already is no error.
    QString make(const QString& relative)
    {
        const QString path = dir.path() + u'/' + relative;
        QDir().mkpath(path);
        return path;
    }
    QStringList labels() const
    {
        QStringList out;
        for (const WebFolderChoice& choice : web.web().folders())
            out.append(choice.label);
        return out;
    }

    QTemporaryDir dir;
    WebAppStand web;
};

TEST_F(Folders, TooWideMissingAndListedFoldersAreRefusedAndNothingChanges)
{
    const QString photos = make(u"a/Photos"_s);
    QFile file(dir.path() + u"/note.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This one is accepted, which makes it the listed folder that the last two rows run into.
    ASSERT_EQ(web.web().addFolder(photos), std::nullopt);

    struct Row {
        QString path;
        Refusal refusal;
    };
    // The rows with "/.", a trailing slash or "a/../a" name the same folders in another spelling,
    // so the path has to be cleaned before it is compared. Plain text comparison would let them
    // through.
    const Row rows[] = {
        {QDir::homePath(), Refusal::tooWide},
        {QDir::homePath() + u"/."_s, Refusal::tooWide},
        {u"/"_s, Refusal::tooWide},
        {u"/home/"_s, Refusal::tooWide},
        {u"/usr"_s, Refusal::tooWide},
        {u"/mnt"_s, Refusal::tooWide},
        {dir.path() + u"/note.txt"_s, Refusal::notAFolder},
        {dir.path() + u"/nothing"_s, Refusal::notAFolder},
        {u""_s, Refusal::notAFolder},
        {photos, Refusal::alreadyListed},
        {dir.path() + u"/a/../a/Photos/"_s, Refusal::alreadyListed},
    };
    const QJsonArray before = web.settings().webFolders();
    for (const Row& row : rows) {
        // Not every machine has all of the wide folders, /mnt for example. A row whose folder is
        // missing here is skipped, since its refusal could then be a different one.
        if (!QFileInfo(row.path).isDir() && row.refusal == Refusal::tooWide)
            continue;
        EXPECT_EQ(web.web().addFolder(row.path), std::optional(row.refusal)) << row.path.toStdString();
    }
    // Compares the stored setting itself: it still holds the one folder accepted at the start and
    // nothing from the rows.
    EXPECT_EQ(web.settings().webFolders(), before);
    EXPECT_EQ(WebControlModel::words(Refusal::tooWide), u"That folder is too wide to share"_s);
    EXPECT_EQ(WebControlModel::words(Refusal::alreadyListed), u"That folder is on the list already"_s);
    EXPECT_EQ(WebControlModel::words(Refusal::notAFolder), u"That is not a folder"_s);

    // Inside a too-wide folder is fine.
    EXPECT_FALSE(WebControlModel::isTooWide(QDir::homePath() + u"/Pictures"_s));
    // The width is judged from the path alone, so the folder does not have to exist. A disk
    // mounted below /media is allowed.
    EXPECT_FALSE(WebControlModel::isTooWide(u"/media/someone-else/disk"_s));

    // After detaching there is no app to keep the list in, so even a folder that exists is
    // refused.
    web.web().detach();
    EXPECT_EQ(web.web().addFolder(make(u"b"_s)), std::optional(Refusal::notAFolder)) << "no root model";
}

TEST_F(Folders, LabelsAreTheFolderNamesClippedAndNumberedApart)
{
    // Five characters over the limit of 80, so both the plain clipping and the shorter clipping
    // that leaves room for a number come into play.
    const QString longName = QString(85, u'x');
    // An emoji is two UTF-16 units: a cut at 80 or 76 units from an odd start would split one.
    QString emoji = u"a"_s;
    // One letter and 41 emoji make 83 units, and each emoji starts at an odd index. A cut at 80
    // would keep the first half of the emoji at 79 and 80, and a cut at 76 the first half of the
    // one at 75 and 76, so the whole characters end at 79 and 75.
    for (int i = 0; i < 41; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    for (const QString& relative : {u"a/Photos"_s, u"b/Photos"_s, u"c/Photos"_s, u"a/"_s + longName,
                                    u"b/"_s + longName, u"a/"_s + emoji, u"b/"_s + emoji})
        ASSERT_EQ(web.web().addFolder(make(relative)), std::nullopt) << relative.toStdString();

    const QString emoji79 = emoji.left(79);
    const QString emoji75 = emoji.left(75);
    // The first folder of a name keeps it and later ones count from 2. A clipped name that needs a
    // number is cut to 76 first, so with " 2" it has 78 units and stays within 80.
    EXPECT_EQ(labels(), (QStringList{u"Photos"_s, u"Photos 2"_s, u"Photos 3"_s, longName.left(80),
                                     longName.left(76) + u" 2"_s, emoji79, emoji75 + u" 2"_s}));

    // Stored whole, in the order added, as label and path.
    const QJsonArray stored = web.settings().webFolders();
    // Stops the test before the index below could reach past the end of the array.
    ASSERT_EQ(stored.size(), 7);
    EXPECT_EQ(stored[1].toObject(),
              (QJsonObject{{u"label"_s, u"Photos 2"_s}, {u"path"_s, dir.path() + u"/b/Photos"_s}}));
}

TEST_F(Folders, RemovingTakesOnlyTheEqualChoice)
{
    ASSERT_EQ(web.web().addFolder(make(u"a/Photos"_s)), std::nullopt);
    ASSERT_EQ(web.web().addFolder(make(u"Music"_s)), std::nullopt);
    const QList<WebFolderChoice> both = web.web().folders();

    // Neither call may remove anything: the first has a label that is listed but another path, the
    // second matches no entry at all. A choice counts as equal only with both parts equal.
    web.web().removeFolder(WebFolderChoice{u"Photos"_s, dir.path() + u"/b/Photos"_s});
    web.web().removeFolder(WebFolderChoice{u"Films"_s, dir.path() + u"/Films"_s});
    EXPECT_EQ(web.web().folders(), both) << "a listed label with another path, or nothing listed";

    web.web().removeFolder(both.first());
    EXPECT_EQ(web.web().folders(), QList<WebFolderChoice>{both.last()});
}

TEST(WebControlModelDevice, NameAppAndSystemFromTheHostAndOsRelease)
{
    struct Row {
        const char* name;
        std::optional<QString> pretty;
        QByteArray release;
        QString version;
        WebDeviceInfo expected;
    };
    // Quotes of either kind are stripped from the values, and the bracketed code name is not
    // shown. 22.04.3 is cut to 22.04, a release without VERSION_ID is told by its name alone, an
    // empty release becomes "Linux" and an empty app version "0".
    const Row rows[] = {
        {"pretty name and quoted release",
         u"Ann's laptop"_s,
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         u"1.4.0"_s,
         {u"Ann's laptop"_s, u"1.4.0"_s, u"Debian GNU/Linux 12"_s}},
        {"no pretty name: the host name; the patch number left out",
         std::nullopt,
         "NAME=Ubuntu\nVERSION_ID='22.04.3'\n",
         u"1.4.0"_s,
         {u"ann-pc"_s, u"1.4.0"_s, u"Ubuntu 22.04"_s}},
        {"a blank pretty name; a rolling release",
         u"  "_s,
         "NAME=\"Arch Linux\"\nID=arch\n",
         u""_s,
         {u"ann-pc"_s, u"0"_s, u"Arch Linux"_s}},
        {"no os-release", std::nullopt, "", u"2.0"_s, {u"ann-pc"_s, u"2.0"_s, u"Linux"_s}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WebControlModel::device(row.pretty, u"ann-pc"_s, row.release, row.version), row.expected)
            << row.name;
    // Without arguments the values come from the machine the test runs on, so no exact text can be
    // expected, only that the name and the system are never blank.
    const WebDeviceInfo here = WebControlModel::device();
    EXPECT_FALSE(here.name.isEmpty());
    EXPECT_FALSE(here.os.isEmpty());
}

} // namespace
