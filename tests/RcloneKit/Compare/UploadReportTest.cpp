/*
 * Checks the finished upload's report: its file name, the folders it counts as home, and its text
 * row by row. Most tests start from the same small set of facts, change one or two of them, render
 * the text in the Berlin zone and read back one labelled row or one section. Times go in as UTC
 * and are expected one hour later, so a report that ignored its zone argument and printed UTC
 * would fail. Passes are kept in order, and that order matters: the first is the upload, later
 * ones count as checks unless marked as sent again, and the last decides what is in place.
 */
#include "RcloneKit/Compare/UploadReport.h"

#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace {

// On the March days used here Berlin is one hour ahead of UTC: 13:05 UTC has to come out as 14:05,
// or 1405 in a file name.
const QTimeZone berlin("Europe/Berlin");

// Moments in March 2025, built in UTC so that the expected texts do not depend on the zone of the
// machine running the tests.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), QTimeZone::utc());
}

// Two folders side by side with different names, so a test can rename one on the remote and see
// that the other keeps its own.
UploadSpec twoFolders()
{
    return UploadSpec(
        u"Shoot"_s,
        {LocalItem(u"/home/me/Renders/Shoot"_s, true), LocalItem(u"/home/me/Renders/Grade"_s, true)},
        RemoteLocation(u"gdrive"_s, u"Clients/Acme"_s), UploadOptions());
}

// A pass that got everything it expected: `expected` equals `transferred`, so nothing is short. A
// test that sets `alreadyThere` has to set `expected` again, since the two kinds of file add up.
PassResult pass(qint64 transferred, qint64 bytes)
{
    PassResult p;
    p.transferred = transferred;
    p.bytes = bytes;
    p.expected = transferred;
    return p;
}

// An immediate upload of 2 files and 3.4 MB that took 5 minutes 7 seconds, with no schedule, wait,
// checksum or landings set. Rows for those must stay out of the text until a test sets them.
UploadReport::Facts facts()
{
    UploadReport::Facts f;
    f.spec = twoFolders();
    f.summary.passes = {pass(2, 3'400'000)};
    f.started = at(1, 13, 0);
    f.finished = at(1, 13, 5, 7);
    return f;
}

// The value of the first row with this label, or none.
std::optional<QString> value(const QString& text, const QString& label)
{
    // The label is padded to the 13 columns the report gives it before comparing, so "Checks" does
    // not also find the "Checksum" row. Lines that continue a row, such as a second "From" folder,
    // begin with blanks and are not found by a label.
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(label.leftJustified(13, u' ')) && line.size() >= 13 &&
            line.at(label.size()) == u' ')
            return line.mid(13);
    return std::nullopt;
}

// Creates an empty file, closed when `file` goes out of scope. It returns void because ASSERT_TRUE
// can leave only a void function; a failure ends this helper, not the test that called it.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// A tally with matches and no differing file, missing file or problem set; tests add those one at
// a time. The hash is given in lower case, and the report is expected to write it as "MD5".
ChecksumTally proof(int matched)
{
    ChecksumTally t;
    t.matched = matched;
    t.hash = u"md5"_s;
    return t;
}

} // namespace

// The plain name is taken while it is free; after that the number starts at 2, not 1, and goes up
// past each file already in the folder. Both earlier reports are left on disk for the third call,
// so a lookup that stopped after one collision would return the name ending in 2 again.
TEST(UploadReportName, IsTheFinishMinuteInTheZoneAndAvoidsEveryEarlierReport)
{
    const QDateTime finish = at(1, 13, 5);
    EXPECT_EQ(UploadReport::fileName(finish, berlin), u"!UPLOAD FINISHED REPORT 2025-03-01 1405.txt"_s);

    QTemporaryDir dir;
    EXPECT_EQ(UploadReport::freeName(finish, dir.path(), berlin),
              u"!UPLOAD FINISHED REPORT 2025-03-01 1405.txt"_s);
    touch(dir.filePath(u"!UPLOAD FINISHED REPORT 2025-03-01 1405.txt"_s));
    EXPECT_EQ(UploadReport::freeName(finish, dir.path(), berlin),
              u"!UPLOAD FINISHED REPORT 2025-03-01 1405 2.txt"_s);
    touch(dir.filePath(u"!UPLOAD FINISHED REPORT 2025-03-01 1405 2.txt"_s));
    EXPECT_EQ(UploadReport::freeName(finish, dir.path(), berlin),
              u"!UPLOAD FINISHED REPORT 2025-03-01 1405 3.txt"_s);
}

