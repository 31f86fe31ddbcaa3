/*
 * Checks how a line of rclone's text is sorted into a cause, which remote it names and what
 * sentence the user then reads. The first two tests run tables of texts through the static
 * functions, where no value means that nothing was recognised. The last one builds causes directly
 * and checks their wording and whether they count as sign-in trouble.
 */
#include "RcloneKit/Core/RcloneCause.h"

#include <gtest/gtest.h>

using RcloneKit::RcloneCause;

namespace RcloneKit {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// RcloneCause. Without it a failed comparison would not print the readable sentence.
void PrintTo(const RcloneCause& cause, std::ostream* out)
{
    *out << "case " << cause.kind().index() << ": " << cause.sentence().toStdString();
}
} // namespace RcloneKit

TEST(RcloneCause, ClassifiesFailureTextsByTheirWords)
{
    const struct {
        const char* text;
        // The expected cause carries the remote when the text names one, so "gd" and no name are
        // different results. Case does not matter here. A client refusal wins over an expired
        // grant when both words occur, and a checksum mismatch needs both "corrupted on transfer"
        // and "hashes differ".
        std::optional<RcloneCause> cause;
    } cases[] = {
        {"oauth2: \"invalid_client\" \"Unauthorized\"", RcloneCause::clientRefused()},
        {"Failed to create file system for \"gd:\": UNAUTHORIZED_CLIENT", RcloneCause::clientRefused("gd")},
        {"oauth2: Invalid_Grant", RcloneCause::signInExpired()},
        {"token expired - try \"rclone config reconnect work:\": invalid_grant",
         RcloneCause::signInExpired("work")},
        {"empty token found - please run \"rclone config reconnect gd:\"", RcloneCause::signInExpired("gd")},
        {"invalid_client and invalid_grant", RcloneCause::clientRefused()},
        {"dial tcp: lookup www.googleapis.com: no such host", RcloneCause::offline()},
        {"read tcp 10.0.0.2:5->1.2.3.4:443: Connection Reset By Peer", RcloneCause::offline()},
        {"Failed to copy: context deadline exceeded", RcloneCause::offline()},
        {"write: broken pipe", RcloneCause::offline()},
        {"corrupted on transfer: md5 hashes differ src(x) \"a\" vs dst(y) \"b\"",
         RcloneCause::checksumMismatch()},
        {"md5 hashes differ", std::nullopt},
        {"corrupted on transfer: sizes differ", std::nullopt},
        {"directory not found", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RcloneCause::of(QString::fromUtf8(c.text)), c.cause) << c.text;
}

TEST(RcloneCause, FindsTheRemoteASignInFailureNames)
{
    const struct {
        const char* text;
        // The name ends at the first colon, comma or brace: "gd,team_drive=abc:sub" and
        // "gd{a1b2}:x" both give "gd", while the space in "my drive" stays. An empty name or a
        // missing colon gives nothing. Unlike the cause words, the marker must match in case.
        std::optional<QString> remote;
    } cases[] = {
        {"refresh with \"rclone config reconnect gd:\": oauth2", QStringLiteral("gd")},
        {"rclone config reconnect my drive: now", QStringLiteral("my drive")},
        {"Failed to create file system for \"gd,team_drive=abc:sub\": invalid_grant", QStringLiteral("gd")},
        {"file system for \"gd{a1b2}:x\"", QStringLiteral("gd")},
        // The first marker gives nothing usable, so the second is tried.
        {"config reconnect \"odd:\" file system for \"box:\"", QStringLiteral("box")},
        {"config reconnect : file system for \":x\"", std::nullopt},
        {"config reconnect without a colon", std::nullopt},
        {"Config Reconnect gd:", std::nullopt},
        {"invalid_grant", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RcloneCause::remoteName(QString::fromUtf8(c.text)), c.remote) << c.text;
}

TEST(RcloneCause, SentencesAndSignIn)
{
    EXPECT_EQ(RcloneCause::signInExpired("gd").sentence(), "The sign-in for gd has expired. Sign in again.");
    EXPECT_EQ(RcloneCause::clientRefused().sentence(),
              "The service wants a client ID of your own. Set one in Settings, Accounts.");
    EXPECT_EQ(RcloneCause::checksumMismatch().sentence(),
              "The checksums from the server did not match. Nothing was copied. Turn off Checksum for it in "
              "Settings, Accounts, Edit.");
    // A named remote takes the place of "the server" in the sentence; the rest stays the same.
    EXPECT_EQ(
        RcloneCause::checksumMismatch("box").sentence(),
        "The checksums from box did not match. Nothing was copied. Turn off Checksum for it in Settings, "
        "Accounts, Edit.");
    EXPECT_EQ(RcloneCause::offline().sentence(), "Could not connect. Check the network and try again.");
    EXPECT_TRUE(RcloneCause::signInExpired().isSignIn());
    // A refused client counts as sign-in trouble too, not just an expired sign-in.
    EXPECT_TRUE(RcloneCause::clientRefused().isSignIn());
    EXPECT_FALSE(RcloneCause::checksumMismatch().isSignIn());
    EXPECT_FALSE(RcloneCause::offline().isSignIn());
}
