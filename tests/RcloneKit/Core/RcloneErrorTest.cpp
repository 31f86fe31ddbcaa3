#include "RcloneKit/Core/RcloneError.h"

#include <gtest/gtest.h>

using RcloneKit::RcloneError;
using RcloneKit::ExitCodes::explain;

TEST(RcloneError, EveryCaseHasItsSentence)
{
    const struct {
        RcloneError error;
        const char* sentence;
    } cases[] = {
        {RcloneError::couldNotStart("No such file or directory"),
         "rclone could not start: No such file or directory"},
        {RcloneError::failed(3, "directory not found"), "directory not found"},
        {RcloneError::failed(9, ""), "Nothing was transferred."},
        {RcloneError::failed(0, ""), "rclone stopped with status 0."},
        {RcloneError::failed(42, ""), "rclone stopped with status 42."},
        {RcloneError::signInExpired(), "The sign-in has expired. Sign in again."},
        {RcloneError::signInExpired(QStringLiteral("work")),
         "The sign-in for work has expired. Sign in again."},
        {RcloneError::clientRefused(),
         "The service wants a client ID of your own. Set one in Settings, Accounts."},
        {RcloneError::clientRefused(QStringLiteral("gd")),
         "The service wants a client ID of your own for gd. Set one in Settings, Accounts."},
        {RcloneError::unreadable("the list of remotes"),
         "rclone's answer for the list of remotes could not be read."},
        {RcloneError::configMissing("/home/a/.config/rclone/rclone.conf"),
         "rclone.conf is missing: /home/a/.config/rclone/rclone.conf"},
        {RcloneError::notInstalled(), "rclone was not found."},
        {RcloneError::passwordNeeded(), "The rclone configuration is locked with a password."},
        {RcloneError::passwordWrong(), "That password did not unlock the rclone configuration."},
        {RcloneError::offline(), "Could not connect. Check the network and try again."},
        {RcloneError::cancelled(), "Cancelled."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.sentence));
        EXPECT_STREQ(c.error.what(), c.sentence);
    }
}

TEST(RcloneError, ExitStatusSentences)
{
    const std::pair<int, const char*> table[] = {
        {1, "rclone was given a command it could not understand."},
        {2, "rclone stopped with an error."},
        {3, "That folder was not found."},
        {4, "That file was not found."},
        {5, "rclone stopped with a temporary error. Trying again may work."},
        {6, "rclone finished with some smaller errors."},
        {7, "rclone stopped with an error that trying again will not fix."},
        {8, "The transfer limit was reached."},
        {9, "Nothing was transferred."},
        {10, "The time limit was reached."},
        {11, "rclone stopped with status 11."},
        {-1, "rclone stopped with status -1."},
    };
    for (const auto& [status, text] : table)
        EXPECT_EQ(explain(status), QString::fromUtf8(text)) << status;
}

TEST(RcloneError, EqualityComparesCaseAndValues)
{
    EXPECT_EQ(RcloneError::failed(3, "x"), RcloneError::failed(3, "x"));
    EXPECT_NE(RcloneError::failed(3, "x"), RcloneError::failed(4, "x"));
    EXPECT_NE(RcloneError::signInExpired(), RcloneError::clientRefused());
    EXPECT_TRUE(RcloneError::offline().is<RcloneError::Offline>());
}

TEST(RcloneError, SentenceAndReasonFirst)
{
    EXPECT_EQ(RcloneError::sentence(""), "");
    EXPECT_EQ(RcloneError::sentence("3 files"), "3 files");
    EXPECT_EQ(RcloneError::sentence("ärger"), "Ärger");
    EXPECT_EQ(RcloneError::sentence(QStringLiteral("ßx")), QStringLiteral("SSx"));

    using R = RcloneError::ReasonAndFile;
    EXPECT_EQ(RcloneError::reasonFirst("a/b.mov: Failed to copy: 403 Forbidden"),
              (R{"Failed to copy: 403 Forbidden", QStringLiteral("a/b.mov")}));
    EXPECT_EQ(RcloneError::reasonFirst(": Failed to copy: x"), (R{": Failed to copy: x", std::nullopt}));
    EXPECT_EQ(RcloneError::reasonFirst("quota exceeded"), (R{"quota exceeded", std::nullopt}));
}
