/*
 * Follows the files of a job from the plan to what is shown of them. A walk or a given list yields
 * the planned names and sizes; sort() places these, with the copied and moving files, into
 * sending, waiting, done and skipped lines. KeptFiles must give the same lines while it updates
 * them from look to look, so sort() is the yardstick for it. The last test adds up bytes, speed
 * and time left over several runs.
 */
#include "RcloneKit/Transfer/TransferFiles.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Line = TransferFiles::Line;

namespace {

// The content doesn't matter, only its length, which the listings report as the size. A failed
// assertion leaves this helper but not the test that called it.
void writeFile(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(bytes, 'x'));
}

// Without arguments the plan is a copy of the whole source folder. No `filesFrom` and an empty one
// are different things: the first walks the folder, the second lists nothing.
JobPlan upload(const QString& source, QStringList arguments = {},
               std::optional<QStringList> filesFrom = std::nullopt)
{
    JobPlan plan;
    plan.kind = JobPlan::Kind::upload;
    plan.source = source;
    plan.arguments = arguments.isEmpty() ? QStringList{u"copy"_s, source, u"gd:x"_s} : arguments;
    plan.filesFrom = std::move(filesFrom);
    return plan;
}

// A size of 0 stands for one that isn't known yet; the sort then looks for it elsewhere.
CurrentTransfer moving(const QString& name, qint64 bytes, qint64 size)
{
    CurrentTransfer t;
    t.name = name;
    t.bytes = bytes;
    t.size = size;
    return t;
}

TransferStats run(qint64 bytes, qint64 total, double speed, std::optional<qint64> eta = std::nullopt)
{
    TransferStats s;
    s.bytes = bytes;
    s.totalBytes = total;
    s.speed = speed;
    s.eta = eta;
    return s;
}

// The four groups as text, for a failure's message.
std::string shown(const TransferFiles& files)
{
    // Each line reads name:size:tries, with "-" for no size and "~" for a file on the move. A
    // running job may read "b:20:2~ | c:30:1 d:40:1 | a:10:1 | ", where the empty last part means
    // nothing was skipped.
    QStringList groups;
    for (const QList<Line>* group : {&files.sending, &files.waiting, &files.done, &files.skipped}) {
        QStringList lines;
        for (const Line& line : *group)
            lines.append(u"%1:%2:%3%4"_s.arg(line.name, line.size ? QString::number(*line.size) : u"-"_s)
                             .arg(line.tries)
                             .arg(line.moving ? u"~"_s : QString()));
        groups.append(lines.join(u' '));
    }
    return groups.join(u" | "_s).toStdString();
}

} // namespace