TEST(UploadReportHomes, AreTheFoldersUnderTheirNamesOfNowOrElseTheDestination)
{
    const UploadSpec folders = twoFolders();
    const UploadSpec loose(u"2 items"_s,
                           {LocalItem(u"/home/me/a.txt"_s, false), LocalItem(u"/home/me/b.txt"_s, false)},
                           RemoteLocation(u"gdrive"_s, u"Clients/Acme"_s), UploadOptions());
    // Tells of Shoot alone. Grade has no landing, so its home has to fall back to the folder's own
    // name.
    const QList<Landing> shootByTitle{Landing{u"/home/me/Renders/Shoot"_s, u"Shoot"_s,
                                              u"Shoot STILL UPLOADING"_s, Landing::Way::title, true}};
    PassResult failed = pass(0, 0);
    failed.failed = true;
    const RemoteLocation dst(u"gdrive"_s, u"Clients/Acme"_s);

    struct Row {
        const char* name;
        UploadSpec spec;
        QList<PassResult> passes;
        QList<Landing> landings;
        QList<RemoteLocation> homes;
    };
    // The folders are homes as soon as one pass got through, even after a failed one. With no
    // pass, or with failures alone, the answer is the destination itself, although a landing is
    // given in both of those rows. Loose files have no folder of their own and also give the
    // destination.
    const Row rows[] = {
        {"loose files", loose, {pass(2, 10)}, {}, {dst}},
        {"one folder by title",
         folders,
         {pass(2, 10)},
         shootByTitle,
         {dst.child(u"Shoot STILL UPLOADING"_s), dst.child(u"Grade"_s)}},
        {"a failed pass before one that got through",
         folders,
         {failed, pass(2, 10)},
         {},
         {dst.child(u"Shoot"_s), dst.child(u"Grade"_s)}},
        {"every pass failed", folders, {failed, failed}, shootByTitle, {dst}},
        {"no pass", folders, {}, shootByTitle, {dst}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UploadReport::homes(row.spec, UploadSummary{row.passes}, row.landings), row.homes);
    }
}

