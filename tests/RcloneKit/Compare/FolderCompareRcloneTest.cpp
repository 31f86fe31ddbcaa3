// Folder comparisons run by both real rclone programs against a `local` remote and a served SFTP
// remote; each verdict is held against the MD5 sums rclone itself lists for both sides.

#include "RcloneKit/Compare/FolderCompare.h"
#include "RcloneKit/Compare/SameFolder.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Util/PrivateFolder.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Kind = CompareVerdict::Kind;

namespace {

using FerrowTest::write;

// Five files in three folders, the same on both sides.
void fill(const QString& root)
{
    // The counts in the tests below rest on these being exactly five files. One name holds a space
    // and one file lies two folders deep, so such paths are covered in every comparison.
    write(root + u"/a.txt"_s, "alpha\n");
    write(root + u"/b/c.txt"_s, "charlie\n");
    write(root + u"/b/d d.txt"_s, "delta\n");
    write(root + u"/e/f/g.bin"_s, QByteArray(3000, 'g'));
    write(root + u"/h.txt"_s, "hotel\n");
}

QStringList markers(const QString& folder)
{
    // QDir leaves out names beginning with a dot unless Hidden is asked for, and a leftover marker
    // must not be overlooked for that reason.
    return QDir(folder).entryList({QLatin1String(SameFolder::markerStart) + u'*'},
                                  QDir::Files | QDir::Hidden);
}

QStringList compareFiles()
{
    const std::optional<QString> folder = PrivateFolder::runtime();
    // Without a runtime folder there is nothing to list. Otherwise this finds the files rclone
    // writes its answers to, which must be gone after every comparison, however it ended.
    return folder ? QDir(*folder).entryList({u"compare-*"_s}, QDir::Files) : QStringList();
}

// The runtime folder is this test's alone, so that what it finds left there is its own.
class FolderCompareRun : public FerrowTest::RcloneRuns {
protected:
    RcloneService service(QStringList extraFlags = {}) const
    {
        // The flags are put on a copy of the settings, so those of one comparison do not carry
        // over into the next one in the same test.
        RcloneSettings flagged = settings;
        flagged.extraFlags = std::move(extraFlags);
        return RcloneService(flagged);
    }

    CompareResult compare(const QString& folder, const RemoteLocation& remote, QStringList extraFlags = {},
                          std::function<void(const CompareProgress&)> progress = {})
    {
        // The wait is limited to 60 seconds, so an rclone that hangs fails the test instead of
        // blocking the run. An error of the task comes out as an RcloneError here.
        return runTask(
            FolderCompare::compare(service(std::move(extraFlags)), folder, remote, std::move(progress)),
            std::chrono::seconds(60));
    }

    // rclone's own MD5 list of a place, sorted, so both sides can be held side by side.
    QStringList md5(const QString& place) const
    {
        const FerrowTest::RcloneAnswer answer =
            FerrowTest::runRealRclone(config, {u"md5sum"_s, place}, program());
        // The output ends in a newline, which would add an empty entry. Sorting is needed because
        // rclone lists files as their sums are ready, in no fixed order.
        QStringList lines = QString::fromUtf8(answer.output).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

    // Both folders lie side by side in the data folder, so neither holds the other and a
    // comparison between them is a real one.
    QString local() const { return config.dataFolder() + u"/mine"_s; }
    QString copy() const { return config.dataFolder() + u"/copy"_s; }
};

TEST_P(FolderCompareRun, AMatchingCopyIsSafeByMd5)
{
    fill(local());
    fill(copy());
    QList<CompareProgress> seen;
    const CompareResult r = compare(local(), RemoteLocation(u"local"_s, copy()), {},
                                    [&](const CompareProgress& p) { seen.append(p); });
    // This holds the two sides against each other without FolderCompare, so the safe verdict below
    // is checked against a second source.
    EXPECT_EQ(md5(local()), md5(u"local:"_s + copy()));
    EXPECT_EQ(r.verdict().kind, Kind::safe) << r.verdict().summary.toStdString();
    EXPECT_EQ(r.verdict().summary, u"All 5 files are on the remote with the same MD5 checksum."_s);
    EXPECT_EQ(r.hashName(), u"MD5"_s);
    EXPECT_EQ(r.counts(), (CompareCounts{5, 0, 0, 0, 0}));
    EXPECT_EQ(r.checksumWords(), u"5 of 5 files match, by MD5"_s);
    // At least one report of each of the three phases must arrive. More are allowed, since
    // rclone's running figures depend on timing.
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), (CompareProgress{CompareProgress::Phase::counting, 0, 0}));
    // The total is known only once the scan has counted the files, which is why it is 0 in the
    // first report and 5 from here on.
    EXPECT_EQ(seen.at(1), (CompareProgress{CompareProgress::Phase::comparing, 0, 5}));
    EXPECT_EQ(seen.last(), (CompareProgress{CompareProgress::Phase::finishing, 5, 5}));
    // However rclone's own figures move during the run, a progress bar must never pass its end.
    for (const CompareProgress& p : seen)
        EXPECT_LE(p.done, p.total);
    EXPECT_TRUE(compareFiles().isEmpty());
}

