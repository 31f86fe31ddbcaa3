// The self-test's updater check over a stand-in of rclone's site: one real pass into a scratch folder,
// the line it ends with, and whether the programs at the places it watches stayed as they were.

#include "Ferrow/SelfTest/UpdaterCheck.h"
#include "RcloneKit/Core/RcloneArch.h"
#include "RcloneKit/Updates/RcloneStore.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/SigningKey.h"
#include "support/StubRelease.h"
#include "support/TlsStandIn.h"
#include "support/ZipMaker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

class UpdaterCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { authority = new FerrowTest::TestAuthority; }
    static void TearDownTestSuite()
    {
        delete authority;
        authority = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(authority->isValid());
        ASSERT_TRUE(key.isValid());
        // A release of the stand-in's own: a stub that answers as rclone 1.68.2 for this computer, in its
        // archive, with a checksum list signed by the test's key.
        FerrowTest::StubRelease stub;
        stub.says = u"1.68.2"_s;
        stub.arch = word(RcloneArchs::current());
        const QString archive = u"rclone-v1.68.2-linux-%1.zip"_s.arg(stub.arch);
        const QByteArray zip = FerrowTest::makeZip({FerrowTest::ZipEntry::file(
            u"rclone-v1.68.2-linux-%1/rclone"_s.arg(stub.arch), stub.program(), 0100755)});
        const QByteArray sums = QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex() + "  " +
                                archive.toUtf8() + "\n";
        site.answer(u"/version.txt"_s, {.body = "rclone v1.68.2\n"});
        site.answer(u"/v1.68.2/SHA256SUMS"_s, {.body = key.clearSign(sums)});
        site.answer(u"/v1.68.2/"_s + archive, {.body = zip});
        // A program of the fake home the pass must leave alone.
        QDir().mkpath(home.filePath(u"bin"_s));
        QFile program(home.filePath(u"bin/rclone"_s));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\necho 'rclone v1.60.1'\n");
    }

    SelfTest::UpdateCheckParts parts(const QUrl& base)
    {
        SelfTest::UpdateCheckParts p;
        p.source = ReleaseSource(base);
        HttpsUpdateNetwork::Options o;
        o.allowedHosts = {u"localhost"_s};
        o.extraRoots = {authority->ca()};
        p.network = std::make_shared<HttpsUpdateNetwork>(o);
        p.signing = DirectFetcher::Signing{.keyring = key.keyring()};
        p.candidates = {home.filePath(u"bin/rclone"_s), home.filePath(u"go/bin/rclone"_s)};
        p.installsFrom = u"none"_s;
        p.workFolder = work.filePath(u"update"_s);
        QDir().mkpath(*p.workFolder);
        return p;
    }

    QStringList check(SelfTest::UpdateCheckParts p)
    {
        QStringList lines;
        const std::function<void(const QString&)> write = [&lines](const QString& line) {
            lines.append(line);
        };
        FerrowTest::runTask(SelfTest::updateCheck(std::move(p), write), std::chrono::seconds(60));
        return lines;
    }

    static inline FerrowTest::TestAuthority* authority = nullptr;
    FerrowTest::SigningKey key;
    FerrowTest::TlsStandIn site{*authority};
    QTemporaryDir homeDir;
    QDir home{homeDir.path()};
    QTemporaryDir workDir;
    QDir work{workDir.path()};
};

} // namespace

TEST_F(UpdaterCheckTest, InstallsIntoItsScratchFolderAndLeavesTheOthersAlone)
{
    const SelfTest::UpdateCheckParts p = parts(site.url(u"/"_s));
    const QString folder = *p.workFolder;
    const QStringList lines = check(p);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.at(0),
              u"updater: asking localhost for the newest stable version, into a temporary folder"_s);
    EXPECT_TRUE(lines.at(1).startsWith(
        u"updater: engine path installed 1.68.2, live runs=true, previous=none, executable=true, staging empty, "_s))
        << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), u"updater: the other programs on this computer are untouched=true (1 checked)"_s);
    EXPECT_EQ(lines.at(3), u"updater: temporary folder is removed after this line"_s);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(UpdaterCheckTest, AnUnreachableSiteEndsInTheUpdatersSentence)
{
    site.answer(u"/version.txt"_s, {.status = 503, .body = "down"});
    const QStringList lines = check(parts(site.url(u"/"_s)));
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(u"updater: ended as: "_s)) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), u"updater: the other programs on this computer are untouched=true (1 checked)"_s);
}

// A program that the pass replaced at a watched place shows: the store's own place stands in for one.
TEST_F(UpdaterCheckTest, AWatchedProgramThatChangedIsReported)
{
    SelfTest::UpdateCheckParts p = parts(site.url(u"/"_s));
    const QString live = RcloneStore(QDir(*p.workFolder).filePath(u"rclone"_s)).live();
    QDir().mkpath(QFileInfo(live).path());
    QFile before(live);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("#!/bin/sh\necho 'rclone v1.50.0'\n");
    before.close();
    p.candidates.append(live);
    const QStringList lines = check(std::move(p));
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.at(2), u"updater: the other programs on this computer are untouched=false (2 checked)"_s);
}

// Without a release key and without an rclone here that checks its own downloads, the pass asks the
// site nothing, and its first line says so rather than that it asks.
TEST_F(UpdaterCheckTest, ABuildThatCannotProveADownloadSaysItAsksNothing)
{
    SelfTest::UpdateCheckParts p = parts(site.url(u"/"_s));
    p.signing.reset();
    p.installsFrom = u"none"_s;
    const QStringList lines = check(std::move(p));
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.at(0),
              u"updater: asking localhost nothing: nothing here could check a download from it"_s);
    EXPECT_TRUE(lines.at(1).startsWith(u"updater: ended as: This build cannot update rclone"_s))
        << lines.at(1).toStdString();
    EXPECT_EQ(site.requests(), 0);
}

TEST_F(UpdaterCheckTest, ABuildWithoutASiteAsksNothing)
{
    SelfTest::UpdateCheckParts p = parts(site.url(u"/"_s));
    p.source.reset();
    const QStringList lines = check(std::move(p));
    EXPECT_EQ(lines, (QStringList{
                         u"updater: not available in this build"_s,
                         u"updater: the other programs on this computer are untouched=true (1 checked)"_s}));
    EXPECT_EQ(site.requests(), 0);
}