// Pins the order, padding and wording of the whole text at once, where the other tests look at
// single rows. "Folder" names Shoot but not Grade, because Grade landed under the name it had at
// home.
TEST(UploadReportText, AScheduledUploadThatLandedByTitleReadsInFull)
{
    UploadReport::Facts f = facts();
    f.scheduledFor = at(1, 12, 55);
    f.quiet = QuietOutcome::quiet(31);
    f.landings = {Landing{u"/home/me/Renders/Shoot"_s, u"Shoot"_s, u"Shoot STILL UPLOADING"_s,
                          Landing::Way::title, true},
                  Landing{u"/home/me/Renders/Grade"_s, u"Grade"_s, u"Grade"_s, Landing::Way::note, false}};
    // A check that sent nothing and found both files there. `pass(0, 0)` has set `expected` to 0,
    // so it is raised to 2 for "2 of 2 files"; the 3.4 MB under "Uploaded" still comes from the
    // first pass.
    PassResult check = pass(0, 0);
    check.alreadyThere = 2;
    check.expected = 2;
    f.summary.passes.append(check);
    f.pickedUp = u"once by itself, after Ferrow closed unexpectedly"_s;
    f.checksum = proof(2);
    f.files = QList<FileTree::Leaf>{{u"Shoot/a.mov"_s, 3'000'000, FileCheck::match, false},
                                    {u"Grade/b.mov"_s, 400'000, FileCheck::match, false}};

    // The tree is taken from FileTree itself, so a change in how it is drawn does not break this
    // test. What is checked here is that each of its lines is indented by two blanks under
    // "Files".
    const QStringList tree = FileTree::lines(u"gdrive:Clients/Acme"_s, *f.files);
    QString expected = u"UPLOAD FINISHED REPORT\n"
                       "\n"
                       "Name         Shoot\n"
                       "From         /home/me/Renders/Shoot\n"
                       "             /home/me/Renders/Grade\n"
                       "To           gdrive:Clients/Acme\n"
                       "Folder       gdrive:Clients/Acme/Shoot STILL UPLOADING\n"
                       "Scheduled    to start at 2025-03-01 13:55\n"
                       "Started      2025-03-01 14:00\n"
                       "Finished     2025-03-01 14:05\n"
                       "Total time   0:05:07\n"
                       "Waited       0:00:31 for the folder to stop changing\n"
                       "Uploaded     2 files, 3.4 MB\n"
                       "Checks       1 (found nothing new)\n"
                       "Picked up    once by itself, after Ferrow closed unexpectedly\n"
                       "In place     2 of 2 files at the last check\n"
                       "Checksum     2 of 2 files match, by MD5\n"
                       "Result       Complete, verified by checksum\n"
                       "\n"
                       "Files\n"_s;
    for (const QString& line : tree)
        expected += u"  "_s + line + u'\n';
    EXPECT_EQ(UploadReport::text(f, berlin), expected);
    // Without this the comparison above would also pass if both sides lacked the destination as
    // the tree's first line.
    EXPECT_EQ(tree.first(), u"gdrive:Clients/Acme"_s);
}

TEST(UploadReportText, RowsAppearOnlyWhenTheyHaveSomethingToSay)
{
    struct Row {
        const char* name;
        std::function<void(UploadReport::Facts&)> change;
        QString label;
        // No value means the row must be missing altogether, not present and empty.
        std::optional<QString> value;
    };
    const Row rows[] = {
        {"an immediate upload has no schedule", [](auto&) {}, u"Scheduled"_s, std::nullopt},
        {"a wait not checked", [](auto&) {}, u"Waited"_s, std::nullopt},
        {"a quiet wait of 0 s", [](auto& f) { f.quiet = QuietOutcome::quiet(0); }, u"Waited"_s, std::nullopt},
        {"a wait given up", [](auto& f) { f.quiet = QuietOutcome::gaveUp(7200); }, u"Waited"_s,
         u"2:00:00, and the folder was still changing"_s},
        {"3723 s", [](auto& f) { f.finished = f.started.addSecs(3723); }, u"Total time"_s, u"1:02:03"_s},
        {"a whole day", [](auto& f) { f.finished = f.started.addSecs(86'400); }, u"Total time"_s,
         u"24:00:00"_s},
        {"half a second rounds away from zero", [](auto& f) { f.finished = f.started.addMSecs(2500); },
         u"Total time"_s, u"0:00:03"_s},
        {"one file", [](auto& f) { f.summary.passes = {pass(1, 999)}; }, u"Uploaded"_s, u"1 file, 999 B"_s},
        {"nothing sent", [](auto& f) { f.summary.passes = {}; }, u"Uploaded"_s, u"0 files, 0 B"_s},
        {"files sent again",
         [](auto& f) {
             f.summary.passes.first().filesAgain = 1;
             f.summary.passes.first().landed = 3'000'000;
         },
         u"Went again"_s, u"1 file had to be sent more than once (the log says why)"_s},
        {"checks that found files",
         [](auto& f) {
             // The first pass is the upload and the two after it are checks, so the count is 2 and
             // the one new file is the one the middle pass sent.
             f.summary.passes = {pass(2, 10), pass(1, 5), pass(0, 0)};
         },
         u"Checks"_s, u"2 (found 1 new file)"_s},
        {"a send-again pass",
         [](auto& f) {
             PassResult again = pass(1, 5);
             again.again = true;
             f.summary.passes.append(again);
         },
         u"Sent again"_s, u"once, after the folder went quiet: a file was still being written"_s},
        {"a send-again pass is no check",
         [](auto& f) {
             // The upload and a send-again pass leave no check to count, so the row goes away
             // instead of showing 0.
             PassResult again = pass(1, 5);
             again.again = true;
             f.summary.passes.append(again);
         },
         u"Checks"_s, std::nullopt},
        {"no folder renamed", [](auto&) {}, u"Folder"_s, std::nullopt},
        {"no checksum", [](auto&) {}, u"Checksum"_s, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh facts for each row, so one row's change cannot leak into the next.
        UploadReport::Facts f = facts();
        row.change(f);
        EXPECT_EQ(value(UploadReport::text(f, berlin), row.label), row.value);
    }
}

// The number is what the last pass sent plus what it found already there. The form "x of y" is
// used when the two agree; a shortfall gives the bare count, and an incomplete pass gives no count
// as confirmed.
TEST(UploadReportText, InPlaceSaysWhatTheLastCheckFound)
{
    struct Row {
        const char* name;
        QList<PassResult> passes;
        QString value;
    };
    PassResult notCounted = pass(3, 30);
    // With no expected number there is nothing to compare with, so 3 sent and 2 already there read
    // as "5 files".
    notCounted.expected.reset();
    notCounted.alreadyThere = 2;
    PassResult thousand = pass(400, 1);
    thousand.alreadyThere = 600;
    thousand.expected = 1000;
    // 400 sent and 590 already there make 990 of an expected 1,000.
    PassResult short990 = thousand;
    short990.alreadyThere = 590;
    // Its numbers still add up to 1,000, so the incomplete mark by itself has to turn the row into
    // "not confirmed".
    PassResult cut = thousand;
    cut.incomplete = true;
    const Row rows[] = {
        {"not counted", {notCounted}, u"5 files at the last check"_s},
        {"no pass", {}, u"0 files at the last check"_s},
        // Both numbers grouped alike.
        {"all there", {thousand}, u"1,000 of 1,000 files at the last check"_s},
        {"some short", {short990}, u"990 files at the last check"_s},
        {"the last pass incomplete", {cut}, u"not confirmed, 1,000 files expected"_s},
        {"one of one", {pass(1, 1)}, u"1 of 1 file at the last check"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadReport::Facts f = facts();
        f.summary.passes = row.passes;
        EXPECT_EQ(value(UploadReport::text(f, berlin), u"In place"_s), row.value);
    }
}

// Several rows meet more than one rule, and that is what fixes the order: a failed last pass
// outranks a full proof, a difference or an error in the check outranks a pass without problems,
// and a folder still changing outranks a proof.
TEST(UploadReportText, TheResultFollowsTheFirstRuleThatHolds)
{
    ChecksumTally differs = proof(1);
    differs.differ = 1;
    // Both files matched, yet the check reported an error of its own; that is enough to withhold
    // "verified".
    ChecksumTally checkFailed = proof(2);
    checkFailed.problems = {u"error reading source"_s};
    // Differs from the next pass in the text of its problem line alone. With the same proof, the
    // rate limit becomes a note while the permission error keeps the result at "Finished with
    // problems".
    PassResult rateLimited = pass(2, 10);
    rateLimited.problems = {u"googleapi: Error 403: User Rate Limit Exceeded, rateLimitExceeded"_s};
    PassResult troubled = pass(2, 10);
    troubled.problems = {u"permission denied"_s};
    PassResult failed = pass(0, 0);
    failed.failed = true;

    struct Row {
        const char* name;
        QList<PassResult> passes;
        std::optional<ChecksumTally> checksum;
        QuietOutcome quiet;
        QString result;
    };
    const Row rows[] = {
        {"the last pass failed, however well checked",
         {failed},
         proof(2),
         QuietOutcome::notChecked(),
         u"Failed"_s},
        {"a file differs", {pass(2, 10)}, differs, QuietOutcome::notChecked(), u"Finished with problems"_s},
        {"the check had an error",
         {pass(2, 10)},
         checkFailed,
         QuietOutcome::notChecked(),
         u"Finished with problems"_s},
        {"problem lines and no proof",
         {troubled},
         std::nullopt,
         QuietOutcome::notChecked(),
         u"Finished with problems"_s},
        {"proved but with a real problem line",
         {troubled},
         proof(2),
         QuietOutcome::notChecked(),
         u"Finished with problems"_s},
        {"the folder was still changing",
         {pass(2, 10)},
         proof(2),
         QuietOutcome::gaveUp(60),
         u"Uploaded what was there; the folder was still changing"_s},
        {"clean, without a checksum", {pass(2, 10)}, std::nullopt, QuietOutcome::quiet(30), u"Complete"_s},
        {"proved", {pass(2, 10)}, proof(2), QuietOutcome::notChecked(), u"Complete, verified by checksum"_s},
        {"proved, with a rate limit note",
         {rateLimited},
         proof(2),
         QuietOutcome::notChecked(),
         u"Complete, verified by checksum; rclone's notes are below"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadReport::Facts f = facts();
        f.summary.passes = row.passes;
        f.checksum = row.checksum;
        f.quiet = row.quiet;
        EXPECT_EQ(value(UploadReport::text(f, berlin), u"Result"_s), row.result);
    }
}

// A lost connection rclone's retry answered, in an upload a checksum proved: the report tells it as
// recovered from, under Notes, never in words that read as how the upload ended. Without the proof
// the same line stays a problem.
TEST(UploadReportText, AConnectionTheRunRecoveredFromIsANoteOfAProvedUpload)
{
    const QString lost = u"Could not connect. Check the network and try again."_s;
    PassResult reconnected = pass(1, 10);
    // Two lines about the same lost connection, one general and one naming a file, which the
    // report has to fold into a single note.
    reconnected.problems = {lost, u"big.bin: Failed to copy: connection reset by peer"_s};
    UploadReport::Facts f = facts();
    f.summary.passes = {reconnected};
    f.checksum = proof(1);
    const QString proved = UploadReport::text(f, berlin);
    EXPECT_EQ(value(proved, u"Result"_s), u"Complete, verified by checksum; rclone's notes are below"_s);
    const QStringList lines = proved.split(u'\n');
    const qsizetype notes = lines.indexOf(u"Notes"_s);
    // `indexOf` gives -1 for a missing heading, and `notes + 1` would then read the report's
    // title, so the test stops here.
    ASSERT_GT(notes, 0) << proved.toStdString();
    EXPECT_EQ(lines.value(notes + 1),
              u"  The connection was lost on the way; rclone tried again, and every file matched."_s);
    // `value` gives an empty string past the end of the list, so this holds whether a blank line
    // or the end of the text follows the note.
    EXPECT_TRUE(lines.value(notes + 2).isEmpty()) << "the same recovery is told once";
    EXPECT_FALSE(proved.contains(u"Could not connect"_s)) << proved.toStdString();
    EXPECT_FALSE(lines.contains(u"Problems"_s));

    // The checksum is all that changes between the two texts; the pass and its problem lines stay
    // as they were.
    f.checksum.reset();
    const QString unproved = UploadReport::text(f, berlin);
    EXPECT_TRUE(unproved.split(u'\n').contains(u"Problems"_s));
    EXPECT_TRUE(unproved.contains(lost));
}

TEST(UploadReportText, LongListsAreCutAndMarksShareOneWidth)
{
    UploadReport::Facts f = facts();
    PassResult many = pass(2, 10);
    for (int i = 1; i <= 25; ++i)
        many.problems.append(u"problem %1"_s.arg(i));
    f.summary.passes = {many};
    ChecksumTally tally = proof(0);
    // 60 and 60 agree with the leaves built below, where even numbers differ and odd ones are
    // missing.
    tally.differ = 60;
    tally.missing = 60;
    tally.problems = {u"error reading destination"_s};
    f.checksum = tally;
    QList<FileTree::Leaf> leaves;
    for (int i = 0; i < 120; ++i)
        leaves.append(FileTree::Leaf{u"Shoot/f%1.mov"_s.arg(i, 3, 10, QChar(u'0')), 1,
                                     i % 2 ? FileCheck::missing : FileCheck::differs, false});
    leaves.append({u"Shoot/ok.mov"_s, 1, FileCheck::match, false});
    f.files = leaves;

    const QStringList lines = UploadReport::text(f, berlin).split(u'\n');
    // The lines under a heading up to the next blank one. A missing heading makes the start index
    // 0, which fails `i > 0` and gives an empty list instead of the top of the report.
    const auto section = [&](const QString& heading) {
        QStringList body;
        for (qsizetype i = lines.indexOf(heading) + 1; i > 0 && i < lines.size() && !lines.at(i).isEmpty();
             ++i)
            body.append(lines.at(i));
        return body;
    };
    const QStringList problems = section(u"Problems"_s);
    // 20 of the 25 problems and one line for the other 5.
    ASSERT_EQ(problems.size(), 21);
    EXPECT_EQ(problems.first(), u"  problem 1"_s);
    EXPECT_EQ(problems.at(19), u"  problem 20"_s);
    EXPECT_EQ(problems.last(), u"  and 5 more"_s);

    const QStringList checks = section(u"Checksum problems"_s);
    // The check's own error comes first and does not use up one of the fifty places. Of the 120
    // bad files 50 are listed, and the last line stands for the other 70; the matching ok.mov is
    // in neither number.
    ASSERT_EQ(checks.size(), 1 + 50 + 1);
    EXPECT_EQ(checks.at(0), u"  error reading destination"_s);
    EXPECT_EQ(checks.at(1), u"  DIFFERS  Shoot/f000.mov"_s);
    EXPECT_EQ(checks.at(2), u"  MISSING  Shoot/f001.mov"_s);
    EXPECT_EQ(checks.last(), u"  and 70 more, marked in the list of files"_s);

    // One NOT READ anywhere among them, even past the fifty listed, widens every mark to 8.
    leaves[119].check = FileCheck::unreadable;
    // `f.files` holds a list of its own, so the changed leaf reaches the report through this
    // assignment.
    f.files = leaves;
    const QStringList wider = UploadReport::text(f, berlin).split(u'\n');
    EXPECT_TRUE(wider.contains(u"  DIFFERS   Shoot/f000.mov"_s));
    EXPECT_TRUE(wider.contains(u"  MISSING   Shoot/f001.mov"_s));
}

// Three states of `files` are told apart: unset falls back to the names rclone copied, an empty
// list is an answer of its own, and a filled one is shown.
TEST(UploadReportText, TheFilesSectionComesFromTheCheckOrElseFromTheCopiedNames)
{
    UploadReport::Facts f = facts();
    f.summary.passes.first().copied = {u"Shoot/a.mov"_s};
    EXPECT_TRUE(UploadReport::text(f, berlin).contains(u"\nFiles\n"_s));
    // The copied name is still set here, so the section disappears because the empty list wins
    // over it.
    f.files = QList<FileTree::Leaf>{};
    EXPECT_FALSE(UploadReport::text(f, berlin).contains(u"\nFiles\n"_s));
    f.files.reset();
    f.summary.passes.first().copied.clear();
    const QString text = UploadReport::text(f, berlin);
    EXPECT_FALSE(text.contains(u"\nFiles\n"_s));
    // With no section to follow, the text ends right after the result row, with no blank line left
    // over.
    EXPECT_TRUE(text.endsWith(u"Result       Complete\n"_s));
}
