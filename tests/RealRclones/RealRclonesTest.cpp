// The two real rclone programs of the tests, and the SFTP server of the test support on either.

#include "RcloneKit/Core/RcloneFeatures.h"

#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/ServedSftp.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <iostream>

using namespace FerrowTest;
using RcloneKit::RcloneFeatures;

namespace {

class RealProgram : public BothRclones {};

} // namespace

TEST_P(RealProgram, RunsAndSaysItsVersion)
{
    // The run's output names both programs, so a log shows which rclone each gate was checked on.
    std::cout << "rclone under test: " << program().toStdString() << " v" << version().toStdString() << '\n';
    ASSERT_FALSE(version().isEmpty());
    if (GetParam() == RealRclone::newest) {
        // Only a program past every gate checks each gate's newer branch.
        EXPECT_EQ(RcloneFeatures::of(version()), RcloneFeatures::newest()) << version().toStdString();
        EXPECT_NE(program(), realRclone());
    }
}

TEST_P(RealProgram, ServesAFolderOverSftpThatEitherProgramReadsAndWrites)
{
    TempRcloneConfig config;
    const QString served = config.dataFolder() + QStringLiteral("/served");
    write(served + QStringLiteral("/sub/a.txt"), "alpha");
    ServedSftp sftp(config, served, program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    EXPECT_EQ(sftp.remote(), QStringLiteral("sftp"));

    for (const RealRclone client : {RealRclone::debian, RealRclone::newest}) {
        const QString reader = rcloneProgram(client);
        if (reader.isEmpty())
            continue;
        SCOPED_TRACE(reader.toStdString());
        const RcloneAnswer listed = runRealRclone(config, {"lsf", "-R", "sftp:sub"}, reader);
        EXPECT_EQ(listed.status, 0) << listed.errors.toStdString();
        EXPECT_EQ(listed.output, "a.txt\n");

        const QString name =
            client == RealRclone::debian ? QStringLiteral("up-debian.txt") : QStringLiteral("up-newest.txt");
        write(config.dataFolder() + u'/' + name, name.toUtf8());
        const RcloneAnswer sent =
            runRealRclone(config, {"copyto", config.dataFolder() + u'/' + name, "sftp:up/" + name}, reader);
        EXPECT_EQ(sent.status, 0) << sent.errors.toStdString();
        EXPECT_EQ(read(served + QStringLiteral("/up/") + name), name.toUtf8());
        // The remote knows the server's keys: no warning about unchecked hosts, nothing on stderr.
        EXPECT_TRUE(sent.errors.isEmpty()) << sent.errors.toStdString();
    }
}

// One obscured value in 64 starts with "-": rclone reads it as a flag unless it comes after "--".
TEST_P(RealProgram, RevealsAnObscuredValueThatStartsWithADash)
{
    TempRcloneConfig config;
    const QString obscured = QStringLiteral("-opwNcy5DDK2ASyHEjIa1UZMRJGf3UbArAXNEIk");
    EXPECT_EQ(revealedBy(config, obscured, program()), QStringLiteral("n3w pass-word"));
}

FERROW_ON_BOTH_RCLONES(RealProgram);

// The readers of "config dump" (configuration facts, tokens, account identities) are checked on
// Debian's rclone; the newest gives the same answer for the same sections, tokens, descriptions and
// empty values included.
TEST(BothRealRclones, DumpTheSameConfiguration)
{
    FERROW_NEED_RCLONE(RealRclone::debian);
    FERROW_NEED_RCLONE(RealRclone::newest);
    TempRcloneConfig config;
    config.addRemote(
        QStringLiteral("gd"), QStringLiteral("drive"),
        {{"client_id", "mine.apps.googleusercontent.com"},
         {"token", R"({"access_token":"a","token_type":"Bearer","expiry":"2030-01-01T00:00:00Z"})"},
         {"team_drive", "0ABC"},
         {"root_folder_id", ""}});
    config.addRemote(
        QStringLiteral("box"), QStringLiteral("sftp"),
        {{"host", "127.0.0.1"}, {"port", "2022"}, {"pass", "c2VjcmV0"}, {"description", "My box"}});
    config.addRemote(QStringLiteral("work"), QStringLiteral("alias"), {{"remote", "box:work"}});
    const RcloneAnswer debian = runRealRclone(config, {"config", "dump"}, realRclone());
    const RcloneAnswer newest = runRealRclone(config, {"config", "dump"}, newestRclone());
    ASSERT_EQ(debian.status, 0);
    ASSERT_EQ(newest.status, 0);
    EXPECT_EQ(newest.output, debian.output);
}
