#include "Ferrow/StatusViews/DetailFigures.h"
#include "Ferrow/StatusViews/JobLook.h"
#include "support/QStringPrinter.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::CurrentTransfer;
using RcloneKit::TransferFiles;
using Cell = DetailFigures::Cell;
using Line = TransferFiles::Line;

namespace {

const QTimeZone utc = QTimeZone::utc();
const QDateTime morning(QDate(2026, 12, 18), QTime(9, 30), utc);

DetailFigures running(qint64 bytes, qint64 total, double speed = 0, std::optional<qint64> left = {})
{
    DetailFigures d;
    d.figures.bytes = bytes;
    d.figures.totalBytes = total;
    d.figures.speed = speed;
    d.figures.secondsLeft = left;
    return d;
}

DetailFigures ended(qint64 bytes, std::optional<double> elapsed, qint64 landed = 0, qint64 again = 0)
{
    DetailFigures d;
    d.ended = true;
    d.figures.bytes = bytes;
    d.elapsed = elapsed;
    d.landed = landed;
    d.again = again;
    return d;
}

QString value(const QList<Cell>& cells, const QString& label)
{
    for (const Cell& cell : cells)
        if (cell.label == label)
            return cell.value;
    return u"(no cell)"_s;
}

QStringList labels(const QList<Cell>& cells)
{
    QStringList out;
    for (const Cell& cell : cells)
        out.append(cell.label);
    return out;
}

} // namespace

TEST(DetailFigures, PartOfTheWhole)
{
    struct Case {
        qint64 x, total;
        QString text;
    };
    const Case cases[] = {
        {1'200'000'000, 3'400'000'000, u"1.2 of 3.4 GB"_s},
        {950, 1200, u"950 B of 1.2 KB"_s},
        {1'200'000, 3'400'000'000, u"1.2 MB of 3.4 GB"_s},
        {5000, 1000, u"5.0 KB"_s},
        {0, 0, u"0 of 0 B"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetailFigures::part(c.x, c.total), c.text) << c.x << " of " << c.total;
}

TEST(DetailFigures, RunningCells)
{
    const QStringList six{u"Sent"_s, u"Speed"_s, u"Time left"_s, u"Finishes"_s, u"Files"_s, u"Elapsed"_s};
    const auto nothing = running(0, 0).cells(morning, utc);
    EXPECT_EQ(labels(nothing), six);
    for (const Cell& cell : nothing)
        EXPECT_EQ(cell.value, u"-"_s) << cell.label.toStdString();
    EXPECT_EQ(value(running(1500, 0).cells(morning, utc), u"Sent"_s), u"1.5 KB"_s);
    EXPECT_EQ(value(running(1, 10, 0.5).cells(morning, utc), u"Speed"_s), u"-"_s);
    EXPECT_EQ(value(running(1, 10, 2'500'000.7).cells(morning, utc), u"Speed"_s), u"2.5 MB/s"_s);
    EXPECT_EQ(value(running(1, 10, std::numeric_limits<double>::infinity()).cells(morning, utc), u"Speed"_s),
              u"-"_s);
    EXPECT_EQ(value(running(1, 10, 1e30).cells(morning, utc), u"Speed"_s), u"-"_s) << "beyond 64 bits";
    EXPECT_EQ(value(running(1, 10, std::nan("")).cells(morning, utc), u"Speed"_s), u"-"_s);

    // "Finishes" follows the clock: tomorrow before midnight, today after.
    const DetailFigures late = running(1, 10, 5, 3 * 3600);
    const QDateTime evening(QDate(2026, 12, 18), QTime(23, 0), utc);
    EXPECT_EQ(value(late.cells(evening, utc), u"Finishes"_s), u"tomorrow 02:00"_s);
    EXPECT_EQ(value(late.cells(evening.addSecs(3600 + 60), utc), u"Finishes"_s), u"today 03:01"_s);
    EXPECT_EQ(value(late.cells(evening, utc), u"Time left"_s), u"3 h 00 min"_s);

    DetailFigures listed = running(1, 10);
    listed.listed = DetailFigures::Listed{12, 40};
    listed.elapsed = 3725.5;
    EXPECT_EQ(value(listed.cells(morning, utc), u"Files"_s), u"12 of 40"_s);
    EXPECT_EQ(value(listed.cells(morning, utc), u"Elapsed"_s), u"1:02:06"_s) << "halves away from zero";
    DetailFigures counted = running(1, 10);
    counted.figures.files = 3;
    counted.figures.totalFiles = 9;
    EXPECT_EQ(counted.filesText(), u"3 of 9"_s);
    counted.figures.totalFiles = 0;
    EXPECT_EQ(counted.filesText(), u"3"_s);
}

// While a server is lost, or the job waits to try again, rclone's figures are of the moment before:
// a 300 MB file it gave up on reads "61.6 of 61.6 MB, 0 s left, 650.7 KB/s" in its statistics. The
// cells say what still counts of the whole and no speed or time left.
TEST(DetailFigures, AHoldSaysWhatWasSentOfTheWholeAndNoSpeedOrTimeLeft)
{
    JobLook look;
    look.plan.kind = RcloneKit::JobPlan::Kind::upload;
    look.state = RcloneKit::TransferJob::State::running();
    look.stats.bytes = 61'600'000;
    look.stats.totalBytes = 61'600'000;
    look.stats.speed = 650'700;
    look.stats.eta = 0;
    look.toSend = 300'000'000;
    const QList<Cell> moving = DetailFigures::forJob(look, {}).cells(morning, utc);
    EXPECT_EQ(value(moving, u"Speed"_s), u"650.7 KB/s"_s) << "nothing said of a loss yet";

    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "waiting to try again" : "rclone trying again");
        JobLook still = look;
        if (held) {
            still.state = RcloneKit::TransferJob::State::queued();
            still.held = true;
        } else {
            still.connectionLost = true;
        }
        const QList<Cell> cells = DetailFigures::forJob(still, {}).cells(morning, utc);
        EXPECT_EQ(value(cells, u"Sent"_s), u"61.6 of 300.0 MB"_s);
        EXPECT_EQ(value(cells, u"Speed"_s), u"-"_s);
        EXPECT_EQ(value(cells, u"Time left"_s), u"-"_s);
        EXPECT_EQ(value(cells, u"Finishes"_s), u"-"_s);
        // The bytes of the try rclone threw away no longer count.
        still.thrownAway = 61'600'000;
        EXPECT_EQ(value(DetailFigures::forJob(still, {}).cells(morning, utc), u"Sent"_s),
                  u"0 B of 300.0 MB"_s);
    }
}