// Every file has a size of its own, so a wrong size or a mixed-up entry shows in the comparison.
TEST(PlannedFiles, ListsTheRegularFilesOfAFolderInByteOrder)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"Shot"_s);
    writeFile(root + u"/B"_s, 1);
    writeFile(root + u"/Z"_s, 2);
    writeFile(root + u"/a"_s, 3);
    writeFile(root + u"/.hidden"_s, 4);
    writeFile(root + u"/.DS_Store"_s, 5);
    writeFile(root + u"/deep/THUMBS.DB"_s, 6);
    writeFile(root + u"/deep/er/ünï.mov"_s, 7);
    ASSERT_TRUE(QDir().mkpath(root + u"/empty"_s));
    ASSERT_TRUE(QFile::link(root + u"/a"_s, root + u"/link"_s));
    ASSERT_TRUE(QFile::link(root + u"/deep"_s, root + u"/folderlink"_s));
    // Opening a named pipe with no writer would block, so a walk has to tell by its type that it
    // isn't a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/fifo"_s).constData(), 0600), 0);

    // The source ends in a slash here, and the names must still come out relative, without a
    // leading one.
    const auto files = PlannedFiles::of(upload(root + u"/"_s));
    ASSERT_TRUE(files);
    // Byte order puts "." before capitals and capitals before small letters, hence .hidden, B, Z,
    // a, deep. The links, the pipe, the empty folder and the two refused names, in either letter
    // case, don't appear.
    EXPECT_EQ(*files,
              (QList<PlannedFile>{
                  {u".hidden"_s, 4}, {u"B"_s, 1}, {u"Z"_s, 2}, {u"a"_s, 3}, {u"deep/er/ünï.mov"_s, 7}}));

    // A folder that isn't there gives an empty list, not none. None is kept for the kinds of job
    // that have no such listing, as the download and the deletion below show.
    EXPECT_EQ(PlannedFiles::of(upload(dir.filePath(u"missing"_s))), QList<PlannedFile>());
    EXPECT_EQ(PlannedFiles::of(upload(root + u"/a"_s)), QList<PlannedFile>())
        << "a file is no folder to walk";

    // For copyto the file comes from the command's first operand, not from `source`. One that is
    // gone keeps its line with size 0.
    const auto single = PlannedFiles::of(upload(root, {u"copyto"_s, root + u"/Z"_s, u"gd:x/Z"_s}));
    EXPECT_EQ(single, (QList<PlannedFile>{{u"Z"_s, 2}}));
    const auto gone = PlannedFiles::of(upload(root, {u"copyto"_s, root + u"/gone"_s, u"gd:x/gone"_s}));
    EXPECT_EQ(gone, (QList<PlannedFile>{{u"gone"_s, 0}}));

    // Given names keep their order and aren't filtered, so even .DS_Store stays. What is missing,
    // a link or a folder has size 0.
    const auto listed = PlannedFiles::of(
        upload(root, {}, QStringList{u"Z"_s, u"gone"_s, u".DS_Store"_s, u"link"_s, u"deep"_s}));
    EXPECT_EQ(listed, (QList<PlannedFile>{
                          {u"Z"_s, 2}, {u"gone"_s, 0}, {u".DS_Store"_s, 5}, {u"link"_s, 0}, {u"deep"_s, 0}}))
        << "a limited run lists its names as they stand";
    EXPECT_EQ(PlannedFiles::of(upload(root, {}, QStringList())), QList<PlannedFile>());

    JobPlan download = upload(root);
    download.kind = JobPlan::Kind::download;
    EXPECT_EQ(PlannedFiles::of(download), std::nullopt);
    download.kind = JobPlan::Kind::delete_;
    EXPECT_EQ(PlannedFiles::of(download), std::nullopt);

    // The variant that runs off the main thread gives the same kind of result. Names are relative
    // to the folder walked, here `deep`, and THUMBS.DB is left out again.
    EXPECT_EQ(FerrowTest::runTask(PlannedFiles::ofOffMain(upload(root + u"/deep"_s))),
              (QList<PlannedFile>{{u"er/ünï.mov"_s, 7}}));
}

