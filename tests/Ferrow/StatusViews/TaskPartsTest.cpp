// The texts, marks, buttons and menu of an upload task's row as pure functions of its look: one table
// over every state, then the rules of a state that has many (passes, percentages, countdowns, the end
// words, problems and the detail's figures).

#include "Ferrow/StatusViews/TaskParts.h"
#include "Ferrow/Brand/Palette.h"
#include "support/QStringPrinter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::ChecksumTally;
using RcloneKit::LocalItem;
using RcloneKit::PassResult;
using RcloneKit::RemoteLocation;
using RcloneKit::TransferJob;
using TaskState = UploadTask::State;
using Act = TaskParts::Act;

namespace {

// The look functions take the time and the zone as arguments, so a fixed instant in UTC makes each
// countdown and clock time below a constant. Adding 5400 seconds to 09:30 reads "at 11:00" on a
// machine in any zone.
const QTimeZone utc = QTimeZone::utc();
const QDateTime now(QDate(2026, 12, 18), QTime(9, 30), utc);

// Builds the smallest look that still has a source, a destination and a label. The label "Photos"
// differs from the remote's name "photos" by its capital, so an expected text shows which of the
// two it used: problem sentences take the label, routes take the name.
TaskLook look(TaskState state)
{
    TaskLook l;
    l.spec.name = u"Shoot"_s;
    l.spec.items = {LocalItem(u"/home/ann/Shoot"_s, true)};
    l.spec.destination = RemoteLocation(u"photos"_s, u"2026"_s);
    l.state = std::move(state);
    l.remoteLabel = u"Photos"_s;
    return l;
}

// One pass job as the row sees it. With the defaults it has sent nothing and planned nothing, and
// a total of 0 matters: no percentage can be worked out from it.
JobLook pass(TransferJob::State state, qint64 bytes = 0, qint64 total = 0, double speed = 0)
{
    JobLook j;
    j.plan.kind = RcloneKit::JobPlan::Kind::upload;
    j.plan.title = u"Shoot"_s;
    j.state = std::move(state);
    j.stats.bytes = bytes;
    j.stats.totalBytes = total;
    j.stats.speed = speed;
    return j;
}

// An uploading task whose single job is queued behind a hold that runs until an hour after the
// fixed time. The task's state stays "uploading", so the waiting group, the clock glyph and Try
// now have to come from the held job.
TaskLook heldUpload(TransferJob::Hold reason)
{
    TaskLook l = look(TaskState::uploading(1));
    JobLook j = pass(TransferJob::State::queued());
    j.held = true;
    j.hold = {reason, now.addSecs(3600), false};
    l.jobs = {j};
    l.held = 0;
    return l;
}

// A finished task with exactly one pass. That pass is the upload itself; tests append further
// passes to stand for the last checks. The 3725 seconds are 3600 + 120 + 5, which the state line
// writes as 1:02:05.
TaskLook finished(qint64 files, qint64 bytes)
{
    TaskLook l = look(TaskState::finished());
    PassResult p;
    p.transferred = files;
    p.bytes = bytes;
    l.summary.passes = {p};
    l.elapsed = 3725;
    return l;
}

// Reduces buttons to their titles, so a whole row of them is compared in order with one string
// list and a failure prints readable words.
QStringList titles(const QList<TaskParts::Button>& buttons)
{
    QStringList out;
    for (const auto& b : buttons)
        out.append(b.title);
    return out;
}

// The same reduction for menu entries, as an overload, so both kinds are compared alike in the
// table.
QStringList titles(const QList<TaskParts::MenuEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(e.title);
    return out;
}

} // namespace

namespace Ferrow::TaskParts {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of State
// itself. In the anonymous namespace above it would not be found, and a failed comparison would
// not print the word and its figures.
void PrintTo(const State& state, std::ostream* out)
{
    *out << state.word.toStdString() << " [" << state.figures.join(u", "_s).toStdString() << "]";
}
} // namespace Ferrow::TaskParts