TEST(DetailFigures, EndedCellsAreFourOrSix)
{
    const QStringList four{u"Sent"_s, u"Average"_s, u"Took"_s, u"Files"_s};
    EXPECT_EQ(labels(ended(1000, 10).cells(morning, utc)), four);
    const auto again = ended(1000, 10, 800, 2).cells(morning, utc);
    EXPECT_EQ(labels(again),
              (QStringList{u"Landed"_s, u"Sent"_s, u"Went again"_s, u"Average"_s, u"Took"_s, u"Files"_s}));
    EXPECT_EQ(value(again, u"Went again"_s), u"2 files"_s);
    EXPECT_EQ(value(again, u"Landed"_s), u"800 B"_s);
    EXPECT_EQ(labels(ended(1000, 10, 1000, 2).cells(morning, utc)), four) << "all that went landed";

    const auto quick = ended(5000, 0.4).cells(morning, utc);
    EXPECT_EQ(value(quick, u"Average"_s), u"-"_s);
    EXPECT_EQ(value(quick, u"Took"_s), u"0:00:00"_s);
    const auto minute = ended(9'050'000, 90.5).cells(morning, utc);
    EXPECT_EQ(value(minute, u"Took"_s), u"0:01:31"_s);
    EXPECT_EQ(value(minute, u"Average"_s), u"100.0 KB/s"_s);
    EXPECT_EQ(value(ended(0, std::nullopt).cells(morning, utc), u"Took"_s), u"-"_s);
    EXPECT_EQ(value(ended(10, std::numeric_limits<double>::quiet_NaN()).cells(morning, utc), u"Took"_s),
              u"-"_s);
    EXPECT_EQ(value(ended(10, 1e300).cells(morning, utc), u"Took"_s), u"-"_s);
}