TEST(TransferFiles, SortsTheLinesOfAJob)
{
    const QList<PlannedFile> planned{{u"a"_s, 10}, {u"b"_s, 20}, {u"c"_s, 30}, {u"d"_s, 40}};
    struct Case {
        const char* what;
        // None when there is no plan to compare with, as for a download: there can then be no
        // waiting or skipped lines.
        std::optional<QList<PlannedFile>> planned;
        QStringList copied;
        QList<CurrentTransfer> moving;
        bool ended;
        QHash<QString, qint64> tries;
        QHash<QString, qint64> sizes;
        TransferFiles files;
    };
    // The size is 0, so the first case has to take it from the plan: 20, and not the 7 that the
    // ledger's sizes hold for the same file.
    const CurrentTransfer bMoving = moving(u"b"_s, 5, 0);
    const CurrentTransfer xMoving = moving(u"x"_s, 5, 99);
    const CurrentTransfer yMoving = moving(u"y"_s, 5, 0);
    // Used twice in one list below, to show that a file already copied isn't shown as moving,
    // however often it is named.
    const CurrentTransfer aMoving = moving(u"a"_s, 5, 10);
    const Case cases[] = {
        {"a running job",
         planned,
         {u"a"_s},
         {bMoving},
         false,
         {{u"b"_s, 2}},
         {{u"b"_s, 7}},
         {{Line{u"b"_s, 20, bMoving, 2}},
          {Line{u"c"_s, 30, std::nullopt, 1}, Line{u"d"_s, 40, std::nullopt, 1}},
          {Line{u"a"_s, 10, std::nullopt, 1}},
          {}}},
        {"after its end the planned rest is skipped",
         planned,
         {u"a"_s},
         {},
         true,
         {},
         {},
         {{},
          {},
          {Line{u"a"_s, 10, std::nullopt, 1}},
          {Line{u"b"_s, 20, std::nullopt, 1}, Line{u"c"_s, 30, std::nullopt, 1},
           Line{u"d"_s, 40, std::nullopt, 1}}}},
        {"newest first; a name copied twice stands at its latest copy",
         std::nullopt,
         {u"p"_s, u"q"_s, u"p"_s},
         {},
         false,
         {{u"p"_s, 3}},
         {},
         {{},
          {},
          {Line{u"p"_s, std::nullopt, std::nullopt, 3}, Line{u"q"_s, std::nullopt, std::nullopt, 1}},
          {}}},
        {"copied and moving: done only",
         planned,
         {u"a"_s},
         {aMoving, aMoving},
         false,
         {},
         {},
         {{},
          {Line{u"b"_s, 20, std::nullopt, 1}, Line{u"c"_s, 30, std::nullopt, 1},
           Line{u"d"_s, 40, std::nullopt, 1}},
          {Line{u"a"_s, 10, std::nullopt, 1}},
          {}}},
        {"a moving size wins, then planned, then the ledger's, else none",
         std::nullopt,
         {},
         {xMoving, yMoving},
         false,
         {},
         {{u"x"_s, 1}},
         {{Line{u"x"_s, 99, xMoving, 1}, Line{u"y"_s, std::nullopt, yMoving, 1}}, {}, {}, {}}},
        {"a download has no waiting or skipped lines", std::nullopt, {}, {}, true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // A name without an entry in `tries` counts as tried once, which is why most expected
        // lines end in 1.
        const TransferFiles files =
            TransferFiles::sort(c.planned, c.copied, c.moving, c.ended, c.tries, c.sizes);
        EXPECT_EQ(files, c.files) << c.what;
        EXPECT_EQ(files.total(), c.files.total()) << c.what;
    }
}

TEST(KeptFiles, GivesWhatASortGivesAtEveryLookOfARandomCourse)
{
    // Seeded courses of a job: plans listed (a name planned twice among them) and listed again, files
    // landing (planned or not, now and then one that landed before), files on the move, restarts
    // and ends. At every look the kept lines are those a sort makes of the same state.
    int looks = 0;
    // The looks come to 40 seeds times 250 steps, 10,000 in all, so the final check allows fewer
    // than 2,500 remakes.
    int remade = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // The output of mt19937 for a given seed is fixed by the standard, so a failure can be
        // repeated from the seed and step in its message. The remainder is used because the
        // library's distributions may differ between implementations.
        std::mt19937 random(seed);
        // Gives 0 to n - 1, and n must not be 0. The draw from `copied` is therefore made only
        // after a check that it isn't empty.
        const auto below = [&](int n) { return int(random() % unsigned(n)); };
        std::optional<QList<PlannedFile>> planned;
        // The index belongs to one plan and must be made again whenever `planned` changes, since
        // update() and sort() receive both.
        TransferFiles::PlannedIndex index = TransferFiles::PlannedIndex::of(planned);
        QStringList copied;
        QList<CurrentTransfer> onTheMove;
        bool ended = false;
        FileLedger ledger;
        const QDateTime at(QDate(2025, 3, 5), QTime(9, 7), QTimeZone::utc());
        // Lives through the whole course of a seed, as the lines it keeps from one look to the
        // next are what is being tested.
        KeptFiles kept;
        // A file keeps its size, but for a rare one that changed since it was planned.
        const auto sizeOf = [&](const QString& file) {
            // Derived from the name, so the same file gets the same size, 0 to 899, each time it
            // is asked for; one answer in sixty is a byte larger.
            return qint64(qHash(file) % 900) + (below(60) == 0 ? 1 : 0);
        };
        // Files go roughly in the plan's order, `ahead` of the next one to land; a few are not planned.
        qsizetype next = 0;
        int others = 0;
        const auto name = [&](int ahead) {
            // Three times in four this is the planned file at that place, if the plan reaches so
            // far; otherwise it is an unplanned name.
            if (planned && next + ahead < planned->size() && below(4) != 0)
                return planned->at(next + ahead).name;
            return u"other %1"_s.arg(others + ahead);
        };
        for (int step = 0; step < 250; ++step) {
            // Out of a hundred rolls, 3 change the plan, 52 land files, 30 set what is moving and
            // 2 flip the end. The other 13 change nothing, so a look at an unchanged state is
            // tested as well.
            const int roll = below(100);
            if (roll < 3) {
                if (below(5) == 0) {
                    planned.reset();
                } else {
                    QList<PlannedFile> files;
                    // About a third of the names are drawn at random from sixty, the rest follow
                    // the counter, so a name can occur twice in one plan. The count may be 0,
                    // which gives an empty plan rather than none.
                    for (int i = 0, count = below(40); i < count; ++i)
                        files.append({u"f%1"_s.arg(below(3) == 0 ? below(60) : i), qint64(below(900))});
                    planned = files;
                }
                index = TransferFiles::PlannedIndex::of(planned);
                // Only the place in the plan starts over. `copied` and the ledger stay, so a new
                // plan may list files that have already landed.
                next = 0;
            } else if (roll < 55) {
                for (int i = 0, count = 1 + below(4); i < count; ++i) {
                    const QString landed =
                        below(30) == 0 && !copied.isEmpty() ? copied.at(below(int(copied.size()))) : name(0);
                    // value() gives an empty entry once `next` is past the end, which matches no
                    // landed name, so `next` can't run on beyond the plan.
                    if (planned && landed == planned->value(next).name)
                        ++next;
                    else if (landed == u"other %1"_s.arg(others))
                        ++others;
                    copied.append(landed);
                    ledger.landed(landed, sizeOf(landed), at.addSecs(step));
                }
            } else if (roll < 85) {
                onTheMove.clear();
                // Bytes grow as a file goes, but now and then it starts again.
                for (int i = 0, count = below(5); i < count; ++i) {
                    // Up to four files ahead of the next to land. The same name may be drawn
                    // twice, so the moving list can hold repeats.
                    const QString going = name(below(5));
                    onTheMove.append(moving(going, below(20) == 0 ? 0 : 10 * qint64(step),
                                            below(3) == 0 ? 0 : sizeOf(going)));
                }
                ledger.see(onTheMove, at.addSecs(step));
            } else if (roll < 87) {
                ended = !ended;
            }
            const TransferFiles& lines = kept.update(planned, index, copied, onTheMove, ended, ledger);
            const TransferFiles sorted =
                TransferFiles::sort(planned, index, copied, onTheMove, ended, ledger);
            // Stops at the first difference, because each later look would build on lines that are
            // already wrong.
            ASSERT_EQ(lines, sorted) << "seed " << seed << ", step " << step << "\n kept:   " << shown(lines)
                                     << "\n sorted: " << shown(sorted);
            ++looks;
        }
        remade += kept.remade();
    }
    // The lines grow at most looks; they are made afresh only where the course turned.
    EXPECT_LT(remade, looks / 4);
}

