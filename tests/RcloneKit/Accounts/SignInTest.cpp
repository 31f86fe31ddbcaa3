#include "RcloneKit/Accounts/SignIn.h"
#include "RcloneKit/Accounts/AccountPolicy.h"
#include "RcloneKit/Accounts/AccountTips.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using Case = AccountFailure::Case;

TEST(Tip, AccountProblemSentences)
{
    const std::pair<AccountFailure, const char*> table[] = {
        {AccountFailure::denied("quota exhausted for project 12"), "The service said no."},
        {AccountFailure::serviceError(503), "The service had a problem. Try later."},
        {AccountFailure(Case::notSupported), nullptr},
        {AccountFailure(Case::turnedOff), nullptr},
        {AccountFailure(Case::locked), "rclone's configuration is locked. Unlock it first."},
        {AccountFailure(Case::rcloneFailed), "rclone could not answer."},
        {AccountFailure(Case::noToken), "This remote has no sign-in to ask with."},
        {AccountFailure(Case::staleToken), "The sign-in could not be renewed. Press Refresh to ask again."},
        {AccountFailure(Case::offline), "No connection. Try Refresh."},
        {AccountFailure(Case::signedOut),
         "The sign-in has expired. Open this remote and press Sign in again."},
        {AccountFailure(Case::clientRefused),
         "The service no longer accepts rclone's sign-in. It needs a client ID of your own."},
        {AccountFailure(Case::rateLimited), "The service asked us to wait. Try later."},
        {AccountFailure(Case::noEmail), "The service gave no address."},
        {AccountFailure(Case::unreadable), "The answer could not be read."},
        {AccountFailure(Case::keyFileUnavailable), "The service account key could not be read."},
        {AccountFailure(Case::tookTooLong), "The service took too long. Try Refresh."},
        {AccountFailure(Case::cancelled), nullptr},
    };
    for (const auto& [failure, text] : table)
        EXPECT_EQ(Tip::accountProblem(failure), text ? std::optional(QString::fromUtf8(text)) : std::nullopt)
            << failure.what();
}

TEST(AccountPolicy, OnlyDriveAndDropboxCanBeAsked)
{
    RemoteFacts acting{.type = "drive"};
    acting.impersonate = "boss@example.com";
    EXPECT_TRUE(AccountPolicy::isAskable({"d", "drive"}, std::nullopt));
    EXPECT_TRUE(AccountPolicy::isAskable({"d", "drive"}, RemoteFacts{.type = "drive"}));
    EXPECT_FALSE(AccountPolicy::isAskable({"d", "drive"}, acting));
    EXPECT_TRUE(AccountPolicy::isAskable({"x", "dropbox"}, acting));
    EXPECT_FALSE(AccountPolicy::isAskable({"s", "sftp"}, std::nullopt));
    EXPECT_FALSE(AccountPolicy::isAskable({"D", "Drive"}, std::nullopt));
}

TEST(SignIn, StatesAndTheirWords)
{
    const Remote drive{"work", "drive"};
    const AccountIdentity me{"me@example.com", std::nullopt, AccountSource::detected, true};
    const AccountIdentity server{"me@host", std::nullopt, AccountSource::config, false};
    struct Row {
        const char* name;
        Remote remote;
        AccountStatus status;
        bool detecting;
        SignIn::Case kind;
        const char* words;
        const char* spoken;
        const char* note;
    };
    const Row rows[] = {
        {"checking, nothing known", drive, AccountStatus::checking(std::nullopt), true,
         SignIn::Case::checking, "Checking account", "checking account",
         "Asking the service who is signed in to this remote."},
        {"checking a known sign-in", drive, AccountStatus::checking(me), true, SignIn::Case::known,
         "me@example.com", "signed in as me@example.com", nullptr},
        {"checking a place",
         {"box", "sftp"},
         AccountStatus::checking(server),
         true,
         SignIn::Case::place,
         "me@host",
         "on me@host",
         nullptr},
        {"known", drive, AccountStatus::known(me, std::nullopt), true, SignIn::Case::known, "me@example.com",
         "signed in as me@example.com", nullptr},
        {"known with a problem", drive, AccountStatus::known(me, AccountFailure(Case::offline)), true,
         SignIn::Case::known, "me@example.com", "signed in as me@example.com", "No connection. Try Refresh."},
        {"known, signed out", drive, AccountStatus::known(me, AccountFailure(Case::signedOut)), true,
         SignIn::Case::expired, "Sign-in expired", "signed in as me@example.com, sign-in expired",
         "The sign-in has expired. Open this remote and press Sign in again."},
        {"unknown, client refused", drive, AccountStatus::unknown(AccountFailure(Case::clientRefused)), true,
         SignIn::Case::expired, "Sign-in refused", "sign-in refused",
         "The service no longer accepts rclone's sign-in. It needs a client ID of your own."},
        {"place known",
         {"box", "sftp"},
         AccountStatus::known(server, AccountFailure(Case::signedOut)),
         true,
         SignIn::Case::place,
         "me@host",
         "on me@host",
         nullptr},
        {"cannot be asked",
         {"box", "sftp"},
         AccountStatus::unknown(std::nullopt),
         true,
         SignIn::Case::unknown,
         "Account not known",
         "account not known",
         "This kind of remote cannot be asked. Type a name if you want one shown."},
        {"not yet", drive, AccountStatus::unknown(std::nullopt), true, SignIn::Case::unknown,
         "Account not known yet", "account not known yet",
         "The account is not known yet. Type it in the Accounts window, or press Refresh to ask again."},
        {"cancelled reads as not yet", drive, AccountStatus::unknown(AccountFailure(Case::cancelled)), true,
         SignIn::Case::unknown, "Account not known yet", "account not known yet",
         "The account is not known yet. Type it in the Accounts window, or press Refresh to ask again."},
        {"detection off", drive, AccountStatus::unknown(AccountFailure(Case::turnedOff)), false,
         SignIn::Case::unknown, "Account not known yet", "account not known yet",
         "Not known, because Detect accounts is off in Settings. Type a name, or turn it on."},
        {"stale token", drive, AccountStatus::unknown(AccountFailure(Case::staleToken)), true,
         SignIn::Case::unknown, "Account not known yet", "account not known yet",
         "The sign-in could not be renewed. Press Refresh to ask again."},
        {"another failure", drive, AccountStatus::unknown(AccountFailure(Case::offline)), true,
         SignIn::Case::unknown, "Account not known yet", "account not known yet",
         "No connection. Try Refresh. Type it in the Accounts window."},
        {"this computer",
         {"disk", "local"},
         AccountStatus::unknown(std::nullopt),
         true,
         SignIn::Case::none,
         nullptr,
         nullptr,
         nullptr},
    };
    const auto text = [](const char* t) { return t ? std::optional(QString::fromUtf8(t)) : std::nullopt; };
    for (const Row& row : rows) {
        const SignIn s = SignIn::of(row.remote, std::nullopt, row.status, row.detecting);
        EXPECT_EQ(s.kind, row.kind) << row.name;
        EXPECT_EQ(s.words(), text(row.words)) << row.name;
        EXPECT_EQ(s.spoken(), text(row.spoken)) << row.name;
        EXPECT_EQ(s.note(), text(row.note)) << row.name;
    }
    for (const char* type : {"local", "alias", "crypt", "union", "combine"})
        EXPECT_EQ(SignIn::of({"x", QString::fromLatin1(type)}, std::nullopt,
                             AccountStatus::unknown(AccountFailure(Case::offline)), true)
                      .kind,
                  SignIn::Case::none)
            << type;
}
