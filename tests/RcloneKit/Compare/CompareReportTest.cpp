// The comparison report: its text held against golden files, its name, and where it is written.

#include "RcloneKit/Compare/CompareReport.h"
#include "RcloneKit/Util/FreeName.h"
#include "support/Fixtures.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A fixed offset of 7200 seconds east of UTC has no summer time and does not depend on the
// machine, so the clock times in the reports are the same wherever the tests run.
const QTimeZone zone(2 * 3600);

QDateTime at(const char* text)
{
    // The texts carry no offset, so they are first read as local time. Setting the zone afterwards
    // keeps the clock digits and only changes what they are relative to: 14:00 stays 14:00.
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    moment.setTimeZone(zone);
    return moment;
}

CompareResult resultOf(const LocalScan& scan, const QHash<QString, FileCheck>& checks,
                       std::optional<QString> hash = u"md5"_s)
{
    // The fixed arguments stand for an undisturbed comparison: no file compared by size only, no
    // errors and no change during the run. What a report shows then comes from the scan, the
    // answers and the hash alone.
    return CompareResult(u"/home/u/Shoot"_s, u"cloud:Backup/Shoot"_s, scan, checks, std::move(hash), 0, {},
                         false);
}

// Three files in two folders, all on the remote, with a system file left out and an empty folder.
CompareResult safeResult()
{
    LocalScan scan;
    scan.files = {{u"a.txt"_s, 1, 0}, {u"clips/b.mov"_s, 1'500'000, 0}, {u"clips/c.mov"_s, 2'000, 0}};
    scan.ignored = {u".DS_Store"_s};
    scan.emptyFolders = 1;
    QHash<QString, FileCheck> checks;
    for (const LocalFile& f : scan.files)
        checks.insert(f.name, FileCheck::match);
    // Every scanned file has a match, and the system file and empty folder are only notes, so the
    // verdict stays safe while the report still has notes to print.
    return resultOf(scan, checks);
}

// 120 files to look at: differing, missing, unreadable ones and some rclone never answered for.
CompareResult manyProblems()
{
    LocalScan scan;
    QHash<QString, FileCheck> checks;
    // The ranges give 10 matching, 50 differing, 40 missing, 25 unreadable and 5 unanswered files.
    // All but the first 10 need a look, which makes 120.
    for (int i = 0; i < 130; ++i) {
        // Padding the number to three digits (f007.bin) makes the order by name the same as the
        // order by number.
        const QString name = u"f%1.bin"_s.arg(i, 3, 10, QChar(u'0'));
        scan.files.append({name, 10, 0});
        if (i < 10)
            checks.insert(name, FileCheck::match);
        else if (i < 60)
            checks.insert(name, FileCheck::differs);
        else if (i < 100)
            checks.insert(name, FileCheck::missing);
        else if (i < 125)
            checks.insert(name, FileCheck::unreadable);
        // the last five get no answer: "left out"
    }
    return resultOf(scan, checks);
}

QString golden(const char* name)
{
    return FerrowTest::Fixtures::text(u"compare-report/"_s + QString::fromLatin1(name));
}

int modeOf(const QString& path)
{
    struct stat info {};
    // The mask drops the file type bits, which would otherwise keep a plain file from ever
    // equalling 0600. A failed stat gives -1, which no set of permission bits can equal.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 0777)
                                                                   : -1;
}

QStringList linesOf(const QString& text)
{
    // Empty parts are kept, so blank lines count and the tests can address a line by its fixed
    // distance from a title.
    return text.split(u'\n');
}

// Whole texts are compared, so any change of wording, spacing or order in the report needs its
// golden file changed with it. The three cases are a safe result, a long list of problems and an
// empty folder.
TEST(CompareReport, TextsAgainstGoldenFiles)
{
    EXPECT_EQ(
        CompareReport::text(safeResult(), at("2026-10-07T13:00:00.000"), at("2026-10-07T14:02:05.500"), zone),
        golden("safe.txt"));
    EXPECT_EQ(CompareReport::text(manyProblems(), at("2026-10-07T14:00:00.000"),
                                  at("2026-10-07T14:00:59.400"), zone),
              golden("problems.txt"));
    EXPECT_EQ(CompareReport::text(resultOf(LocalScan(), {}), at("2026-10-07T14:00:00.000"),
                                  at("2026-10-07T14:00:01.000"), zone),
              golden("empty.txt"));
}

TEST(CompareReport, TotalTimeRoundsHalvesUpAndNeverGoesBelowZero)
{
    // The rows cover a half second rounded up (3725.5 s becomes 3726 s, or 1:02:06), a fraction
    // rounded down, and an end 60 s before the start, which shows as zero.
    const struct {
        const char* finished;
        QString shown;
    } rows[] = {
        {"2026-10-07T15:02:05.500", u"1:02:06"_s}, // 3725.5 s
        {"2026-10-07T14:00:59.400", u"0:00:59"_s},
        {"2026-10-07T13:59:00.000", u"0:00:00"_s}, // the clock was set back
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.finished);
        const QStringList lines =
            linesOf(CompareReport::text(safeResult(), at("2026-10-07T14:00:00.000"), at(r.finished), zone));
        // The total time stands on the seventh line, blank lines included, so a line added to the
        // head of the report moves it and fails here.
        EXPECT_EQ(lines.at(6), u"Total time   "_s + r.shown);
    }
}

TEST(CompareReport, ProblemMarksArePaddedOverEveryFileToLookAt)
{
    // Only DIFFERS and MISSING among the 120: padded to 7, the width of both.
    LocalScan scan;
    QHash<QString, FileCheck> checks;
    for (int i = 0; i < 120; ++i) {
        const QString name = u"p%1"_s.arg(i, 3, 10, QChar(u'0'));
        scan.files.append({name, 1, 0});
        // The first 119 files differ and only p119 is missing. The list shows fifty files, so p119
        // itself is never printed, yet its mark still counts for the width.
        checks.insert(name, i < 119 ? FileCheck::differs : FileCheck::missing);
    }
    QStringList lines = linesOf(CompareReport::text(resultOf(scan, checks), at("2026-10-07T14:00:00.000"),
                                                    at("2026-10-07T14:00:01.000"), zone));
    const qsizetype title = lines.indexOf(u"Files to look at"_s);
    // indexOf gives -1 when the title is absent. Stopping here keeps the offsets below from
    // pointing at unrelated lines.
    ASSERT_GT(title, 0);
    EXPECT_EQ(lines.at(title + 1), u"  DIFFERS  p000"_s);
    // The fifty files fill title + 1 to title + 50, so the closing line comes at title + 51 and
    // counts 120 - 50 = 70.
    EXPECT_EQ(lines.at(title + 51), u"  and 70 more, marked in the list of files"_s);
    EXPECT_EQ(lines.at(title + 52), QString());

    // One NOT READ past the first fifty still widens every mark to 8.
    checks[u"p119"_s] = FileCheck::unreadable;
    lines = linesOf(CompareReport::text(resultOf(scan, checks), at("2026-10-07T14:00:00.000"),
                                        at("2026-10-07T14:00:01.000"), zone));
    // DIFFERS has 7 letters and is padded to the 8 of NOT READ. The two spaces between columns
    // follow, so three stand before the name.
    EXPECT_EQ(lines.at(title + 1), u"  DIFFERS   p000"_s);
}

TEST(CompareReport, FiftyOneLinksEndInOneMore)
{
    CompareResult base = safeResult();
    // The links are added to a copy of the safe scan and the same answers are used again, so the
    // links are the only difference from the safe result.
    LocalScan scan = base.scan();
    for (int i = 0; i < 51; ++i)
        scan.links.append(u"link%1"_s.arg(i, 2, 10, QChar(u'0')));
    const CompareResult r = resultOf(scan, base.checks());
    const QStringList lines =
        linesOf(CompareReport::text(r, at("2026-10-07T14:00:00.000"), at("2026-10-07T14:00:01.000"), zone));
    const qsizetype title = lines.indexOf(u"Links (not on the remote)"_s);
    ASSERT_GT(title, 0);
    EXPECT_EQ(lines.at(title + 1), u"  link00"_s);
    EXPECT_EQ(lines.at(title + 50), u"  link49"_s);
    // Fifty links are listed and 51 - 50 = 1 is left over. This list ends in its own wording,
    // without the pointer to the list of files.
    EXPECT_EQ(lines.at(title + 51), u"  and 1 more"_s);
    EXPECT_EQ(lines.at(title + 52), QString());
    // One blank line separates the links from the next section, whose title must follow at once.
    EXPECT_EQ(lines.at(title + 53), u"Files"_s);
}

TEST(CompareReport, TheNameHasNoColonAndASecondReportOfTheMinuteTakesAFreeName)
{
    // The hour and minute are run together and the seconds dropped, so two reports finished at
    // 23:59:10 and 23:59:50 want the same name.
    EXPECT_EQ(CompareReport::fileName(at("2026-10-07T23:59:30.000"), zone),
              u"!COMPARISON REPORT 2026-10-07 2359.txt"_s);

    QTemporaryDir data;
    // Neither folder of this path exists yet, so save has to create both before it can write.
    const QString reports = data.filePath(u"Ferrow/Reports"_s);
    const CompareResult r = safeResult();
    // The start lies in minute 2358 and the end in 2359. The expected name shows that the end
    // decides.
    const auto first =
        CompareReport::save(reports, r, at("2026-10-07T23:58:00.000"), at("2026-10-07T23:59:10.000"), zone);
    const auto second =
        CompareReport::save(reports, r, at("2026-10-07T23:58:00.000"), at("2026-10-07T23:59:50.000"), zone);
    // Both results are dereferenced below, so the test must stop here if either is empty.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(*first).fileName(), u"!COMPARISON REPORT 2026-10-07 2359.txt"_s);
    EXPECT_EQ(QFileInfo(*second).fileName(), u"!COMPARISON REPORT 2026-10-07 2359 2.txt"_s);
    QFile written(*first);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              CompareReport::text(r, at("2026-10-07T23:58:00.000"), at("2026-10-07T23:59:10.000"), zone));
    // The report lists the user's file names, and so both the file and the folder made for it are
    // open to the owner alone.
    EXPECT_EQ(modeOf(*first), 0600);
    EXPECT_EQ(modeOf(reports), 0700);

    // Four at once still take four names.
    std::optional<QString> paths[4];
    // Each worker writes only its own element of paths, so no lock is needed. Looking for a free
    // name and creating the file must hold together as one step, or two workers could settle on
    // the same name.
    std::thread workers[4];
    for (int i = 0; i < 4; ++i)
        workers[i] = std::thread([&, i] {
            paths[i] = CompareReport::save(reports, r, at("2026-10-07T23:58:00.000"),
                                           at("2026-10-07T23:59:00.000"), zone);
        });
    // The paths may be read only after every worker has been joined.
    for (std::thread& t : workers)
        t.join();
    QSet<QString> names;
    for (const auto& p : paths) {
        ASSERT_TRUE(p);
        names.insert(*p);
    }
    EXPECT_EQ(names.size(), 4);
    // The two reports saved one after the other and the four saved at once make 6 files, so none
    // was overwritten.
    EXPECT_EQ(QDir(reports).entryList(QDir::Files).size(), 6);
}