TEST(KeptFiles, TheEndOfAJobPlacesNoLandedFileAgain)
{
    // A job's end turns its planned rest from waiting to skipped; the files that landed stay placed.
    QList<PlannedFile> files;
    for (int i = 0; i < 2000; ++i)
        files.append({u"frame %1.dat"_s.arg(i), qint64(100 + i)});
    const std::optional<QList<PlannedFile>> planned = files;
    const TransferFiles::PlannedIndex index = TransferFiles::PlannedIndex::of(planned);
    FileLedger ledger;
    QStringList copied;
    const QDateTime at(QDate(2025, 3, 5), QTime(9, 7), QTimeZone::utc());
    // 1,500 of the 2,000 planned files land, which leaves 500 waiting until the end.
    for (int i = 0; i < 1500; ++i) {
        copied.append(files.at(i).name);
        ledger.landed(files.at(i).name, files.at(i).size, at.addSecs(i));
    }
    KeptFiles kept;
    kept.update(planned, index, copied, {}, false, ledger);
    // Read before the second update, so that only what the end itself causes is compared.
    const int madeWhileRunning = kept.remade();
    const TransferFiles& ended = kept.update(planned, index, copied, {}, true, ledger);
    EXPECT_EQ(ended, TransferFiles::sort(planned, index, copied, {}, true, ledger));
    EXPECT_EQ(ended.skipped.size(), 500);
    EXPECT_TRUE(ended.waiting.isEmpty());
    // An unchanged count shows that the rest moved from waiting to skipped without the 1,500
    // landed lines being made again.
    EXPECT_EQ(kept.remade(), madeWhileRunning);
}