TEST(DetailFigures, MovingLinesAndFileWords)
{
    EXPECT_EQ(MovingLines::make(0, 0, std::nullopt, false, {}), std::nullopt);
    const QList<CurrentTransfer> three{{u"a.mov"_s, 1, 10, 42, 2e6, 5},
                                       {u"b.mov"_s, 1, 10, std::nullopt, 2e6, 5},
                                       {u"c.mov"_s, 1, 10, 7, 2e6, 5}};
    const auto nothingYet = MovingLines::make(0, 0, std::nullopt, false, three);
    ASSERT_TRUE(nothingYet);
    EXPECT_EQ(nothingYet->amount, u"-"_s);
    EXPECT_EQ(nothingYet->files, (QList<MovingLines::File>{{u"a.mov"_s, u"42%"_s}, {u"b.mov"_s, QString()}}));
    const auto going = MovingLines::make(1'200'000'000, 3'400'000'000, 2'500'000.0, false, {});
    EXPECT_EQ(going, (MovingLines{u"1.2 of 3.4 GB"_s, u"2.5 MB/s"_s, {}}));
    EXPECT_EQ(MovingLines::make(1500, 0, 2'500'000.0, true, {})->speed, u"-"_s) << "stalled";
    EXPECT_EQ(MovingLines::make(1500, 0, std::nullopt, false, {})->amount, u"1.5 KB"_s);
    EXPECT_EQ(sentAgainWords(1'200'000'000, 3), u"1.2 GB sent, 3 files went again"_s);

    const Line sending{u"clip.mov"_s, 10'000'000,
                       CurrentTransfer{u"clip.mov"_s, 1, 10'000'000, 42, 2'500'000, 61}, 1};
    EXPECT_EQ(FileLineWords::right(sending, FileState::sending, false),
              u"42%   2.5 MB/s   2 min   10.0 MB"_s);
    const Line thrice{u"a.txt"_s, 1200, std::nullopt, 3};
    EXPECT_EQ(FileLineWords::right(thrice, FileState::done, false), u"1.2 KB   Sent 3 times"_s);
    EXPECT_EQ(FileLineWords::right(thrice, FileState::done, true), u"1.2 KB"_s);
    EXPECT_EQ(FileLineWords::tries(thrice), u"Sent 3 times"_s);
    const Line once{u"b.txt"_s, std::nullopt, std::nullopt, 1};
    EXPECT_EQ(FileLineWords::right(once, FileState::waiting, false), QString());
    EXPECT_EQ(FileLineWords::tries(once), std::nullopt);

    EXPECT_EQ(FigureValue::parts(u"12 of 40"_s), (QStringList{u"12"_s, u"of 40"_s}));
    EXPECT_EQ(FigureValue::parts(u"1.2 of 3.4 GB"_s), (QStringList{u"1.2"_s, u"of 3.4 GB"_s}));
    EXPECT_EQ(FigureValue::parts(u"2.5 MB/s"_s), (QStringList{u"2.5 MB/s"_s}));
}

// An upload task's jobs as one list: job after job, names prefixed by the job's title, one try each.
TEST(DetailFigures, MergedFilesOfSeveralJobs)
{
    EXPECT_EQ(mergedFiles(QList<std::pair<QString, TransferFiles>>{}), TransferFiles{});
    TransferFiles first;
    first.done = {{u"a.mov"_s, 10, std::nullopt, 3}, {u"b.mov"_s, 20, std::nullopt, 1}};
    first.waiting = {{u"c.mov"_s, 30, std::nullopt, 1}};
    TransferFiles second;
    second.done = {{u"a.mov"_s, 5, std::nullopt, 1}};
    second.sending = {{u"d.mov"_s, 7, CurrentTransfer{u"d.mov"_s, 1, 7, 14, 1, 1}, 2}};
    second.skipped = {{u"e.mov"_s, std::nullopt, std::nullopt, 1}};

    EXPECT_EQ(mergedFiles({{u"Day 1"_s, first}}), first) << "one job keeps its own lines and tries";
    const TransferFiles merged = mergedFiles({{u"Day 1"_s, first}, {u"Day 2"_s, second}});
    EXPECT_EQ(merged.done, (QList<Line>{{u"Day 1/a.mov"_s, 10, std::nullopt, 1},
                                        {u"Day 1/b.mov"_s, 20, std::nullopt, 1},
                                        {u"Day 2/a.mov"_s, 5, std::nullopt, 1}}));
    EXPECT_EQ(merged.waiting, (QList<Line>{{u"Day 1/c.mov"_s, 30, std::nullopt, 1}}));
    EXPECT_EQ(merged.sending,
              (QList<Line>{{u"Day 2/d.mov"_s, 7, CurrentTransfer{u"d.mov"_s, 1, 7, 14, 1, 1}, 1}}));
    EXPECT_EQ(merged.skipped, (QList<Line>{{u"Day 2/e.mov"_s, std::nullopt, std::nullopt, 1}}));
    EXPECT_EQ(merged.total(), 6);
}
