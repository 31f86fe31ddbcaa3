// The root model's account marks as the panels set and read them, and which remotes offer Google
// Drive's "Shared with me" view.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;

namespace {

// Builds a root model over an empty store and never starts it. The remotes and their facts are put
// into the catalogue directly, and time moves only when a test advances the clock.
class AccountMarks : public ::testing::Test {
protected:
    AccountMarks()
    {
        AppModel::Options options;
        options.clock = clock;
        // This pointer shares ownership with `clock` but points at the wall clock inside it, so
        // the inner clock cannot outlive or lose its owner.
        options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()),
                                           std::nullopt, options);
        RemoteFacts shared;
        shared.sharedDrive = true;
        RemoteFacts rooted;
        rooted.folderRoot = true;
        // "gd" and "box" are shown without facts, while "gd2" has facts with every field at its
        // default. The tests can so tell unknown facts from ordinary ones.
        model->catalogue().show({Remote{"gd", "drive", {}}, Remote{"team", "drive", {}},
                                 Remote{"sub", "drive", {}}, Remote{"box", "sftp", {}},
                                 Remote{"gd2", "drive", {}}},
                                {{"team", shared}, {"sub", rooted}, {"gd2", RemoteFacts()}}, std::nullopt);
    }
    // An unknown name throws, which ends the test, so no check can run against the wrong remote.
    const Remote& remote(const QString& name) const
    {
        for (const Remote& r : model->remotes())
            if (r.name == name)
                return r;
        throw std::logic_error("no such remote");
    }

    // Declared before the model because the constructor passes it into the model's options.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<AppModel> model;
};

} // namespace

TEST_F(AccountMarks, ADeadSignInIsMarkedUntilAListingWorksAgain)
{
    FerrowTest::JournalCapture journal;
    model->noteSignInExpired("gd", AccountFailure(AccountFailure::Case::signedOut));
    // A name that is not in the catalogue must leave no mark and write no journal entry. That is
    // why exactly one entry is expected below.
    model->noteSignInExpired("nothere", AccountFailure(AccountFailure::Case::signedOut));
    EXPECT_EQ(model->accountProblem(remote("gd")), AccountFailure(AccountFailure::Case::signedOut));
    ASSERT_TRUE(model->accountFailures().contains("gd"));
    // Exact equality works because the manual clock has not moved since the mark was made.
    EXPECT_EQ(model->accountFailures().find("gd")->at, clock->wall().now());
    EXPECT_FALSE(model->accountChecks().contains("nothere"));
    const auto marked = journal.take("account.sign_in_marked");
    ASSERT_EQ(marked.size(), 1);
    EXPECT_EQ(marked[0].level, JournalLevel::warning);
    EXPECT_EQ(FerrowTest::fieldOf(marked[0], "remote").text(), QStringLiteral("gd"));
    EXPECT_EQ(FerrowTest::fieldOf(marked[0], "why").text(),
              AccountFailure(AccountFailure::Case::signedOut).word());

    model->noteSignInWorks("gd");
    EXPECT_FALSE(model->accountProblem(remote("gd")).has_value());
    EXPECT_FALSE(model->accountFailures().contains("gd"));

    // Only a dead or stale sign-in is cleared by a working listing.
    struct Row {
        AccountFailure::Case why;
        bool cleared;
    };
    // Each row marks "box" and then reports a working listing. A refused client or a stale token
    // is disproved by that listing, whereas an absent token or a lost connection stays marked.
    for (const Row row :
         {Row{AccountFailure::Case::clientRefused, true}, Row{AccountFailure::Case::staleToken, true},
          Row{AccountFailure::Case::noToken, false}, Row{AccountFailure::Case::offline, false}}) {
        model->noteSignInExpired("box", AccountFailure(row.why));
        model->noteSignInWorks("box");
        EXPECT_EQ(!model->accountProblem(remote("box")).has_value(), row.cleared)
            << AccountFailure(row.why).word().toStdString();
    }
}

TEST_F(AccountMarks, SharedWithMeIsOfferedByWholeDriveAccountsOnly)
{
    // "gd" has no facts and "gd2" has default ones, and both are offered the view. "team" is left
    // out as a shared drive, "sub" because it is rooted in a folder, and "box" because it is not a
    // Drive remote.
    EXPECT_EQ(model->remotesWithSharedWithMe(), (QStringList{"gd", "gd2"}));
    EXPECT_FALSE(model->hasSharedWithMe("nothere"));
}

TEST_F(AccountMarks, AListingThatFindsTheConfigurationLockedAsksForItsPassword)
{
    // The argument chooses the prompt: false asks for a password, true says that the last one was
    // wrong. The second call replaces the prompt set by the first.
    model->askForConfigPassword(false);
    EXPECT_EQ(model->passwordPrompt(), AppModel::PasswordPrompt::needed);
    model->askForConfigPassword(true);
    EXPECT_EQ(model->passwordPrompt(), AppModel::PasswordPrompt::wrong);
}

TEST_F(AccountMarks, TheRackReadsEachRemotesCheckAndItsAvatar)
{
    RcloneKit::DetectedAccount ada;
    ada.email = "ada@example.com";
    ada.checkedAt = clock->wall().now();
    ada.facts.type = "drive";
    model->settings().setDetectedAccounts({{"gd", ada}});

    // Only "gd2" is being checked. "gd" keeps its stored address and no check, ready for the
    // failure noted below.
    model->accounts().seed({{"gd2", AccountCheck::checking()}});
    EXPECT_EQ(model->signIn(remote("gd2")).kind, SignIn::Case::checking);
    EXPECT_TRUE(model->accounts().isCheckingAccount(remote("gd2")));
    // A failure leaves the account known, with the failure as its problem.
    model->noteSignInExpired("gd", AccountFailure(AccountFailure::Case::rateLimited));
    const SignIn known = model->signIn(remote("gd"));
    EXPECT_EQ(known.kind, SignIn::Case::known);
    EXPECT_EQ(known.label, QStringLiteral("ada@example.com"));
    EXPECT_EQ(known.failure, AccountFailure(AccountFailure::Case::rateLimited));

    const AccountsModel& accounts = model->accounts();
    // A name without any remotes gives no avatar, and neither does the SFTP remote without a name.
    // "gd2" has no address yet, so it gets the plain avatar with no initial.
    EXPECT_EQ(accounts.avatar({}, QStringLiteral("Work")), std::nullopt);
    EXPECT_EQ(accounts.avatar({remote("box")}, std::nullopt), std::nullopt);
    EXPECT_EQ(accounts.avatar({remote("gd2")}, std::nullopt), AvatarSpec());
    // The initial is put in upper case, so "work" gives "W".
    EXPECT_EQ(accounts.avatar({remote("gd2")}, QStringLiteral("work")),
              AvatarSpec::ofInitial(QStringLiteral("W")));
    EXPECT_EQ(accounts.avatar({remote("gd2"), remote("gd")}, std::nullopt),
              AvatarSpec::ofInitial(QStringLiteral("A")));
}