TEST(TransferFigures, AddsTheFiguresOfSeveralRuns)
{
    struct Case {
        const char* what;
        QList<TransferStats> runs;
        double speed;
        std::optional<qint64> secondsLeft;
    };
    // The time left is the bytes still to go over the summed speed, rounded up: 1,500 at 1,000 B/s
    // is 1.5 and gives 2, while 100,000,000 at 1,000 is 100,000 seconds, over a day's 86,400, and
    // gives none. With all sent, the longest time a run reports counts, and the 90,000 there is
    // passed over as longer than a day.
    const Case cases[] = {
        {"nothing", {}, 0, std::nullopt},
        {"speeds under 1 B/s count as 0", {run(0, 0, 2'000'000), run(0, 0, 0.5, 3)}, 2'000'000, std::nullopt},
        {"what is left at the summed speed",
         {run(0, 5'000'000, 500), run(0, 5'000'000, 500, 5)},
         1000,
         10'000},
        {"more than a day left shows none, whatever a run says",
         {run(0, 100'000'000, 1000, 60)},
         1000,
         std::nullopt},
        {"rounded up", {run(0, 1'500, 1000)}, 1000, 2},
        {"all sent: the runs' longest time left stands",
         {run(10, 10, 5, 4), run(10, 10, 5, 9), run(0, 0, 5, 90'000)},
         15,
         9},
        {"too slow to judge: none", {run(0, 10, 0.9, 4)}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const TransferFigures f = TransferFigures::adding(c.runs);
        EXPECT_DOUBLE_EQ(f.speed, c.speed) << c.what;
        EXPECT_EQ(f.secondsLeft, c.secondsLeft) << c.what;
    }

    // Equal speeds but different totals, so that a mean of the two runs' fractions, 0.375, would
    // differ from the fraction of the sums.
    TransferStats a = run(100, 400, 10);
    a.transfers = 1;
    a.totalTransfers = 3;
    a.errors = 1;
    TransferStats b = run(50, 100, 10);
    b.transfers = 2;
    b.totalTransfers = 2;
    b.errors = 2;
    const TransferFigures sum = TransferFigures::adding({a, b});
    EXPECT_EQ(sum.bytes, 150);
    EXPECT_EQ(sum.totalBytes, 500);
    EXPECT_EQ(sum.files, 3);
    EXPECT_EQ(sum.totalFiles, 5);
    EXPECT_EQ(sum.errors, 3);
    // 500 - 150 leaves 350 bytes at 20 B/s, 17.5 seconds, rounded up to 18.
    EXPECT_EQ(sum.secondsLeft, 18);
    EXPECT_DOUBLE_EQ(*sum.fraction(), 0.3);
    const QDateTime now(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(sum.finishes(now), now.addSecs(18));
    EXPECT_EQ(TransferFigures().finishes(now), std::nullopt);

    TransferFigures f;
    // With a total of 0 there is no fraction to give, rather than 0 or a division by zero.
    EXPECT_EQ(f.fraction(), std::nullopt);
    f.bytes = 150;
    f.totalBytes = 100;
    // More bytes sent than the total would give 1.5; the fraction stops at 1.
    EXPECT_EQ(f.fraction(), 1.0);
}
