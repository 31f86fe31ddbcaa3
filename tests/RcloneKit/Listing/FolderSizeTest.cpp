#include "RcloneKit/Listing/FolderSize.h"
#include "RcloneKit/Core/RcloneError.h"
#include "support/Fixtures.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace RcloneKit;

namespace {

void write(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(bytes)); // logical length; a sparse file takes no room on disk
}

} // namespace

TEST(FolderSize, SumsRegularFilesBelowAFolder)
{
    QTemporaryDir root;
    const QString base = root.path();
    write(base + "/a.mov", 1000);
    write(base + "/.hidden", 24);
    write(base + "/Editor.app/Contents/MacOS/Editor", 5000);
    write(base + "/deep/er/still/c.wav", 7);
    write(base + "/big/large.bin", 10'000'000'000);
    ASSERT_TRUE(QFile::link(base + "/big/large.bin", base + "/link-to-large"));
    QDir().mkpath(base + "/empty");

    EXPECT_EQ(FerrowTest::runTask(FolderSize::local(base)), 10'000'006'031);
    EXPECT_EQ(FolderSize::walk(base + "/empty"), 0);
    EXPECT_EQ(FolderSize::walk(base + "/missing"), std::nullopt);
    EXPECT_EQ(FolderSize::walk(base + "/a.mov"), std::nullopt);

    QDir().mkpath(base + "/only-link");
    ASSERT_TRUE(QFile::link(base + "/big/large.bin", base + "/only-link/large"));
    EXPECT_EQ(FolderSize::walk(base + "/only-link"), 0);
}

TEST(FolderSize, SkipsUnreadableFolders)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    QTemporaryDir root;
    write(root.path() + "/a.bin", 10);
    write(root.path() + "/locked/b.bin", 99);
    ASSERT_TRUE(QFile::setPermissions(root.path() + "/locked", QFileDevice::Permissions()));
    EXPECT_EQ(FolderSize::walk(root.path()), 10);
    QFile::setPermissions(root.path() + "/locked",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(FolderSize, CancelledWalkGivesNothing)
{
    QTemporaryDir root;
    for (int i = 0; i < 600; ++i)
        write(root.path() + QStringLiteral("/f%1").arg(i), 1);
    CancelToken cancel;
    EXPECT_EQ(FolderSize::walk(root.path(), cancel), 600);
    cancel.cancel();
    EXPECT_EQ(FolderSize::walk(root.path(), cancel), std::nullopt);
    EXPECT_EQ(FerrowTest::runTask(FolderSize::local(root.path(), cancel)), std::nullopt);
    // Fewer items than one look at the token: the end of the walk still checks it.
    QTemporaryDir small;
    write(small.path() + "/x", 5);
    EXPECT_EQ(FolderSize::walk(small.path(), cancel), std::nullopt);
}

TEST(FolderSize, ReadsRclonesSizeAnswer)
{
    EXPECT_EQ(FolderSize::parse(FerrowTest::Fixtures::bytes("rclone-size/two-files.json")), 1024);
    EXPECT_EQ(FolderSize::parse(R"({"count":1,"bytes":9007199254740993})"), 9007199254740993);
    EXPECT_EQ(FolderSize::parse(R"({"bytes":0})"), 0);
    for (const char* bad : {R"({"count":2})", R"({"bytes":-1,"count":0})", R"({"bytes":"12"})", "not json",
                            "[1024]", "", R"({"bytes":null})"}) {
        try {
            FolderSize::parse(bad);
            ADD_FAILURE() << bad;
        } catch (const RcloneError& e) {
            EXPECT_EQ(e, RcloneError::unreadable(QStringLiteral("a folder's size"))) << bad;
        }
    }
}
