/*
 * Runs RcloneStore on real files in a temporary folder and checks which contents sit under the
 * live and previous names after installs, failures, rollbacks and recovery. The tests write a
 * short word such as "one" into a staging folder, pass that path to install and read the store's
 * files back, so the word tells which program ended up where. Later steps build on the files
 * earlier ones left, so the order of calls within a test matters. The last test needs no store: it
 * pins the sentences and words that UpdateFailure gives.
 */
#include "RcloneKit/Updates/RcloneStore.h"
#include "RcloneKit/Updates/UpdateFailure.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty store of its
// own.
class RcloneStoreTest : public ::testing::Test {
protected:
    // The store's folder lies two levels below the temporary one and is not created here, so a
    // test that writes into it before any install or staging has to make it first.
    RcloneStoreTest() : store(dir.filePath(QStringLiteral("Ferrow/rclone"))) {}

    static void write(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    // An absent file reads as a marker, not as empty bytes, so a failed comparison shows whether
    // the file was missing or merely empty.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // A program downloaded into a fresh staging folder.
    QString staged(const QByteArray& contents)
    {
        // Asking for a new staging folder discards the one before, so only the path returned last
        // can still be installed.
        const QString path = store.newStagingFolder() + QStringLiteral("/rclone");
        write(path, contents);
        return path;
    }

    // Must stay declared before the store: the constructor takes the store's path from it, and
    // members are initialised in order of declaration.
    QTemporaryDir dir;
    RcloneStore store;
};

} // namespace

TEST_F(RcloneStoreTest, InstallsKeepThePreviousProgram)
{
    store.install(staged("one"));
    EXPECT_EQ(read(store.live()), "one");
    EXPECT_FALSE(store.hasPrevious());

    store.install(staged("two"));
    EXPECT_EQ(read(store.live()), "two");
    EXPECT_EQ(read(store.previous()), "one");

    store.install(staged("three"));
    EXPECT_EQ(read(store.live()), "three");
    // Only one step back is kept: the third install pushes "two" into the previous place and "one"
    // is gone.
    EXPECT_EQ(read(store.previous()), "two");
    EXPECT_FALSE(RcloneStore::exists(store.folder() + QStringLiteral("/rclone.previous.tmp")));

    struct stat st {};
    // The mask drops the file type bits from st_mode and leaves the permissions: 0700 opens the
    // folder to its owner alone.
    ASSERT_EQ(::stat(QFile::encodeName(store.folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RcloneStoreTest, InstallWithoutLiveKeepsAnOlderPrevious)
{
    QDir().mkpath(store.folder());
    write(store.previous(), "older");
    store.install(staged("new"));
    EXPECT_EQ(read(store.live()), "new");
    // With no live program to move aside, an install must leave the previous one alone, or the
    // only way back would be lost.
    EXPECT_EQ(read(store.previous()), "older");
}

TEST_F(RcloneStoreTest, AStaleSecondNameDoesNotStopAnInstall)
{
    store.install(staged("one"));
    // link() fails on a name that is already taken, so a leftover here must neither block the next
    // install nor end up as the previous program.
    write(store.folder() + QStringLiteral("/rclone.previous.tmp"), "stale");
    store.install(staged("two"));
    EXPECT_EQ(read(store.live()), "two");
    EXPECT_EQ(read(store.previous()), "one");
}

TEST_F(RcloneStoreTest, AFailedInstallLeavesTheLiveProgram)
{
    store.install(staged("one"));
    // The folder "gone" was never made, so there is no file to install.
    EXPECT_THROW(store.install(store.staging() + QStringLiteral("/gone/rclone")), UpdateFailure);
    EXPECT_EQ(read(store.live()), "one");

    // A program on another file system cannot be renamed in.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/ferrow-store-XXXXXX"));
    // On the same device a rename would succeed and prove nothing, so the rest is skipped. The
    // checks above have already run by then.
    if (!elsewhere.isValid() || QStorageInfo(elsewhere.path()).device() == QStorageInfo(dir.path()).device())
        GTEST_SKIP() << "no second file system";
    const QString foreign = elsewhere.filePath(QStringLiteral("rclone"));
    write(foreign, "foreign");
    try {
        store.install(foreign);
        FAIL() << "installed across file systems";
    } catch (const UpdateFailure& failure) {
        EXPECT_EQ(failure.kind(), UpdateFailure::Case::cannotSave);
    }
    EXPECT_EQ(read(store.live()), "one");
}

TEST_F(RcloneStoreTest, RollbackAndRestore)
{
    // In an empty store there is nothing to restore, which is reported by false and not by an
    // exception.
    EXPECT_FALSE(store.restorePrevious());
    store.install(staged("one"));
    store.rollback(); // no previous: the own copy goes away
    EXPECT_FALSE(store.hasLive());

    store.install(staged("one"));
    store.install(staged("two"));
    store.rollback();
    // Rolling back uses up the previous program: "one" moves back to live, "two" is dropped and no
    // further step back remains.
    EXPECT_EQ(read(store.live()), "one");
    EXPECT_FALSE(store.hasPrevious());

    store.install(staged("two"));
    EXPECT_TRUE(store.restorePrevious());
    EXPECT_EQ(read(store.live()), "one");
    EXPECT_FALSE(store.restorePrevious());
}

TEST_F(RcloneStoreTest, RecoverFinishesOrUndoesAHalfDoneInstall)
{
    store.install(staged("one"));
    store.install(staged("two"));

    // Stopped after the second name was made: the live and previous programs stay as they were.
    ASSERT_EQ(::link(QFile::encodeName(store.live()).constData(),
                     QFile::encodeName(store.folder() + QStringLiteral("/rclone.previous.tmp")).constData()),
              0);
    // Recovery has to clear this unfinished download too, together with the whole staging area.
    const QString download = staged("half");
    store.recover();
    EXPECT_EQ(read(store.live()), "two");
    EXPECT_EQ(read(store.previous()), "one");
    EXPECT_FALSE(RcloneStore::exists(store.folder() + QStringLiteral("/rclone.previous.tmp")));
    EXPECT_FALSE(RcloneStore::exists(download));
    EXPECT_FALSE(RcloneStore::exists(store.staging()));

    // The live program went missing: the previous one takes its place.
    store.removeLive();
    store.recover();
    EXPECT_EQ(read(store.live()), "one");
    EXPECT_FALSE(store.hasPrevious());

    // Nothing at all: nothing to do.
    store.removeLive();
    store.recover();
    EXPECT_FALSE(store.hasLive());
}

TEST_F(RcloneStoreTest, IdentityNamesTheFileNotThePath)
{
    store.install(staged("one"));
    // A hard link gives the same file a second path, so both paths must yield one identity.
    const QString second = store.folder() + QStringLiteral("/second");
    ASSERT_EQ(::link(QFile::encodeName(store.live()).constData(), QFile::encodeName(second).constData()), 0);
    // Checked first because two empty optionals compare equal, and the next comparison would then
    // pass without any identity.
    EXPECT_TRUE(RcloneStore::identity(store.live()).has_value());
    EXPECT_EQ(RcloneStore::identity(store.live()), RcloneStore::identity(second));
    EXPECT_EQ(RcloneStore::identity(store.folder() + QStringLiteral("/none")), std::nullopt);

    // A link whose target is gone still exists.
    const QString dangling = store.folder() + QStringLiteral("/dangling");
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dangling).constData()), 0);
    // A check that followed the link would look for "nowhere" and answer false.
    EXPECT_TRUE(RcloneStore::exists(dangling));
    EXPECT_FALSE(RcloneStore::hasQuarantine(store.live()));
}

