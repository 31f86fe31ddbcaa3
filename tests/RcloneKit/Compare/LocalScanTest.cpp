// One walk of a folder on this computer: what a comparison expects on the remote, and what it
// cannot compare.

#include "RcloneKit/Compare/LocalScan.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

void write(const QString& path, const QByteArray& contents = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

QStringList names(const LocalScan& scan)
{
    QStringList out;
    for (const LocalFile& f : scan.files)
        out.append(f.name);
    return out;
}

TEST(LocalScan, SortsEveryItemIntoItsList)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u"/F"_s;
    write(root + u"/b.txt"_s, "12345");
    write(root + u"/a/c/d.txt"_s);
    write(root + u"/a/Z.txt"_s);
    write(root + u"/.hidden"_s);
    write(root + u"/DESKTOP.INI"_s);
    write(root + u"/sys/.DS_Store"_s);
    write(root + u"/x/Thumbs.db"_s);
    write(root + u"/é.txt"_s);
    QDir().mkpath(root + u"/empty"_s);
    QDir().mkpath(root + u"/nest/inner"_s);
    write(dir.path() + u"/outside/secret.txt"_s);
    ASSERT_EQ(::symlink(qPrintable(dir.path() + u"/outside"_s), qPrintable(root + u"/to-folder"_s)), 0);
    ASSERT_EQ(::symlink("nowhere", qPrintable(root + u"/a/dangling"_s)), 0);
    ASSERT_EQ(::mkfifo(qPrintable(root + u"/pipe"_s), 0600), 0);

    const LocalScan scan = LocalScan::of(root);
    EXPECT_EQ(names(scan), (QStringList{u".hidden"_s, u"a/Z.txt"_s, u"a/c/d.txt"_s, u"b.txt"_s, u"é.txt"_s}));
    EXPECT_EQ(scan.ignored, (QStringList{u"DESKTOP.INI"_s, u"sys/.DS_Store"_s, u"x/Thumbs.db"_s}));
    EXPECT_EQ(scan.links, (QStringList{u"a/dangling"_s, u"pipe"_s, u"to-folder"_s}));
    EXPECT_EQ(scan.emptyFolders, 2); // "empty" and "nest/inner"
    EXPECT_TRUE(scan.unreadable.isEmpty());
    EXPECT_EQ(scan.bytes(), 9);
    const LocalFile& b = scan.files.at(3);
    struct stat st {};
    ASSERT_EQ(::stat(qPrintable(root + u"/b.txt"_s), &st), 0);
    EXPECT_DOUBLE_EQ(b.modified, double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);

    // The same folder with a trailing "/" or through a link to it gives the same scan.
    ASSERT_EQ(::symlink(qPrintable(root), qPrintable(dir.path() + u"/linked"_s)), 0);
    EXPECT_EQ(LocalScan::of(root + u"/"_s), scan);
    EXPECT_EQ(LocalScan::of(dir.path() + u"/linked"_s), scan);
    EXPECT_EQ(FerrowTest::runTask(LocalScan::ofOffMain(root)), scan);
    EXPECT_EQ(LocalScan::of(dir.path() + u"/gone"_s), LocalScan());
}

TEST(LocalScan, SameFilesSeesChangesThatMatter)
{
    QTemporaryDir dir;
    write(dir.path() + u"/a.txt"_s, "one");
    const LocalScan before = LocalScan::of(dir.path());
    EXPECT_TRUE(before.sameFiles(LocalScan::of(dir.path())));

    write(dir.path() + u"/.DS_Store"_s);
    EXPECT_TRUE(before.sameFiles(LocalScan::of(dir.path())));

    write(dir.path() + u"/a.txt"_s, "two");
    EXPECT_FALSE(before.sameFiles(LocalScan::of(dir.path())));

    const LocalScan now = LocalScan::of(dir.path());
    QDir().mkpath(dir.path() + u"/new-empty"_s);
    EXPECT_FALSE(now.sameFiles(LocalScan::of(dir.path())));
    EXPECT_TRUE(LocalScan::hasLineBreak(u"a\rb"_s));
    EXPECT_FALSE(LocalScan::hasLineBreak(u"a b"_s));
}

// The scan of a folder holding one closed folder, as the user running the test suite sees it.
constexpr const char* kScanEnv = "FERROW_LOCALSCAN_OF";

TEST(LocalScan, ChildPrintsItsScan)
{
    const QByteArray folder = qgetenv(kScanEnv);
    if (folder.isEmpty())
        GTEST_SKIP() << "Runs only as the child of the unreadable-folder test.";
    const LocalScan scan = LocalScan::of(QString::fromUtf8(folder));
    std::printf("SCAN unreadable=%s empty=%d files=%s\n", qPrintable(scan.unreadable.join(u',')),
                scan.emptyFolders, qPrintable(names(scan).join(u',')));
}

TEST(LocalScan, AFolderItCannotOpenIsUnreadableAndEmpty)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(qPrintable(dir.path()), 0755), 0);
    write(dir.path() + u"/ok.txt"_s);
    write(dir.path() + u"/closed/inside.txt"_s);
    ::chmod(qPrintable(dir.path() + u"/ok.txt"_s), 0644);
    ASSERT_EQ(::chmod(qPrintable(dir.path() + u"/closed"_s), 0), 0);

    QString output;
    if (::geteuid() == 0) {
        // Root opens every folder: the scan runs as nobody, who cannot.
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
        ASSERT_FALSE(setpriv.isEmpty()) << "setpriv (util-linux) is needed to scan as another user";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScanEnv), dir.path());
        child.setProcessEnvironment(env);
        child.start(setpriv, {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s,
                              QCoreApplication::applicationFilePath(),
                              u"--gtest_filter=LocalScan.ChildPrintsItsScan"_s});
        ASSERT_TRUE(child.waitForFinished(30000));
        output = QString::fromUtf8(child.readAllStandardOutput());
    } else {
        const LocalScan scan = LocalScan::of(dir.path());
        output = u"SCAN unreadable=%1 empty=%2 files=%3\n"_s.arg(scan.unreadable.join(u','))
                     .arg(scan.emptyFolders)
                     .arg(names(scan).join(u','));
    }
    ::chmod(qPrintable(dir.path() + u"/closed"_s), 0700);
    EXPECT_TRUE(output.contains(u"SCAN unreadable=closed empty=1 files=ok.txt\n"_s)) << output.toStdString();
}

TEST(LocalScan, ANameThatIsNotUtf8IsStillAFile)
{
    QTemporaryDir dir;
    const QByteArray bad = QFile::encodeName(dir.path()) + "/bad\xff";
    FILE* f = std::fopen(bad.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const LocalScan scan = LocalScan::of(dir.path());
    ASSERT_EQ(scan.files.size(), 1);
    EXPECT_TRUE(scan.files.first().name.contains(QChar::ReplacementCharacter));
    // QTemporaryDir cannot remove a name it cannot decode, and would leave the folder behind.
    ::unlink(bad.constData());
}

} // namespace