TEST_P(FolderCompareRun, AMissingFileOrOtherContentIsNotSafeEvenWithSizeOnly)
{
    fill(local());
    fill(copy());
    QFile::remove(copy() + u"/b/c.txt"_s);
    write(copy() + u"/h.txt"_s, "HOTEL\n"); // same size, other content
    EXPECT_NE(md5(local()), md5(u"local:"_s + copy()));
    // If they took effect, the size flags would make h.txt match, since both versions have 6
    // bytes, and a second --combined would send the answers to another file. The verdict has to be
    // the same with every set.
    for (const QStringList& flags :
         {QStringList{}, QStringList{u"--size-only"_s}, QStringList{u"--size-only=true"_s},
          QStringList{u"--combined"_s, u"/tmp/elsewhere.txt"_s, u"--one-way"_s}}) {
        SCOPED_TRACE(flags.join(u' ').toStdString());
        const CompareResult r = compare(local(), RemoteLocation(u"local"_s, copy()), flags);
        EXPECT_EQ(r.verdict().kind, Kind::notSafe);
        EXPECT_EQ(
            r.verdict().summary,
            u"1 file is not on the remote, 1 file is different on the remote. Do not delete the folder yet."_s);
        EXPECT_EQ(r.verdict().details, QStringList{u"3 other files match."_s});
        // This is the answer that a comparison by size alone would turn into a match.
        EXPECT_EQ(r.checks().value(u"h.txt"_s), FileCheck::differs);
    }
    // The user's own --combined was dropped, not run beside the one the comparison needs.
    EXPECT_FALSE(QFile::exists(u"/tmp/elsewhere.txt"_s));
}