TEST_F(RcloneStoreTest, EachDownloadGetsAFreshFolder)
{
    const QString first = store.newStagingFolder();
    // Puts a file in the first folder, so that discarding it has to work on a folder with
    // contents.
    write(first + QStringLiteral("/part"), "x");
    const QString second = store.newStagingFolder();
    EXPECT_NE(first, second);
    EXPECT_FALSE(RcloneStore::exists(first));
    EXPECT_TRUE(QDir(second).isEmpty());
    store.wipeStaging();
    EXPECT_FALSE(RcloneStore::exists(store.staging()));
    // Wiping an area that is already gone must pass without an exception.
    store.wipeStaging();
}

TEST(UpdateFailure, SentencesAndWords)
{
    EXPECT_EQ(UpdateFailure::cannotSave().plain(),
              QStringLiteral("The new rclone could not be saved. The disk may be full or locked."));
    EXPECT_EQ(UpdateFailure::cannotSave().word(), QStringLiteral("cannot_save"));
    EXPECT_EQ(UpdateFailure::notPublishedYet(QStringLiteral("1.70.0")).plain(),
              QStringLiteral("Version 1.70.0 is not on the download site yet."));
    EXPECT_EQ(UpdateFailure::siteError(503).plain(),
              QStringLiteral("The download site had a problem (code 503)."));
    EXPECT_EQ(UpdateFailure::engineFailed(QStringLiteral("no route.")).plain(),
              QStringLiteral("rclone's own updater failed: no route."));
    // The sentence ends in one full stop whether or not the engine's reason brought its own.
    EXPECT_EQ(UpdateFailure::engineFailed(QStringLiteral("no route")).plain(),
              QStringLiteral("rclone's own updater failed: no route."));
    // The version asked for comes first and the one found second, while the sentence names them
    // the other way round.
    EXPECT_EQ(UpdateFailure::wrongVersion(QStringLiteral("1.70.0"), QStringLiteral("1.69.1")).plain(),
              QStringLiteral("The new rclone says it is version 1.69.1, not 1.70.0."));
    EXPECT_EQ(UpdateFailure(UpdateFailure::Case::unreadableVersionFile).word(),
              QStringLiteral("unreadable_version_file"));
    EXPECT_STREQ(UpdateFailure(UpdateFailure::Case::timedOut).what(),
                 "The download site did not answer in time.");
}
