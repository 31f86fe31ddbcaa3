// One walk of a folder on this computer: what a comparison expects on the remote, and what it
// cannot compare.

#include "RcloneKit/Compare/LocalScan.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A tree wide enough to be read by several threads at once gives every item once, in order, with
// each folder's emptiness told by that folder alone.
TEST(LocalScan, AWideTreeReadOnSeveralThreadsMissesNothing)
{
    QTemporaryDir dir;
    QStringList expected;
    for (int f = 0; f < 60; ++f) {
        const QString folder = u"f%1"_s.arg(f, 2, 10, QLatin1Char('0'));
        for (int i = 0; i < 30; ++i) {
            const QString name = folder + u"/deep/%1.txt"_s.arg(i, 2, 10, QLatin1Char('0'));
            write(dir.path() + u'/' + name);
            expected.append(name);
        }
        write(dir.path() + u'/' + folder + u"/.DS_Store"_s);
        QDir().mkpath(dir.path() + u'/' + folder + u"/empty"_s);
        ASSERT_EQ(::symlink("nowhere", qPrintable(dir.path() + u'/' + folder + u"/link"_s)), 0);
    }
    expected.sort();

    for (int round = 0; round < 5; ++round) {
        const LocalScan scan = LocalScan::of(dir.path());
        ASSERT_EQ(names(scan), expected);
        EXPECT_EQ(scan.ignored.size(), 60);
        EXPECT_EQ(scan.links.size(), 60);
        EXPECT_TRUE(std::is_sorted(scan.links.begin(), scan.links.end()));
        EXPECT_EQ(scan.emptyFolders, 60);
        EXPECT_TRUE(scan.unreadable.isEmpty());
    }
}

// Files are in the byte order of their names' UTF-8 also where that is not the order of their UTF-16
// (a name beyond U+FFFF against one from U+E000 up), read on one thread or on several; two names that
// are not UTF-8 and read the same keep the order of their own bytes.
TEST(LocalScan, FilesAreInTheByteOrderOfTheirUtf8)
{
    const QStringList items{u"a"_s,          u"\u00e9"_s,      u"\ue000"_s, u"\uff5e"_s,
                            u"\U0001F600"_s, u"\U0001F600x"_s, u"z"_s};
    for (const int folders : {1, 40}) {
        SCOPED_TRACE(folders);
        QTemporaryDir dir;
        QStringList expected;
        for (int f = 0; f < folders; ++f) {
            for (const QString& name : items) {
                const QString path = u"%1/"_s.arg(f, 2, 10, QLatin1Char('0')) + name;
                write(dir.path() + u'/' + path);
                expected.append(path);
            }
        }
        std::sort(expected.begin(), expected.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        const QByteArray root = QFile::encodeName(dir.path());
        for (const auto& [bytes, size] : {std::pair{"/bad\xff", 2}, std::pair{"/bad\xfe", 1}}) {
            FILE* f = std::fopen((root + bytes).constData(), "w");
            ASSERT_NE(f, nullptr);
            std::fwrite("xx", 1, std::size_t(size), f);
            std::fclose(f);
        }

        const LocalScan scan = LocalScan::of(dir.path());
        const qsizetype count = expected.size();
        ASSERT_EQ(scan.files.size(), count + 2);
        EXPECT_EQ(scan.files.at(count).size, 1); // "bad\xfe" before "bad\xff", after the digits
        EXPECT_EQ(scan.files.at(count + 1).size, 2);
        EXPECT_EQ(names(scan).mid(0, count), expected);
        ::unlink((root + "/bad\xff").constData());
        ::unlink((root + "/bad\xfe").constData());
    }
}

// The one name a scan is told to pass over is passed over directly in the folder, and nowhere below.
TEST(LocalScan, TheNameLeftOutIsLeftOutOnlyAtTheTop)
{
    QTemporaryDir dir;
    write(dir.path() + u"/a.txt"_s);
    write(dir.path() + u"/mark.tmp"_s, QByteArray());
    write(dir.path() + u"/sub/mark.tmp"_s, QByteArray());
    const LocalScan all = LocalScan::of(dir.path());
    EXPECT_EQ(names(all), (QStringList{u"a.txt"_s, u"mark.tmp"_s, u"sub/mark.tmp"_s}));
    const LocalScan without = LocalScan::of(dir.path(), u"mark.tmp"_s);
    EXPECT_EQ(names(without), (QStringList{u"a.txt"_s, u"sub/mark.tmp"_s}));
    EXPECT_EQ(FerrowTest::runTask(LocalScan::ofOffMain(dir.path(), u"mark.tmp"_s)), without);
    EXPECT_FALSE(all.sameFiles(without));
}

// The scan of `folder` as nobody sees it, from a forked child that gives up root: no program is
// started, so the scan works wherever the test program lies (a checkout inside a 0700 folder is out of
// nobody's reach). A walk of so few folders stays on the calling thread, which keeps the child safe to
// run after fork.
std::optional<QString> scanAsNobody(const QString& folder)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return std::nullopt;
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray line;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            line = "SETUID failed\n";
        else if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
            line = "UNREACHABLE\n";
        else {
            const LocalScan scan = LocalScan::of(folder);
            line = u"SCAN unreadable=%1 empty=%2 files=%3\n"_s.arg(scan.unreadable.join(u','))
                       .arg(scan.emptyFolders)
                       .arg(names(scan).join(u','))
                       .toUtf8();
        }
        [[maybe_unused]] const ssize_t wrote =
            ::write(fds[1], line.constData(), static_cast<size_t>(line.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return QString::fromUtf8(out);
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
        const std::optional<QString> seen = scanAsNobody(dir.path());
        ASSERT_TRUE(seen.has_value()) << "no user nobody to scan as";
        if (*seen == u"UNREACHABLE\n"_s) {
            ::chmod(qPrintable(dir.path() + u"/closed"_s), 0700);
            GTEST_SKIP() << "nobody cannot enter the temporary folder " << dir.path().toStdString()
                         << "; set TMPDIR to a folder others may enter to run this test as root";
        }
        output = *seen;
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