// rclone takes a flag from an RCLONE_<FLAG> variable too: nothing in Ferrow's own environment changes
// what a comparison proves or which files it looks at.
TEST_P(FolderCompareRun, TheEnvironmentNeitherFakesAProofNorHidesAFile)
{
    fill(local());
    fill(copy());
    QFile::remove(copy() + u"/b/c.txt"_s);
    write(copy() + u"/h.txt"_s, "HOTEL\n"); // same size, other content
    // If rclone obeyed them, RCLONE_SIZE_ONLY would make h.txt match, RCLONE_EXCLUDE would hide
    // it, a depth of 1 would hide the missing b/c.txt, and the empty list from /dev/null would
    // leave nothing to compare.
    const struct {
        const char* name;
        QByteArray value;
    } rows[] = {
        {"RCLONE_SIZE_ONLY", "true"}, {"RCLONE_MAX_SIZE", "3"},    {"RCLONE_EXCLUDE", "h.txt"},
        {"RCLONE_MAX_DEPTH", "1"},    {"RCLONE_CHECKFILE", "md5"}, {"RCLONE_FILES_FROM", "/dev/null"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The variable is declared inside the loop so that its scope ends with the row and the
        // next row starts without it.
        const FerrowTest::ScopedVariable variable(row.name, row.value);
        const CompareResult r = compare(local(), RemoteLocation(u"local"_s, copy()));
        // The five files always split into 3 matching, 1 differing and 1 missing. A hidden file
        // would lower the sum, and a faked match would move h.txt into the first count.
        EXPECT_EQ(r.counts(), (CompareCounts{3, 1, 1, 0, 0}));
        EXPECT_EQ(r.checks().value(u"h.txt"_s), FileCheck::differs);
        EXPECT_EQ(r.verdict().kind, Kind::notSafe);
    }
}

// The remote folder is this folder reached another way: every file matches itself. rclone's own
// answer for what a local backend reaches tells it for local remotes and aliases, and a marker file
// put in the folder tells it for every remote; the marker is gone again after each look.
TEST_P(FolderCompareRun, AFolderComparedWithItselfIsNeverSafe)
{
    const QString data = config.dataFolder();
    fill(local());
    fill(data); // so that the folder holding it matches file for file too
    // "mine" points straight at the folder. "upper" points at "up", which points at the data
    // folder through the local remote, so upper:mine needs two aliases followed before the real
    // path shows.
    config.addRemote(u"mine"_s, u"alias"_s, {{u"remote"_s, local()}});
    config.addRemote(u"up"_s, u"alias"_s, {{u"remote"_s, u"local:"_s + data}});
    config.addRemote(u"upper"_s, u"alias"_s, {{u"remote"_s, u"up:"_s}});
    // The link leads from inside the data folder back to it, so link/mine reaches the compared
    // folder by a path that looks different as text.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(data).constData(), QFile::encodeName(data + u"/link"_s).constData()), 0);
    // One server has the folder itself as its root and the other has its parent. Neither remote's
    // configuration has to name the path as a local one would, so the marker is what gives these
    // away.
    FerrowTest::ServedSftp served(config, local(), program(), u"nas"_s);
    ASSERT_TRUE(served.serving()) << served.failure().toStdString();
    FerrowTest::ServedSftp parent(config, data, program(), u"home"_s);
    ASSERT_TRUE(parent.serving()) << parent.failure().toStdString();
    // This scan is compared with a fresh one after every row, to show that placing and removing
    // the marker leaves the folder as it was.
    const LocalScan before = LocalScan::of(local());

    const QString same = u"The remote folder is this folder."_s;
    // The last row differs from the rest: the remote is the parent, whose own copies at the top
    // make all five files match although deleting the folder would not remove them there. It still
    // must not count as safe.
    const struct {
        const char* way;
        RemoteLocation remote;
        QString summary;
    } rows[] = {
        {"a local remote on its path", RemoteLocation(u"local"_s, local()), same},
        {"an alias of its path", RemoteLocation(u"mine"_s, QString()), same},
        {"an alias of an alias of the local remote", RemoteLocation(u"upper"_s, u"mine"_s), same},
        {"a link to a parent", RemoteLocation(u"local"_s, data + u"/link/mine"_s), same},
        {"a server serving it", RemoteLocation(u"nas"_s, QString()), same},
        {"a server serving its parent", RemoteLocation(u"home"_s, u"mine"_s), same},
        {"a local remote on its parent", RemoteLocation(u"local"_s, data),
         u"The remote folder holds this folder."_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.way);
        const CompareResult r = compare(local(), row.remote);
        // All five files match in every row, so the match count alone would lead to a safe
        // verdict. Only the look for the same folder prevents it.
        EXPECT_EQ(r.counts().matched, 5);
        EXPECT_EQ(r.verdict().kind, Kind::notProven);
        EXPECT_EQ(r.verdict().headline, u"Cannot confirm"_s);
        EXPECT_EQ(r.verdict().summary, row.summary);
        // The marker comes and goes in the folder while the comparison runs, and this must not be
        // taken for a change to the user's files.
        EXPECT_FALSE(r.changedMeanwhile());
        EXPECT_TRUE(markers(local()).isEmpty());
        EXPECT_TRUE(LocalScan::of(local()) == before);
    }
    // A copy elsewhere is still safe.
    fill(copy());
    // The check must not be too eager either: a separate copy on the same disk, reached through
    // the same local remote, is still accepted.
    EXPECT_EQ(compare(local(), RemoteLocation(u"local"_s, copy())).verdict().kind, Kind::safe);
    EXPECT_TRUE(markers(local()).isEmpty());
}

// A marker that a look cut off by a kill left is taken away by the next comparison of the folder,
// and nothing else is: not a file of the user's that only begins like one, nor one that is not empty.
TEST_P(FolderCompareRun, AMarkerLeftByAKillIsTakenAwayByTheNextComparison)
{
    fill(local());
    // A name with the marker's beginning, a UUID and .tmp, on an empty file at the top of the
    // folder, is what the next comparison recognises as its own leftover.
    const QString left =
        QLatin1String(SameFolder::markerStart) + u"0f8c3c8e-3b6e-4f7a-9d41-5a2c7e9b1d20.tmp"_s;
    write(local() + u'/' + left, QByteArray());
    // The first name begins like a marker but has no UUID, and the second has the full form but
    // the file has content. Each breaks one condition, so both must stay.
    const QStringList users{QLatin1String(SameFolder::markerStart) + u"notes.tmp"_s,
                            QLatin1String(SameFolder::markerStart) +
                                u"1f8c3c8e-3b6e-4f7a-9d41-5a2c7e9b1d20.tmp"_s};
    for (const QString& name : users)
        write(local() + u'/' + name, "mine");
    write(local() + u"/b/"_s + left, QByteArray());
    fill(copy());
    // The files that stay behind are copied too. Otherwise they would be missing on the remote and
    // the verdict could not be safe.
    for (const QString& name : users)
        write(copy() + u'/' + name, "mine");
    write(copy() + u"/b/"_s + left, QByteArray());

    const CompareResult r = compare(local(), RemoteLocation(u"local"_s, copy()));
    EXPECT_EQ(r.verdict().kind, Kind::safe) << r.verdict().summary.toStdString();
    // The five usual files, the two of the user's and the one in folder b make 8. The leftover at
    // the top is gone before it could be counted as missing.
    EXPECT_EQ(r.counts().matched, 8);
    EXPECT_FALSE(QFileInfo::exists(local() + u'/' + left));
    for (const QString& name : users)
        EXPECT_TRUE(QFileInfo::exists(local() + u'/' + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(local() + u"/b/"_s + left)); // only the folder's own top is ever swept
}

// A cancel that comes while rclone is asked about the marker, beside the first scan, still takes the
// marker away before the comparison ends, and no check is started.
TEST_P(FolderCompareRun, ACancelDuringTheLookLeavesNoMarker)
{
    fill(local());
    fill(copy());
    // The server holds the copy rather than the folder itself, so the marker is placed and asked
    // about, but an answer would not find it there.
    FerrowTest::ServedSftp sftp(config, copy(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    // The server stalls every new connection: the look cannot end by itself.
    ASSERT_EQ(::kill(static_cast<pid_t>(sftp.pid()), SIGSTOP), 0);
    CancelToken token;
    QTimer watch;
    bool sawMarker = false;
    // The timer looks every 5 ms for the marker on disk and cancels as soon as it is there. This
    // times the cancel by what the comparison has done instead of by a guessed delay, and stopping
    // the timer makes it cancel once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!markers(local()).isEmpty()) {
            sawMarker = true;
            watch.stop();
            token.cancel();
        }
    });
    watch.start(5);
    bool checked = false;
    // The scan runs beside the look, so reports of the counting phase are expected. Any later
    // phase means that the comparison went on past the look.
    auto progress = [&](const CompareProgress& p) {
        if (p.phase != CompareProgress::Phase::counting)
            checked = true;
    };
    try {
        runTask(FolderCompare::compare(service(), local(), RemoteLocation(sftp.remote(), QString()), progress,
                                       token),
                std::chrono::seconds(60));
        // ADD_FAILURE records the failure without returning, so the stopped server is still
        // continued further down.
        ADD_FAILURE() << "a cancelled comparison ended with a result";
    } catch (const RcloneError& e) {
        EXPECT_EQ(e.word(), u"cancelled"_s);
    }
    // This is checked while the server is still stopped, so the marker must have been removed
    // without waiting for an answer.
    EXPECT_TRUE(markers(local()).isEmpty());
    ::kill(static_cast<pid_t>(sftp.pid()), SIGCONT);
    // Without this the test could pass for the wrong reason, with the marker never placed at all.
    EXPECT_TRUE(sawMarker);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(compareFiles().isEmpty());
}

TEST_P(FolderCompareRun, ItemsThatCannotBeComparedGiveTheirCaveats)
{
    fill(local());
    fill(copy());
    write(local() + u"/.DS_Store"_s, "junk");
    // The odd capitals check that system files are recognised without regard to case. Neither this
    // file nor .DS_Store exists in the copy, so either would count as missing if it were compared.
    write(local() + u"/b/Thumbs.DB"_s, "junk");
    QDir().mkpath(local() + u"/empty"_s);
    // The link points to a.txt inside the folder. It still counts as something that would be lost,
    // whatever its target.
    ASSERT_EQ(::symlink("a.txt", qPrintable(local() + u"/link"_s)), 0);
    const CompareResult r = compare(local(), RemoteLocation(u"local"_s, copy()));
    EXPECT_EQ(r.verdict().kind, Kind::notProven);
    EXPECT_EQ(r.verdict().summary,
              u"1 link in the folder cannot be copied to a remote, so it would be lost."_s);
    // The link alone lowers the verdict and takes the summary. The system files and the empty
    // folder are only mentioned after it.
    EXPECT_EQ(r.verdict().details,
              (QStringList{
                  u"2 system files (such as .DS_Store) were left out."_s,
                  u"1 empty folder is not on the remote. Folders with nothing in them are not compared."_s}));
    EXPECT_EQ(r.counts().matched, 5);
}

TEST_P(FolderCompareRun, AMissingRemoteFolderMissesEveryFile)
{
    fill(local());
    // copy() was never filled. A remote folder that is not there has to give the answer "missing"
    // for each file, not an error that ends the comparison without a verdict.
    const CompareResult r = compare(local(), RemoteLocation(u"local"_s, copy()));
    EXPECT_EQ(r.counts(), (CompareCounts{0, 0, 5, 0, 0}));
    EXPECT_EQ(r.verdict().summary, u"5 files are not on the remote. Do not delete the folder yet."_s);
}

TEST_P(FolderCompareRun, AFileRewrittenMeanwhileIsSeen)
{
    fill(local());
    fill(copy());
    bool rewritten = false;
    const CompareResult r =
        compare(local(), RemoteLocation(u"local"_s, copy()), {}, [&](const CompareProgress& p) {
            // The comparing phase is reported after the first scan and before rclone's check, so
            // the rewrite falls between the two. The flag keeps later reports of the same phase
            // from writing again.
            if (p.phase == CompareProgress::Phase::comparing && !rewritten) {
                rewritten = true;
                // The new text has 15 bytes instead of 6, so the change shows in the size and does
                // not hang on how finely the file system keeps times.
                write(local() + u"/a.txt"_s, "alpha, changed\n");
            }
        });
    EXPECT_TRUE(r.changedMeanwhile());
    // A file that differs outranks the change during the run, which by itself would only make the
    // verdict not proven.
    EXPECT_EQ(r.verdict().kind, Kind::notSafe); // rclone saw the new size
    // The second comparison starts from a fresh scan. The file still differs from the copy, but
    // nothing changed while this one ran.
    const CompareResult again = compare(local(), RemoteLocation(u"local"_s, copy()));
    EXPECT_FALSE(again.changedMeanwhile());
}

TEST_P(FolderCompareRun, OverSftp)
{
    fill(local());
    fill(copy());
    FerrowTest::ServedSftp sftp(config, copy(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();

    // The server's root is the copy itself, so the path on the remote is empty.
    const CompareResult hashed = compare(local(), RemoteLocation(sftp.remote(), QString()));
    EXPECT_EQ(md5(local()), md5(sftp.remote() + u":"_s));
    EXPECT_EQ(hashed.verdict().kind, Kind::safe) << hashed.verdict().summary.toStdString();
    EXPECT_EQ(hashed.hash(), u"md5"_s);

    // The option added to the remote's name turns off hashes for this one comparison without
    // touching the configuration. The files and the server stay the same, so only the lack of a
    // checksum turns safe into not proven.
    const CompareResult sizes =
        compare(local(), RemoteLocation(sftp.remote() + u",disable_hashcheck=true"_s, QString()));
    EXPECT_EQ(sizes.verdict().kind, Kind::notProven);
    EXPECT_EQ(sizes.verdict().summary,
              u"This remote keeps no checksum, so only the sizes of the files were compared. "
              u"Sizes can match when the contents do not."_s);
    EXPECT_EQ(sizes.counts().matched, 5);
}

TEST_P(FolderCompareRun, AServerThatIsGoneGivesRclonesSentence)
{
    fill(local());
    QString remote;
    {
        // The server lives only inside this block. Its remote's name is kept, so the comparison
        // afterwards goes to a place where nobody answers any more.
        FerrowTest::ServedSftp sftp(config, copy(), program());
        ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
        remote = sftp.remote();
    }
    try {
        // A short connection timeout and a single low-level try keep rclone from retrying for long
        // before it reports the failure.
        compare(local(), RemoteLocation(remote, QString()),
                {u"--contimeout=2s"_s, u"--low-level-retries=1"_s});
        FAIL() << "a comparison with nobody serving ended with a result";
    } catch (const RcloneError& e) {
        EXPECT_FALSE(e.errorDescription().isEmpty());
        // A lost server must not look like a cancel, since the user did not ask for one and needs
        // the sentence that says what went wrong.
        EXPECT_NE(e.word(), u"cancelled"_s);
    }
    // The file for rclone's answers has to be removed on the way out of a failure as well.
    EXPECT_TRUE(compareFiles().isEmpty());
}

TEST_P(FolderCompareRun, ACancelStopsRcloneAndLeavesNoFile)
{
    fill(local());
    FerrowTest::ServedSftp sftp(config, copy(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    CancelToken token;
    bool started = false;
    auto progress = [&](const CompareProgress& p) {
        // The look is over and rclone's check is about to start: the server stalls it.
        if (p.phase == CompareProgress::Phase::comparing && !started) {
            started = true;
            // A stopped process keeps its port open but answers nothing, so rclone waits and the
            // check cannot finish before the cancel comes.
            ASSERT_EQ(::kill(static_cast<pid_t>(sftp.pid()), SIGSTOP), 0);
            // Half a second lets rclone start and reach the stalled server, so the cancel has a
            // running process to stop. The timer holds its own copy of the token, which cancels
            // the same comparison.
            QTimer::singleShot(500, [token] { token.cancel(); });
        }
    };
    try {
        // The limit is well below the time a stalled connection might take, so a cancel that only
        // waits for rclone would fail here.
        runTask(FolderCompare::compare(service(), local(), RemoteLocation(sftp.remote(), QString()), progress,
                                       token),
                std::chrono::seconds(30));
        FAIL() << "a cancelled comparison ended with a result";
    } catch (const RcloneError& e) {
        EXPECT_EQ(e.word(), u"cancelled"_s);
    }
    ::kill(static_cast<pid_t>(sftp.pid()), SIGCONT);
    EXPECT_TRUE(compareFiles().isEmpty());
}

TEST(FolderCompareArguments, ListInOrder)
{
    RcloneSettings settings;
    settings.executable = u"/usr/bin/rclone"_s;
    // Zero transfers is raised to 1 in the expected list.
    settings.transfers = 0;
    settings.speedFlags = {u"--checkers"_s, u"8"_s};
    // --size-only would weaken the proof, and --match and --differ would write further files. They
    // are removed in both spellings, "--match m.txt" along with its value and "--differ=d.txt" as
    // one word, while the harmless -v stays.
    settings.extraFlags = {u"--size-only"_s, u"--match"_s, u"m.txt"_s, u"--differ=d.txt"_s, u"-v"_s};
    // A comparison uploads nothing, so these flags must not appear in the list at all.
    settings.uploadFlags = {u"--never"_s};
    // The order is part of what is checked: the source, the remote and the flags the proof rests
    // on come first, then logging and speed, and the user's own flags last. The filter is a
    // regular expression in rclone's double braces, with (?i) so that system files are left out in
    // any case.
    EXPECT_EQ(
        FolderCompare::arguments(RcloneService(settings), u"/home/u/F"_s, RemoteLocation(u"r"_s, u"F"_s),
                                 u"/run/c.txt"_s),
        (QStringList{u"check"_s,
                     u"/home/u/F"_s,
                     u"r:F"_s,
                     u"--one-way"_s,
                     u"--combined"_s,
                     u"/run/c.txt"_s,
                     u"--filter"_s,
                     u"- {{(?i)(\\.dropbox|\\.dropbox\\.attr|\\.ds_store|desktop\\.ini|thumbs\\.db)}}"_s,
                     u"--ask-password=false"_s,
                     u"--use-json-log"_s,
                     u"--stats"_s,
                     u"500ms"_s,
                     u"--stats-log-level"_s,
                     u"NOTICE"_s,
                     u"--log-level"_s,
                     u"INFO"_s,
                     u"--transfers"_s,
                     u"1"_s,
                     u"--checkers"_s,
                     u"8"_s,
                     u"-v"_s}));
    settings.configPath = u"/c/rclone.conf"_s;
    settings.transfers = 8;
    const QStringList withConfig =
        FolderCompare::arguments(RcloneService(settings), u"-odd"_s, RemoteLocation(u"r"_s, u""_s), u"c"_s);
    // The configuration goes in right after --use-json-log and only when a path is set. It moves
    // everything behind it by two places, so the number of transfers is found at 19 instead of 17.
    EXPECT_EQ(withConfig.mid(8, 4), (QStringList{u"--ask-password=false"_s, u"--use-json-log"_s,
                                                 u"--config"_s, u"/c/rclone.conf"_s}));
    // A folder whose name begins with a dash gets "./" before it, or rclone would read it as a
    // flag.
    EXPECT_EQ(withConfig.at(1), u"./-odd"_s);
    EXPECT_EQ(withConfig.at(19), u"8"_s);
}

// Tests written with TEST_P run only once they are given parameters. This line gives them both
// rclone programs, so every comparison above has to hold with each.
FERROW_ON_BOTH_RCLONES(FolderCompareRun);

} // namespace