// Every state with its group, glyph, colour, state line, buttons and menu.
TEST(TaskParts, EachStateWithItsGroupGlyphWordButtonsAndMenu)
{
    TaskLook scheduled = look(TaskState::scheduled());
    // 5400 seconds ahead gives both figures of the "scheduled" row: 1:30:00 to go, and a start at
    // 11:00.
    scheduled.fireDate = now.addSecs(90 * 60);
    TaskLook stalled = look(TaskState::uploading(1));
    JobLook slow = pass(TransferJob::State::running(), 10, 100);
    // The job still runs and still has its 10%, so the row keeps the word "Uploading"; only group,
    // glyph and colour change for a stalled pass.
    slow.stalledMinutes = 12;
    stalled.jobs = {slow};
    // The looks are made by hand, so this flag has to be set by hand too. Each row of the table
    // that expects the "needs you" group sets it, and no other row does.
    stalled.needsAttention = true;
    // 119 seconds read as 1:59: the settle countdown has no hours field, unlike the 1:30:00 of a
    // scheduled start.
    TaskLook settling = look(TaskState::settling(now.addSecs(119), 1));
    // Sizes are in decimal units, so 3000 bytes are expected as "3.0 KB".
    TaskLook problems = finished(3, 3000);
    problems.hasProblems = true;
    problems.needsAttention = true;
    // Copied only after both flags are set, so this look differs from the one above by its report
    // path alone. That path is what turns the row's button from Run again into Open report.
    TaskLook reported = problems;
    reported.reportPath = u"/home/ann/.local/share/Ferrow/Reports/Shoot.txt"_s;

    // The menu shared by the tasks that are not over. Start now, Check now, Try now and Skip are
    // expected as buttons only, never here.
    const QStringList going{u"Cancel"_s};
    // The menu shared by the ended tasks. A clean finish has no button at all, so this is where it
    // can still be run again.
    const QStringList ended{u"Run again"_s, u"Show in File Manager"_s, u"Clear"_s};
    struct Row {
        const char* name;
        TaskLook look;
        StatusGroup group;
        QString glyph;
        QColor colour;
        TaskParts::State state;
        QStringList buttons;
        QStringList menu;
    };
    // Expected values are written out rather than computed, so a changed word or glyph fails here.
    // A new state needs a row of its own, since nothing in the loop below notices a state that is
    // absent.
    const QList<Row> rows{
        {"scheduled",
         scheduled,
         StatusGroup::waiting,
         u"timer"_s,
         Palette::waiting(),
         {u"Starts in"_s, {u"1:30:00"_s, u"at 11:00"_s}},
         {u"Start now"_s, u"Cancel"_s},
         going},
        {"overdue",
         [] {
             // A lambda called on the spot lets a row adjust its look inside the initializer,
             // without one more named variable above the table.
             auto l = look(TaskState::overdue());
             l.needsAttention = true;
             return l;
         }(),
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Overdue"_s, {}},
         {u"Start now"_s, u"Cancel"_s},
         going},
        {"waiting for the configuration",
         [] {
             auto l = look(TaskState::waitingConfig(u"rclone.conf is missing."_s));
             l.needsAttention = true;
             return l;
         }(),
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Waiting for rclone.conf"_s, {}},
         {u"Cancel"_s},
         going},
        {"waiting for quiet",
         look(TaskState::waitingQuiet()),
         StatusGroup::waiting,
         u"hourglass"_s,
         Palette::waiting(),
         {u"Waiting for the folder to go quiet"_s, {}},
         {u"Start now"_s, u"Cancel"_s},
         going},
        {"uploading",
         [] {
             auto l = look(TaskState::uploading(1));
             // 25 of 100 bytes gives the 25%; no time left is expected, as this job has no
             // estimate.
             l.jobs = {pass(TransferJob::State::running(), 25, 100)};
             return l;
         }(),
         StatusGroup::moving,
         u"arrow.up.circle"_s,
         Palette::motion(),
         {u"Uploading"_s, {u"25%"_s}},
         {u"Cancel"_s},
         going},
        {"uploading, stalled",
         stalled,
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Uploading"_s, {u"10%"_s}},
         {u"Cancel"_s},
         going},
        {"uploading, held for the daily limit",
         heldUpload(TransferJob::Hold::dailyLimit),
         StatusGroup::waiting,
         u"clock"_s,
         Palette::waiting(),
         {u"Waiting for Google's daily limit"_s, {}},
         {u"Try now"_s, u"Cancel"_s},
         going},
        {"settling",
         settling,
         StatusGroup::moving,
         u"arrow.triangle.2.circlepath"_s,
         Palette::text(),
         {u"Last check in"_s, {u"1:59"_s}},
         {u"Check now"_s, u"Cancel"_s},
         going},
        {"verifying",
         [] {
             auto l = look(TaskState::verifying());
             // The comparison counts files, not bytes, and reads "3 of 12 files" instead of a
             // percentage.
             l.checkProgress = CheckProgress{3, 12};
             return l;
         }(),
         StatusGroup::moving,
         u"checkmark.shield"_s,
         Palette::text(),
         {u"Comparing checksums"_s, {u"3 of 12 files"_s}},
         {u"Skip"_s, u"Cancel"_s},
         going},
        {"finished clean",
         finished(12, 3'400'000'000),
         StatusGroup::finished,
         u"checkmark.circle.fill"_s,
         Palette::done(),
         {u"Done"_s, {u"12 files"_s, u"3.4 GB"_s, u"1:02:05"_s}},
         {},
         ended},
        {"finished with problems",
         problems,
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Done, with problems"_s, {u"3 files"_s, u"3.0 KB"_s, u"1:02:05"_s}},
         {u"Run again"_s},
         ended},
        {"finished with a report",
         reported,
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Done, with problems"_s, {u"3 files"_s, u"3.0 KB"_s, u"1:02:05"_s}},
         {u"Open report"_s},
         QStringList{u"Open report"_s} + ended},
        {"failed",
         [] {
             auto l = look(TaskState::failed(u"The remote said no."_s));
             l.needsAttention = true;
             return l;
         }(),
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Failed"_s, {}},
         {u"Run again"_s},
         ended},
        {"cancelled",
         look(TaskState::cancelled()),
         StatusGroup::finished,
         u"stop.circle"_s,
         Palette::textSecondary(),
         {u"Cancelled"_s, {}},
         {u"Run again"_s},
         ended},
        {"cancelled beside a partial file it could not take away",
         [] {
             auto l = look(TaskState::cancelled());
             // Leaves the expected values the same as for a plain cancelled task: the partial file
             // must not show in group, glyph, state line or buttons. Its own line is checked in a
             // later test.
             l.halfLeft = {{u"Shoot/film.bin"_s}, true};
             return l;
         }(),
         StatusGroup::finished,
         u"stop.circle"_s,
         Palette::textSecondary(),
         {u"Cancelled"_s, {}},
         {u"Run again"_s},
         ended},
        {"failed where the remote could not be looked at",
         [] {
             auto l = look(TaskState::failed(u"The remote said no."_s));
             l.needsAttention = true;
             // Five names and a false flag, the uncertain form, again without any effect on the
             // columns of this table.
             l.halfLeft = {{u"a.bin"_s, u"b.bin"_s, u"c.bin"_s, u"d.bin"_s, u"e.bin"_s}, false};
             return l;
         }(),
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Failed"_s, {}},
         {u"Run again"_s},
         ended},
        {"interrupted",
         [] {
             auto l = look(TaskState::interrupted());
             l.needsAttention = true;
             return l;
         }(),
         StatusGroup::needsYou,
         u"exclamationmark.triangle.fill"_s,
         Palette::flag(),
         {u"Interrupted"_s, {}},
         {u"Run again"_s},
         ended},
    };
    for (const Row& row : rows) {
        // Names the row in each failure message; without it a failure inside the loop would not
        // tell which state broke.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(statusGroup(row.look), row.group);
        const TaskParts::Icon icon = TaskParts::statusIcon(row.look);
        EXPECT_EQ(icon.glyph, row.glyph);
        EXPECT_EQ(icon.color, row.colour);
        EXPECT_EQ(TaskParts::stateParts(row.look, now, utc), row.state);
        // Emphasis is derived from the expected group instead of having a column: tasks that move
        // or need the user are strong, waiting and finished ones are not.
        EXPECT_EQ(TaskParts::strong(row.look),
                  row.group == StatusGroup::needsYou || row.group == StatusGroup::moving);
        // False stands for a launch without status links, so Share status is expected in neither
        // the buttons nor the menu.
        EXPECT_EQ(titles(TaskParts::buttons(row.look, false)), row.buttons);
        EXPECT_EQ(titles(TaskParts::menu(row.look, false)), row.menu);
    }
}

// The word of each pass, and the figures of an uploading task over all of its pass jobs.
TEST(TaskParts, PassWordsAndPercentages)
{
    // The number of a last check counts from the pass that last uploaded everything: pass 3 alone
    // is check 3 - 1 = 2, but with an upload again at pass 2 it is 3 - 2 = 1. The resumed and
    // again marks name a pass, and change the word only while that pass is the current one; when
    // both name it, "Resuming" wins.
    struct Word {
        int pass;
        std::optional<int> resumed;
        std::optional<int> again;
        QString word;
    };
    for (const Word& w : QList<Word>{{1, {}, {}, u"Uploading"_s},
                                     {2, {}, {}, u"Last check 1"_s},
                                     {3, {}, {}, u"Last check 2"_s},
                                     {3, {}, 2, u"Last check 1"_s},
                                     {2, {}, 2, u"Uploading again"_s},
                                     {2, 2, 2, u"Resuming"_s},
                                     {4, 2, 3, u"Last check 1"_s},
                                     {3, 1, {}, u"Last check 2"_s}}) {
        TaskLook l = look(TaskState::uploading(w.pass));
        l.resumedPass = w.resumed;
        l.againPass = w.again;
        EXPECT_EQ(TaskParts::stateParts(l, now, utc).word, w.word) << "pass " << w.pass;
    }

    // The text and the bar are checked apart because they part at the edges: 1500 of 1000 bytes
    // gives no percentage but a full bar at 1.0, and a total of 0 gives neither a percentage nor a
    // fraction.
    struct Share {
        const char* name;
        QList<JobLook> jobs;
        QStringList figures;
        std::optional<double> fraction;
    };
    // Sums with the running job below to 100 + 25 = 125 bytes of 1000 + 0, so the task stands at
    // 0.125, shown as 13%. Taking the running job alone would give no percentage, as its total is
    // 0.
    JobLook ended = pass(TransferJob::State::done(), 100, 1000);
    JobLook going = pass(TransferJob::State::running(), 25, 0, 50);
    // 90 seconds are a minute and a half and read "2 min left". The value differs clearly from
    // what bytes and speed would give, (1000 - 125) / 50 = 17.5 seconds, so the job's own estimate
    // has to be the source.
    going.stats.eta = 90;
    const QList<Share> shares{
        {"an eighth", {pass(TransferJob::State::running(), 125, 1000)}, {u"13%"_s}, 0.125},
        {"a little", {pass(TransferJob::State::running(), 4, 1000)}, {u"0%"_s}, 0.004},
        {"over every job, with the time left of the running ones",
         {ended, going},
         {u"13%"_s, u"2 min left"_s},
         0.125},
        {"more sent than planned", {pass(TransferJob::State::running(), 1500, 1000)}, {}, 1.0},
        {"nothing planned", {pass(TransferJob::State::running(), 10, 0)}, {}, std::nullopt},
    };
    for (const Share& s : shares) {
        SCOPED_TRACE(s.name);
        TaskLook l = look(TaskState::uploading(1));
        l.jobs = s.jobs;
        EXPECT_EQ(TaskParts::stateParts(l, now, utc).figures, s.figures);
        EXPECT_EQ(TaskParts::fraction(l), s.fraction);
        // Holds for the rows without a fraction too: an uploading task keeps its progress line
        // even when nothing can be measured.
        EXPECT_TRUE(TaskParts::showsProgress(l));
    }

    // A stalled pass has no time left, and its sentence names the remote by its label.
    TaskLook stalled = look(TaskState::uploading(1));
    JobLook slow = pass(TransferJob::State::running(), 500, 1000, 10);
    // An estimate is given on purpose, so that its absence from the expected figures comes from
    // the stall and not from a missing value.
    slow.stats.eta = 60;
    slow.stalledMinutes = 7;
    slow.googleSaidStop = true;
    stalled.jobs = {slow};
    EXPECT_EQ(TaskParts::stateParts(stalled, now, utc).figures, QStringList{u"50%"_s});
    EXPECT_EQ(TaskParts::problem(stalled),
              u"No progress for 7 min: Google said stop, maybe its daily upload limit"_s);
    EXPECT_TRUE(TaskParts::problemStalled(stalled));
    // With no word from Google the sentence falls back to the remote being offline, and names it
    // "Photos", the label.
    stalled.jobs.first().googleSaidStop = false;
    EXPECT_EQ(TaskParts::problem(stalled), u"No progress for 7 min: Photos may be offline"_s);
}

// A countdown never goes below 0, counts a started second whole, and gives the start with the date
// when it falls on another day.
TEST(TaskParts, CountdownsAndStartTimes)
{
    // The start time is optional: without one the countdown reads 0:00:00 and the clock time is
    // that of now, 09:30. 61.2 seconds ahead count as 62, hence 0:01:02, while the start at
    // 09:31:01.2 is cut to its minute.
    struct Row {
        const char* name;
        std::optional<QDateTime> fire;
        QStringList figures;
    };
    for (const Row& row : QList<Row>{
             {"ninety minutes ahead", now.addSecs(5400), {u"1:30:00"_s, u"at 11:00"_s}},
             {"a part of a second", now.addMSecs(61'200), {u"0:01:02"_s, u"at 09:31"_s}},
             {"past but not yet overdue", now.addSecs(-30), {u"0:00:00"_s, u"at 09:29"_s}},
             {"no start time", std::nullopt, {u"0:00:00"_s, u"at 09:30"_s}},
             {"tomorrow", now.addSecs(16 * 3600), {u"16:00:00"_s, u"at 2026-12-19 01:30"_s}},
         }) {
        SCOPED_TRACE(row.name);
        TaskLook l = look(TaskState::scheduled());
        l.fireDate = row.fire;
        EXPECT_EQ(TaskParts::stateParts(l, now, utc), (TaskParts::State{u"Starts in"_s, row.figures}));
        // Even a start that has passed or is missing keeps ticking, because the state is still
        // "scheduled".
        EXPECT_TRUE(TaskParts::ticks(l));
    }
    // Five seconds past the check reads 0:00, not a negative time.
    const TaskLook settled = look(TaskState::settling(now.addSecs(-5), 2));
    EXPECT_EQ(TaskParts::stateParts(settled, now, utc), (TaskParts::State{u"Last check in"_s, {u"0:00"_s}}));
    EXPECT_FALSE(TaskParts::ticks(look(TaskState::uploading(1))));
}

// The end words, the glyph tip and the lines under a finished task.
TEST(TaskParts, TheEndOfATask)
{
    // Nothing was transferred, so the words say "nothing new" and the figures leave out files and
    // bytes; only the duration stays.
    TaskLook verified = finished(0, 0);
    verified.verified = true;
    PassResult check;
    // An empty second pass makes one check: checks are the passes after the first.
    verified.summary.passes.append(check);
    EXPECT_EQ(TaskParts::stateParts(verified, now, utc),
              (TaskParts::State{u"Verified, nothing new"_s, {u"1:02:05"_s}}));
    EXPECT_EQ(TaskParts::glyphTip(verified), u"1 check, nothing new"_s);

    TaskLook plain = finished(0, 0);
    // Without a duration no figure is left, and with a single pass and no checksum there is
    // nothing for a glyph tip to say.
    plain.elapsed.reset();
    EXPECT_EQ(TaskParts::stateParts(plain, now, utc), (TaskParts::State{u"Done, nothing new"_s, {}}));
    EXPECT_EQ(TaskParts::glyphTip(plain), std::nullopt);

    TaskLook found = finished(10, 1000);
    PassResult late;
    late.transferred = 3;
    // The passes now carry 10, 0 and 3 files. The tip counts the two later passes as checks and
    // reports only their 3 files, not the 13 of the whole task.
    found.summary.passes += {check, late};
    ChecksumTally tally;
    tally.matched = 13;
    // Stored in lower case, expected in the tip as "MD5".
    tally.hash = u"md5"_s;
    found.checksum = tally;
    EXPECT_EQ(TaskParts::glyphTip(found),
              u"2 checks, the last checks found 3 new files. Checksum: 13 of 13 files match, MD5"_s);

    // Problem sentences: the report's note first, then the checksum's words, then the last line.
    TaskLook problems = finished(2, 200);
    // The sources of a problem sentence are added from weakest to strongest, and each earlier one
    // stays set. Every new expectation therefore proves precedence, not just that the new source
    // is read.
    problems.summary.passes.first().problems = {u"first line"_s, u"last line"_s};
    EXPECT_EQ(TaskParts::problem(problems), u"last line"_s);
    ChecksumTally differ;
    differ.matched = 1;
    differ.differ = 1;
    problems.checksum = differ;
    EXPECT_EQ(TaskParts::problem(problems), differ.problemWords());
    problems.reportNote = u"The report could not be written."_s;
    EXPECT_EQ(TaskParts::problem(problems), u"The report could not be written."_s);
    EXPECT_EQ(TaskParts::problem(look(TaskState::overdue())), u"Its time came while this app was closed."_s);
    EXPECT_EQ(TaskParts::problem(look(TaskState::interrupted())), u"This app was closed while it ran."_s);

    // A verified task's note reads as plain words; the kept name hides behind a problem unless the
    // check is why it was kept.
    TaskLook noted = finished(4, 400);
    noted.verified = true;
    noted.verifiedNote = u"source file is being updated"_s;
    noted.nameKept = NameKept{u"Shoot"_s, NameKept::Why::taken};
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(TaskParts::verifiedLine(noted));
    EXPECT_EQ(TaskParts::verifiedLine(noted)->second, u"source file is being updated"_s);
    EXPECT_EQ(TaskParts::keptName(noted), noted.nameKept->words());
    // A report note counts as a problem, and it pushes out both the verified note and the kept
    // name.
    noted.reportNote = u"The report could not be sent."_s;
    EXPECT_EQ(TaskParts::verifiedLine(noted), std::nullopt);
    EXPECT_EQ(TaskParts::keptName(noted), std::nullopt);
    // The same problem is still present; only the reason changes, and the kept name shows again
    // because the check itself explains it.
    noted.nameKept->why = NameKept::Why::check;
    EXPECT_EQ(TaskParts::keptName(noted), noted.nameKept->words());
}

// What a stop or an end could not take away from the remote has a line of its own: as state figures
// the sentences were dropped for want of room, and the row said only "Cancelled".
TEST(TaskParts, WhatAnEndedTaskLeftOnTheRemoteIsNamedOnItsOwnLine)
{
    // The flag beside the file names picks the verb: true reads "was left", false reads "may be
    // left". Up to three names are written out, so five files read as three names "and 2 more".
    // One folder with a leftover note is named, several are only counted.
    struct Row {
        const char* what;
        TaskState state;
        RcloneKit::TransferJob::HalfLeft half;
        QStringList notes;
        std::optional<QString> line;
    };
    const Row rows[] = {
        {"cancelled, nothing left", TaskState::cancelled(), {}, {}, std::nullopt},
        {"cancelled beside a partial file",
         TaskState::cancelled(),
         {{u"Shoot/film.bin"_s}, true},
         {},
         u"A partial file was left: Shoot/film.bin."_s},
        {"cancelled with the server away",
         TaskState::cancelled(),
         {{u"film.bin"_s}, false},
         {u"ch"_s},
         u"A partial file may be left: film.bin. !STILL UPLOADING.txt is still in ch."_s},
        {"failed where the remote could not be looked at",
         TaskState::failed(u"The remote said no."_s),
         {{u"a.bin"_s, u"b.bin"_s, u"c.bin"_s, u"d.bin"_s, u"e.bin"_s}, false},
         {},
         u"5 partial files may be left: a.bin, b.bin, c.bin and 2 more."_s},
        {"finished, two notes left",
         TaskState::finished(),
         {},
         {u"Shoot"_s, u"Grade"_s},
         u"!STILL UPLOADING.txt is still in 2 folders."_s},
        {"still going", TaskState::uploading(1), {{u"film.bin"_s}, false}, {u"ch"_s}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TaskLook l = look(row.state);
        l.halfLeft = row.half;
        l.notesLeft = row.notes;
        EXPECT_EQ(TaskParts::leftBehind(l), row.line);
        // An ended task with nothing left has no sentence that could slip into the figures. The
        // task still going has no line either, but does have leftovers set, so it passes on to the
        // check below.
        if (l.isEnded() && !row.line)
            continue;
        // The state line keeps to its short figures.
        for (const QString& figure : TaskParts::stateParts(l, now, utc).figures)
            EXPECT_FALSE(figure.contains(u"left"_s) || figure.contains(u"STILL"_s)) << figure.toStdString();
    }
}

// Which buttons, menu entries, details and detail lines a state brings.
TEST(TaskParts, ButtonsMenusAndDetails)
{
    // Try now needs the root model; the held job's reason chooses its tip and its next-try line.
    TaskLook held = heldUpload(TransferJob::Hold::connection);
    // Try now has to be the first button, ahead of Cancel; the hold's reason changes only its help
    // text.
    EXPECT_EQ(TaskParts::buttons(held, false).first().help,
              u"Try now instead of waiting for the connection to come back."_s);
    EXPECT_EQ(TaskParts::details(held, now, utc).size(), 1);
    // Details are switched on here, yet a held job keeps the detail closed, and the single line
    // above is shown in its place.
    EXPECT_FALSE(TaskParts::detailsOpen(held, true));
    // Without the app Try now has nothing to act through, so the button goes and Cancel alone
    // remains.
    held.hasApp = false;
    EXPECT_EQ(titles(TaskParts::buttons(held, false)), QStringList{u"Cancel"_s});
    EXPECT_EQ(TaskParts::buttons(heldUpload(TransferJob::Hold::dailyLimit), false).first().help,
              u"Try now instead of waiting for Google's daily upload limit to free up."_s);

    // Status links bring Share before Cancel, and only to going tasks.
    const TaskLook quiet = look(TaskState::waitingQuiet());
    EXPECT_EQ(titles(TaskParts::buttons(quiet, true)),
              (QStringList{u"Start now"_s, u"Share status"_s, u"Cancel"_s}));
    EXPECT_EQ(titles(TaskParts::menu(quiet, true)), (QStringList{u"Share status"_s, u"Cancel"_s}));
    EXPECT_EQ(titles(TaskParts::buttons(look(TaskState::cancelled()), true)), QStringList{u"Run again"_s});
    // Links add nothing to an ended task, and a clean finish keeps an empty list of buttons.
    EXPECT_EQ(TaskParts::buttons(finished(1, 1), true), QList<TaskParts::Button>{});

    // The detail opens with details on, for a state with passes and no held job.
    TaskLook settling = look(TaskState::settling(now.addSecs(60), 1));
    // The 12 files of the detail line come from the summary's passes; the job added below holds
    // bytes only.
    settling.summary.passes = {PassResult{12}};
    EXPECT_FALSE(TaskParts::detailsOpen(settling, true));
    // One pass job, even a finished one, is what lets the detail open; the same state without jobs
    // kept it closed.
    settling.jobs = {pass(TransferJob::State::done(), 10, 10)};
    EXPECT_TRUE(TaskParts::detailsOpen(settling, true));
    EXPECT_FALSE(TaskParts::detailsOpen(settling, false));
    EXPECT_EQ(TaskParts::details(settling, now, utc),
              (QList<DetailLine>{{u"12 files uploaded so far"_s, LineFit::sentence}}));
    for (TaskState state : {TaskState::waitingConfig(u"x"_s), TaskState::waitingQuiet(),
                            TaskState::scheduled(), TaskState::overdue(), TaskState::verifying()}) {
        TaskLook l = look(state);
        // Gives these states the job that opened the detail above, so that the state alone can be
        // what keeps it closed.
        l.jobs = settling.jobs;
        EXPECT_FALSE(TaskParts::detailsOpen(l, true)) << state.name().toStdString();
    }
    // The route uses the remote's name, "photos:2026", and sets two spaces on either side of the
    // arrow.
    EXPECT_EQ(TaskParts::route(look(TaskState::scheduled())), u"/home/ann/Shoot  \u2192  photos:2026"_s);
    TaskLook three = look(TaskState::scheduled());
    // Three items name the first and count the others: 3 - 1 = 2 more.
    three.spec.items += {LocalItem(u"/home/ann/a.txt"_s, false), LocalItem(u"/home/ann/b.txt"_s, false)};
    EXPECT_EQ(TaskParts::route(three), u"/home/ann/Shoot and 2 more  \u2192  photos:2026"_s);
    EXPECT_EQ(TaskParts::place(three), u"To photos:2026"_s);
}

// The upload-task form of the detail's figures: every pass job summed, the list counted only when
// every job planned its files.
TEST(TaskParts, TheDetailFiguresOfATask)
{
    // Supplies the 3725 seconds expected as elapsed. The byte figures below come from the jobs,
    // which sum to the same 300.
    TaskLook l = finished(2, 300);
    JobLook first = pass(TransferJob::State::done(), 100, 100, 0);
    first.hasPlanned = true;
    first.landedBytes = 100;
    first.sentAgainCount = 1;
    JobLook second = pass(TransferJob::State::done(), 200, 200, 0);
    second.hasPlanned = true;
    // Kept below the 200 bytes sent, so the two sums differ: 100 + 200 = 300 sent, 100 + 150 = 250
    // landed. A mix-up of the fields would show.
    second.landedBytes = 150;
    l.jobs = {first, second};
    RcloneKit::TransferFiles files;
    files.done = {{u"Shoot/a"_s, 100, std::nullopt, 1}, {u"Shoot/b"_s, 200, std::nullopt, 1}};
    // Skipped files count towards the total but not as done: 2 done and 1 skipped give 2 of 3.
    files.skipped = {{u"Shoot/c"_s, 5, std::nullopt, 1}};
    DetailFigures d = taskDetailFigures(l, files);
    EXPECT_EQ(d.figures.bytes, 300);
    EXPECT_EQ(d.figures.totalBytes, 300);
    EXPECT_EQ(d.landed, 250);
    EXPECT_EQ(d.again, 1);
    EXPECT_EQ(d.elapsed, 3725.0);
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.listed, (DetailFigures::Listed{2, 3}));

    // One job without a planned list is enough to drop the count, since a total over only some of
    // the jobs would be too small.
    l.jobs[1].hasPlanned = false;
    EXPECT_EQ(taskDetailFigures(l, files).listed, std::nullopt);
    // No jobs at all is not the same as an unplanned job: the count is then present and reads 0 of
    // 0.
    l.jobs.clear();
    EXPECT_EQ(taskDetailFigures(l, {}).listed, (DetailFigures::Listed{0, 0}));
    // Overdue looks like a stop on the row, but the task can still be started, so its figures are
    // not those of an ended task.
    EXPECT_FALSE(taskDetailFigures(look(TaskState::overdue()), {}).ended);
    EXPECT_FALSE(taskDetailFigures(look(TaskState::uploading(1)), {}).ended);
}
