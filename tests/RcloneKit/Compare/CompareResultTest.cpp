// The verdict of a folder comparison from its scan and rclone's answers.

#include "RcloneKit/Compare/CompareResult.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = CompareVerdict::Kind;

namespace {

// Names run f0, f1 and so on, each file with size 10, so tests can override the answer for one
// file by its name.
LocalScan scanOf(int files, const QString& stem = u"f"_s)
{
    LocalScan scan;
    for (int i = 0; i < files; ++i)
        scan.files.append({stem + QString::number(i), 10, 0});
    return scan;
}

// Every scanned file gets the same answer. A test that wants an exception changes single entries
// afterwards or passes the answers of a smaller scan.
QHash<QString, FileCheck> answers(const LocalScan& scan, FileCheck check = FileCheck::match)
{
    QHash<QString, FileCheck> out;
    for (const LocalFile& file : scan.files)
        out.insert(file.name, check);
    return out;
}

// The rows fill this by position, so the order of the fields matters. The defaults describe an MD5
// comparison without errors or changes, so three values are enough for an undisturbed case.
struct Case {
    const char* name;
    LocalScan scan;
    QHash<QString, FileCheck> checks;
    std::optional<QString> hash = u"md5"_s;
    int sizeOnly = 0;
    QStringList errors;
    bool changed = false;
};

CompareResult result(const Case& c)
{
    return CompareResult(u"/home/u/F"_s, u"r:F"_s, c.scan, c.checks, c.hash, c.sizeOnly, c.errors, c.changed);
}

TEST(CompareResult, Verdicts)
{
    struct Row {
        Case input;
        Kind kind;
        QString headline;
        QString summary;
        QStringList details;
    };
    LocalScan twelve = scanOf(12);
    LocalScan withNotes = scanOf(12);
    withNotes.ignored = {u".DS_Store"_s, u"a/Thumbs.db"_s};
    withNotes.emptyFolders = 1;
    LocalScan forty = scanOf(40);
    // Two missing and one differing file out of 40 leave the 37 that the details line counts.
    QHash<QString, FileCheck> fortyAnswers = answers(forty);
    fortyAnswers[u"f1"_s] = FileCheck::missing;
    fortyAnswers[u"f2"_s] = FileCheck::missing;
    fortyAnswers[u"f3"_s] = FileCheck::differs;
    LocalScan link = scanOf(3);
    // The link is in the scan but gets no answer, and it must not be counted as a missing file.
    link.links = {u"l"_s};
    LocalScan unread = scanOf(1);
    // These are folders that could not be opened, unlike a file that rclone could not read, which
    // is an answer in the checks and makes the verdict not safe.
    unread.unreadable = {u"a"_s, u"b"_s};
    // The row that uses this scan passes the answers of scanOf(2), so the file with the line break
    // has no answer.
    LocalScan broken = scanOf(2);
    broken.files.append({u"line\nbreak"_s, 1, 0});
    // U+FFFD is what undecodable bytes in a name turn into. The file does get a match in the
    // answers below, and it must still count as not compared, since that name no longer identifies
    // one file.
    LocalScan badName = scanOf(1);
    badName.files.append({u"bad\uFFFD"_s, 1, 0});
    QHash<QString, FileCheck> badAnswers = answers(badName);

    // A missing, differing or unreadable file makes the verdict not safe. Anything else that
    // leaves doubt gives not proven: the first such reason becomes the summary and the others go
    // to the details, with a change during the run ahead of a link. System files and empty folders
    // are only notes and leave a safe verdict safe. Of four rclone errors three are shown, and "A"
    // gains a full stop while "B." does not get a second one.
    const QList<Row> rows{
        {{"all match", twelve, answers(twelve)},
         Kind::safe,
         u"Safe to delete"_s,
         u"All 12 files are on the remote with the same MD5 checksum."_s,
         {}},
        {{"one file", scanOf(1), answers(scanOf(1))},
         Kind::safe,
         u"Safe to delete"_s,
         u"The file is on the remote with the same MD5 checksum."_s,
         {}},
        {{"notes", withNotes, answers(withNotes)},
         Kind::safe,
         u"Safe to delete"_s,
         u"All 12 files are on the remote with the same MD5 checksum."_s,
         {u"2 system files (such as .DS_Store) were left out."_s,
          u"1 empty folder is not on the remote. Folders with nothing in them are not compared."_s}},
        {{"empty", {}, {}},
         Kind::nothing,
         u"Nothing to compare"_s,
         u"The folder on this computer has no files in it."_s,
         {}},
        {{"missing and differing", forty, fortyAnswers},
         Kind::notSafe,
         u"Not safe to delete"_s,
         u"2 files are not on the remote, 1 file is different on the remote. Do not delete the folder yet."_s,
         {u"37 other files match."_s}},
        {{"one unreadable", scanOf(2), {{u"f0"_s, FileCheck::unreadable}, {u"f1"_s, FileCheck::match}}},
         Kind::notSafe,
         u"Not safe to delete"_s,
         u"1 file could not be read. Do not delete the folder yet."_s,
         {u"1 other file matches."_s}},
        {{"link", link, answers(link)},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"1 link in the folder cannot be copied to a remote, so it would be lost."_s,
         {}},
        {{"changed first", link, answers(link), u"md5"_s, 0, {}, true},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"Files on this computer changed while they were being compared. Compare again when they stop changing."_s,
         {u"1 link in the folder cannot be copied to a remote, so it would be lost."_s}},
        {{"no hash", scanOf(5), answers(scanOf(5)), std::nullopt},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"This remote keeps no checksum, so only the sizes of the files were compared. Sizes can match when "
         u"the contents do not."_s,
         {}},
        {{"size only", scanOf(5), answers(scanOf(5)), u"md5"_s, 1},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"1 file could only be compared by size, because the remote keeps no checksum for it."_s,
         {}},
        {{"unreadable folders", unread, answers(unread)},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"2 folders on this computer could not be opened, so what is in them is unknown."_s,
         {}},
        {{"errors", scanOf(1), answers(scanOf(1)), u"md5"_s, 0, {u"A"_s, u"B."_s, u"C"_s, u"D"_s}},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"rclone said: A."_s,
         {u"rclone said: B."_s, u"rclone said: C."_s}},
        {{"line break not listed", broken, answers(scanOf(2))},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"1 file was not compared (a line break in a name cannot be listed)."_s,
         {}},
        {{"not utf-8", badName, badAnswers},
         Kind::notProven,
         u"Cannot confirm"_s,
         u"1 file was not compared."_s,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input.name);
        // The verdict is worked out once and its four parts are checked separately, so a failure
        // shows whether the kind or only a sentence is wrong.
        const CompareVerdict v = result(row.input).verdict();
        EXPECT_EQ(v.kind, row.kind);
        EXPECT_EQ(v.headline, row.headline);
        EXPECT_EQ(v.summary, row.summary);
        EXPECT_EQ(v.details, row.details);
    }
    // The word form uses an underscore. A word that names no kind gives an empty optional rather
    // than some default verdict.
    EXPECT_EQ(fromWord<Kind>(u"not_proven"_s), Kind::notProven);
    EXPECT_FALSE(fromWord<Kind>(u"unsafe"_s).has_value());
}

TEST(CompareResult, LeavesCountsAndChecksumWords)
{
    LocalScan scan = scanOf(3);
    // The answers and the scan overlap only in part: f2 has no answer, while the three names
    // ending in -new were not in the scan. That is how a file that appears during the run looks.
    QHash<QString, FileCheck> checks{{u"f0"_s, FileCheck::match},
                                     {u"f1"_s, FileCheck::differs},
                                     {u"z-new"_s, FileCheck::missing},
                                     {u"b-new"_s, FileCheck::unreadable},
                                     {u"m-new"_s, FileCheck::match}};
    const CompareResult r = result({"mixed", scan, checks, u"md5"_s, 2});
    // The fields are matching, differing, missing, unreadable and left out. Only f0 counts as
    // matching, because the match for m-new concerns a file the scan never saw.
    EXPECT_EQ(r.counts(), (CompareCounts{1, 1, 1, 1, 1}));
    // Scanned files come first in scan order, then the names known only from the answers, sorted
    // and without a size. A match among those is dropped, so m-new is absent, while b-new and
    // z-new stay because they are problems.
    EXPECT_EQ(r.leaves(), (QList<FileTree::Leaf>{{u"f0"_s, 10, FileCheck::match, false},
                                                 {u"f1"_s, 10, FileCheck::differs, false},
                                                 {u"f2"_s, 10, std::nullopt, true},
                                                 {u"b-new"_s, std::nullopt, FileCheck::unreadable, false},
                                                 {u"z-new"_s, std::nullopt, FileCheck::missing, false}}));
    // The matching file is gone, and the left-out f2 moves behind the files that rclone found
    // something wrong with.
    EXPECT_EQ(r.problemLeaves(),
              (QList<FileTree::Leaf>{{u"f1"_s, 10, FileCheck::differs, false},
                                     {u"b-new"_s, std::nullopt, FileCheck::unreadable, false},
                                     {u"z-new"_s, std::nullopt, FileCheck::missing, false},
                                     {u"f2"_s, 10, std::nullopt, true}}));
    // The total is the four answered kinds, 1 + 1 + 1 + 1 = 4. The left-out file is named at the
    // end instead of being added to it.
    EXPECT_EQ(r.checksumWords(),
              u"1 of 4 files match, 1 differs, 1 missing, 1 could not be read, by MD5 (2 files by "
              u"size only); 1 file left out"_s);

    EXPECT_EQ(result({"none", {}, {}}).checksumWords(), u"no files to compare"_s);
    // Files without a single answer get their own sentence, so that this is not mistaken for an
    // empty folder or for "0 of 0".
    EXPECT_EQ(result({"left out", scanOf(2), {}}).checksumWords(), u"no file was compared"_s);
    // With no hash, the words must not claim more than a comparison of sizes, even if every file
    // matched.
    EXPECT_EQ(result({"sizes", scanOf(1), answers(scanOf(1)), std::nullopt}).checksumWords(),
              u"1 of 1 file match, by size only"_s);
    EXPECT_EQ(result({"name", scanOf(1), answers(scanOf(1)), u"sha1"_s}).hashName(), u"SHA-1"_s);
}

} // namespace
