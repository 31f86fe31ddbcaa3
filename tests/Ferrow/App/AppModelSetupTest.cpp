/*
 * Launches the model over a temporary rclone configuration and checks which remotes it lists and
 * what it remembers about them: after a sign-in that was cut short, after removing or hiding a
 * remote, and with no rclone to be found. The rclone runs made directly by a test and the launched
 * models share one configuration, so each sees what the other wrote. Every test runs start() to
 * its end before it reads the model.
 */
#include "Ferrow/App/AppModel.h"

#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Setup/SetupLaunch.h"
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Setup/SetupCommands.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

class AppSetup : public FerrowTest::RcloneRuns {
protected:
    // The argument is the path of the file of sign-in notes. Without it the launch has no notes to
    // go by and leaves half-made sections alone.
    std::unique_ptr<AppModel> launch(std::optional<QString> pendingSignIns = std::nullopt)
    {
        return FerrowTest::setupLaunch({program()}, config.configPath(), std::move(pendingSignIns));
    }
    // Sorted by character code, so the order of the model's own list does not matter and capitals
    // come first: "Google Drive" stands before "local".
    QStringList listed(const AppModel& app) const
    {
        QStringList out;
        for (const Remote& r : app.remotes())
            out.append(r.name);
        out.sort();
        return out;
    }
};

// A run that died while its sign-in waited left a note and rclone's half-made section: the next
// launch removes the section before the remotes are first listed, so no one ever sees it.
TEST_P(AppSetup, ALaunchRemovesWhatADeadSignInLeftBeforeTheFirstList)
{
    // Kept for both halves of the test, so that the noted and the unnoted launch meet the same
    // half-made section.
    const QStringList halfMade = SetupCommands::signIn(u"Google Drive"_s, NewRemoteKind::googleDrive);
    ASSERT_EQ(
        FerrowTest::runRealRclone(config, halfMade + QStringList{u"--non-interactive"_s}, program()).status,
        0);
    QTemporaryDir dir;
    const QString pending = dir.filePath(PendingSignIns::fileName());
    // The note carries the very name of the section made above, which is how the launch can tell
    // what to remove.
    const PendingSignIns::Record note{u"Google Drive"_s, NewRemoteKind::googleDrive,
                                      QDateTime::currentDateTimeUtc(), 0, std::nullopt};
    ASSERT_EQ(PendingSignIns::add(pending, note), std::nullopt);

    auto app = launch(pending);
    runTask(app->start());
    EXPECT_EQ(listed(*app), (QStringList{u"local"_s, u"mem"_s}));
    // The file goes together with its only note.
    EXPECT_FALSE(QFile::exists(pending));

    // A launch that notes nothing leaves a half-made remote to the user.
    ASSERT_EQ(
        FerrowTest::runRealRclone(config, halfMade + QStringList{u"--non-interactive"_s}, program()).status,
        0);
    auto unnoted = launch();
    runTask(unnoted->start());
    EXPECT_EQ(listed(*unnoted), (QStringList{u"Google Drive"_s, u"local"_s, u"mem"_s}));
}

TEST_P(AppSetup, ARemovedRemoteIsForgottenWholeAndAHiddenOneLeavesTheList)
{
    config.addRemote(u"box"_s, u"dropbox"_s);
    auto app = launch();
    runTask(app->start());
    // This and the steps down to the failure fill the places that are checked for emptiness after
    // the removal; without them those checks would pass for nothing.
    ASSERT_TRUE(app->facts().contains(u"box"_s));
    app->settings().setAccountName(u"Ada"_s, u"box"_s);
    DetectedAccount account;
    account.email = u"ada@example.com"_s;
    account.checkedAt = QDateTime::currentDateTimeUtc();
    account.facts = app->facts().value(u"box"_s);
    app->settings().setDetectedAccounts({{u"box"_s, account}});
    app->noteSignInExpired(u"box"_s, AccountFailure(AccountFailure::Case::signedOut));
    ASSERT_TRUE(app->accountFailures().contains(u"box"_s));

    app->hide(u"mem"_s);
    EXPECT_EQ(listed(*app), (QStringList{u"box"_s, u"local"_s}));
    // The reload asks rclone again, which still has mem, so the hiding must outlast a fresh list.
    runTask(app->reloadRemotes());
    EXPECT_EQ(listed(*app), (QStringList{u"box"_s, u"local"_s}));

    // Never hidden, yet everything of the name goes.
    app->remoteRemoved(u"box"_s);
    // value() gives an empty result for a missing key too, so this holds whether the entry is gone
    // or blank.
    EXPECT_TRUE(app->settings().accountNames().value(u"box"_s).isEmpty());
    EXPECT_FALSE(app->settings().detectedAccounts().contains(u"box"_s));
    EXPECT_FALSE(app->accountFailures().contains(u"box"_s));
    EXPECT_FALSE(app->accountChecks().contains(u"box"_s));
    EXPECT_FALSE(app->facts().contains(u"box"_s));
    // Removing box must not touch what is kept under another name.
    EXPECT_TRUE(app->hiddenRemotes().contains(u"mem"_s));

    // Removal also takes away the hidden mark, so the name does not stay hidden.
    app->remoteRemoved(u"mem"_s);
    EXPECT_TRUE(app->hiddenRemotes().isEmpty());
}

TEST(AppSetupWithoutRclone, AddRemoteOpensNothing)
{
    // The only candidate is a path where no program is expected. start() must still come to its
    // end, leaving the model without a service.
    auto launched = FerrowTest::setupLaunch({QDir::temp().filePath(u"no-rclone-here"_s)}, QString());
    AppModel& app = *launched;
    runTask(app.start());
    EXPECT_FALSE(app.service());
    EXPECT_FALSE(app.addRemote());
}

FERROW_ON_BOTH_RCLONES(AppSetup);

} // namespace