TEST(CompareReport, NoReportWhereAPlainFileStandsForTheFolder)
{
    QTemporaryDir data;
    QFile blocker(data.filePath(u"Reports"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder cannot be made where a plain file has its name. Save reports that by returning no
    // path instead of throwing.
    EXPECT_EQ(CompareReport::save(data.filePath(u"Reports"_s), safeResult(), at("2026-10-07T14:00:00.000"),
                                  at("2026-10-07T14:00:01.000"), zone),
              std::nullopt);
}

TEST(FreeName, CountsFromTwoAndStopsAt999)
{
    QTemporaryDir dir;
    // ASSERT_TRUE returns from the enclosing function, so the lambda must return void, and a
    // failure leaves only the lambda, not the test.
    const auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(freeName(dir.path(), u"r.txt"_s), u"r.txt"_s);
    touch(u"r.txt"_s);
    // An ordinary existence check follows the link, finds no target and would call the name free.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir.filePath(u"r 2.txt"_s)).constData()), 0);
    EXPECT_EQ(freeName(dir.path(), u"r.txt"_s), u"r 3.txt"_s); // a dangling link is taken too
    // With r.txt and the link standing for 2, this loop takes every remaining name up to the
    // limit.
    for (int n = 3; n <= 999; ++n)
        touch(u"r %1.txt"_s.arg(n));
    // When all names are taken, the last one tried comes back although it exists. A caller must
    // therefore not treat the returned name as proof that nothing is there.
    EXPECT_EQ(freeName(dir.path(), u"r.txt"_s), u"r 999.txt"_s);
}

TEST(FreeName, ANameBeginningWithAColonIsAFileOfTheFolder)
{
    // Qt reads a path that begins with ":" as one of its resources, never as a file of the folder.
    QTemporaryDir dir;
    const auto touch = [&](const QString& name) {
        // The path is joined by hand because QDir::filePath takes a name beginning with a colon as
        // absolute and would drop the folder.
        QFile f(dir.path() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(u":x"_s);
    touch(u":r.txt"_s);
    touch(u":r 2.txt"_s);
    struct Row {
        QString folder;
        QString name;
        QString expected;
    };
    // The number goes before the extension if there is one and at the end otherwise. The other
    // rows check a folder written with a trailing slash and a free name, which comes back
    // unchanged.
    const QList<Row> rows{
        {dir.path(), u":x"_s, u":x 2"_s},
        {dir.path(), u":r.txt"_s, u":r 3.txt"_s},
        {dir.path() + u'/', u":x"_s, u":x 2"_s},
        {dir.path(), u":free"_s, u":free"_s},
    };
    for (const Row& row : rows)
        EXPECT_EQ(freeName(row.folder, row.name), row.expected) << row.name.toStdString();
}

} // namespace
