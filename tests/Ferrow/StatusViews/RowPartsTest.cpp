#include "Ferrow/StatusViews/RowParts.h"
#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Util/Format.h"
#include "support/QStringPrinter.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::CurrentTransfer;
using RcloneKit::JobPlan;
namespace Format = RcloneKit::Format;
using RcloneKit::TransferJob;
using State = TransferJob::State;
using Kind = JobPlan::Kind;

namespace {

const QTimeZone utc = QTimeZone::utc();
const QDateTime now(QDate(2026, 12, 18), QTime(9, 30), utc);

JobLook look(Kind kind, State state)
{
    JobLook l;
    l.plan.id = QUuid::createUuid();
    l.plan.kind = kind;
    l.plan.title = u"holiday"_s;
    switch (kind) {
    case Kind::download:
        l.plan.source = u"photos:2026/holiday"_s;
        l.plan.destination = u"/home/ann/Downloads"_s;
        l.plan.revealPath = u"/home/ann/Downloads/holiday"_s;
        break;
    case Kind::upload:
        l.plan.source = u"/home/ann/holiday"_s;
        l.plan.destination = u"photos:2026"_s;
        break;
    case Kind::delete_:
        l.plan.source = u"photos:2026/old"_s;
        break;
    }
    l.state = state;
    return l;
}

JobLook running(Kind kind, qint64 bytes, qint64 total, double speed = 0, std::optional<qint64> eta = {})
{
    JobLook l = look(kind, State::running());
    l.stats.bytes = bytes;
    l.stats.totalBytes = total;
    l.stats.speed = speed;
    l.stats.eta = eta;
    return l;
}

JobLook held(TransferJob::Hold reason, QDateTime until, bool down = false)
{
    JobLook l = look(Kind::upload, State::queued());
    l.held = true;
    l.hold = {reason, until, down};
    return l;
}

} // namespace

namespace Ferrow::RowParts {
void PrintTo(const State& state, std::ostream* out)
{
    *out << state.word.toStdString() << " [" << state.figures.join(u", "_s).toStdString() << "]";
}
} // namespace Ferrow::RowParts

// While a job runs through a fault its figures say what is true: no 100% before it is done, no time
// left while nothing moves (the job's speed is an average that outlives a lost connection).
TEST(TransferRowParts, RunningFiguresDuringFaults)
{
    // The time left as the job's figures give it, for `rest` bytes at `speed`.
    const auto left = [](qint64 rest, double speed) {
        RcloneKit::TransferStats stats;
        stats.totalBytes = rest;
        stats.speed = speed;
        return Format::left(*RcloneKit::TransferFigures::adding({stats}).secondsLeft) + u" left"_s;
    };
    const auto withFile = [](JobLook l, std::optional<double> speed) {
        l.stats.transferring = {
            CurrentTransfer{u"a.mov"_s, l.stats.bytes, l.stats.totalBytes, 50, speed, std::nullopt}};
        return l;
    };
    const struct {
        const char* what;
        JobLook job;
        QStringList figures;
    } rows[] = {
        {"every byte sent, the server gone",
         withFile(running(Kind::download, 1000, 1000, 80, 0), 0),
         {u"99%"_s, u"nothing moving"_s}},
        {"the connection lost midway",
         withFile(running(Kind::upload, 400, 1000, 2, 420), 0),
         {u"40%"_s, u"nothing moving"_s}},
        {"files say nothing of their speed",
         withFile(running(Kind::upload, 400, 1000, 2, 420), std::nullopt),
         {u"40%"_s, u"nothing moving"_s}},
        {"moving", withFile(running(Kind::upload, 400, 1000, 2, 420), 5000), {u"40%"_s, left(600, 2)}},
        {"moving, no time to tell", withFile(running(Kind::upload, 400, 1000, 0, 0), 5000), {u"40%"_s}},
        {"nearly done rounds down", running(Kind::upload, 996, 1000, 1, 4), {u"99%"_s, left(4, 1)}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RowParts::stateParts(row.job).figures, row.figures) << row.what;
}

// Each state of a job with its group, glyph, colour, word and figures, as the row shows them.
TEST(TransferRowParts, GroupGlyphWordAndFigures)
{
    JobLook resumed = running(Kind::upload, 500, 1000, 100, 5);
    resumed.crashResumes = 1;
    JobLook stalled = running(Kind::upload, 500, 1000, 100, 5);
    stalled.stalledMinutes = 12;
    JobLook over = running(Kind::download, 1500, 1000, 100, 5);
    JobLook deleting = look(Kind::delete_, State::running());
    deleting.stats.deletes = 3;
    JobLook deletingOne = deleting;
    deletingOne.stats.deletes = 1;
    JobLook doneAgain = look(Kind::download, State::done());
    doneAgain.stats.bytes = 1000;
    doneAgain.landedBytes = 800;
    doneAgain.sentAgainCount = 2;
    doneAgain.elapsed = 90.5;
    JobLook deleted = look(Kind::delete_, State::done());
    deleted.elapsed = 3.2;
    JobLook undefinedTime = look(Kind::upload, State::done());
    undefinedTime.stats.bytes = 10;
    undefinedTime.elapsed = std::numeric_limits<double>::infinity();

    struct Case {
        const char* what;
        JobLook job;
        StatusGroup group;
        QString glyph;
        QColor colour;
        QString word;
        QStringList figures;
    };
    const QString triangle = u"exclamationmark.triangle.fill"_s;
    const Case cases[] = {
        {"starting",
         running(Kind::upload, 0, 0),
         StatusGroup::moving,
         u"arrow.up.arrow.down"_s,
         Palette::motion(),
         u"Starting"_s,
         {}},
        {"half way with time left",
         running(Kind::upload, 500, 1000, 100, 5),
         StatusGroup::moving,
         u"arrow.up.arrow.down"_s,
         Palette::motion(),
         u"Uploading"_s,
         {u"50%"_s, u"5 s left"_s}},
        {"a download",
         running(Kind::download, 125, 1000, 25),
         StatusGroup::moving,
         u"arrow.up.arrow.down"_s,
         Palette::motion(),
         u"Downloading"_s,
         {u"13%"_s, u"35 s left"_s}},
        {"after a crash",
         resumed,
         StatusGroup::moving,
         u"arrow.up.arrow.down"_s,
         Palette::motion(),
         u"Resuming"_s,
         {u"50%"_s, u"5 s left"_s}},
        {"stalled: no time left, needs you",
         stalled,
         StatusGroup::needsYou,
         triangle,
         Palette::flag(),
         u"Uploading"_s,
         {u"50%"_s}},
        {"more bytes than planned: no percentage",
         over,
         StatusGroup::moving,
         u"arrow.up.arrow.down"_s,
         Palette::motion(),
         u"Downloading"_s,
         {u"5 s left"_s}},
        {"deleting 3 files",
         deleting,
         StatusGroup::moving,
         u"arrow.up.arrow.down"_s,
         Palette::motion(),
         u"Deleting"_s,
         {u"3 files"_s}},
        {"deleting 1 file",
         deletingOne,
         StatusGroup::moving,
         u"arrow.up.arrow.down"_s,
         Palette::motion(),
         u"Deleting"_s,
         {u"1 file"_s}},
        {"done, sent again: the landed size",
         doneAgain,
         StatusGroup::finished,
         u"checkmark.circle.fill"_s,
         Palette::done(),
         u"Done"_s,
         {u"800 B"_s, u"1:31"_s}},
        {"deleted",
         deleted,
         StatusGroup::finished,
         u"checkmark.circle.fill"_s,
         Palette::done(),
         u"Deleted"_s,
         {u"0:03"_s}},
        {"a time without a whole number shows none",
         undefinedTime,
         StatusGroup::finished,
         u"checkmark.circle.fill"_s,
         Palette::done(),
         u"Done"_s,
         {u"10 B"_s}},
        {"stopped",
         look(Kind::upload, State::stopped()),
         StatusGroup::finished,
         u"stop.circle"_s,
         Palette::textSecondary(),
         u"Stopped"_s,
         {}},
        {"stopped beside a partial file that may be left",
         [] {
             JobLook l = look(Kind::upload, State::stopped());
             l.halfLeft = {{u"film.bin"_s}, false};
             return l;
         }(),
         StatusGroup::finished,
         u"stop.circle"_s,
         Palette::textSecondary(),
         u"Stopped"_s,
         {u"A partial file may be left: film.bin"_s}},
        {"failed beside partial files",
         [] {
             JobLook l = look(Kind::upload, State::failed(u"No room"_s));
             l.halfLeft = {{u"a.bin"_s, u"b.bin"_s}, true};
             return l;
         }(),
         StatusGroup::needsYou,
         triangle,
         Palette::flag(),
         u"Failed"_s,
         {u"2 partial files were left: a.bin, b.bin"_s}},
        {"warning",
         look(Kind::upload, State::warning(u"1 file left out"_s)),
         StatusGroup::needsYou,
         triangle,
         Palette::flag(),
         u"Done, with a warning"_s,
         {}},
        {"failed",
         look(Kind::upload, State::failed(u"No room"_s)),
         StatusGroup::needsYou,
         triangle,
         Palette::flag(),
         u"Failed"_s,
         {}},
        {"waiting",
         look(Kind::upload, State::queued()),
         StatusGroup::waiting,
         u"clock"_s,
         Palette::textSecondary(),
         u"Waiting"_s,
         {}},
        {"held for Google's limit",
         held(TransferJob::Hold::dailyLimit, now.addSecs(3600)),
         StatusGroup::waiting,
         u"clock"_s,
         Palette::waiting(),
         u"Waiting for Google's daily limit"_s,
         {}},
        {"held for the connection",
         held(TransferJob::Hold::connection, now.addSecs(60), true),
         StatusGroup::waiting,
         u"clock"_s,
         Palette::waiting(),
         u"Waiting for the connection"_s,
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusGroup(c.job), c.group) << c.what;
        EXPECT_EQ(RowParts::statusIcon(c.job), (RowParts::Icon{c.glyph, c.colour})) << c.what;
        EXPECT_EQ(RowParts::stateParts(c.job), (RowParts::State{c.word, c.figures})) << c.what;
        EXPECT_EQ(RowParts::strong(c.job), c.group == StatusGroup::needsYou || c.group == StatusGroup::moving)
            << c.what;
    }
}

TEST(TransferRowParts, PlacesButtonsDetailsAndProblems)
{
    const JobLook down = look(Kind::download, State::done());
    EXPECT_EQ(RowParts::place(down), u"From photos:2026/holiday"_s);
    EXPECT_EQ(RowParts::route(down), u"photos:2026/holiday  \u2192  /home/ann/Downloads"_s);
    EXPECT_EQ(RowParts::revealPath(down), u"/home/ann/Downloads/holiday"_s);
    EXPECT_EQ(RowParts::revealPath(look(Kind::download, State::warning(u"w"_s))),
              u"/home/ann/Downloads/holiday"_s);
    EXPECT_EQ(RowParts::revealPath(look(Kind::download, State::stopped())), std::nullopt);
    EXPECT_EQ(RowParts::revealPath(look(Kind::download, State::failed(u"f"_s))), std::nullopt);
    EXPECT_EQ(RowParts::place(look(Kind::upload, State::done())), u"To photos:2026"_s);
    const JobLook gone = look(Kind::delete_, State::done());
    EXPECT_EQ(RowParts::place(gone), u"On photos:2026/old"_s);
    EXPECT_EQ(RowParts::route(gone), u"photos:2026/old"_s) << "no destination, no arrow";

    // Kept files once ended; the next-try sentence while held.
    JobLook kept = look(Kind::upload, State::done());
    kept.kept = 5;
    EXPECT_EQ(RowParts::details(kept, now, utc),
              (QList<DetailLine>{{u"5 files kept as they were"_s, LineFit::sentence}}));
    kept.kept = 1;
    EXPECT_EQ(RowParts::keptLine(kept), (QList<DetailLine>{{u"1 file kept as it was"_s, LineFit::sentence}}));
    EXPECT_EQ(
        RowParts::details(
            held(TransferJob::Hold::dailyLimit, QDateTime(QDate(2026, 12, 19), QTime(3, 0), utc)), now, utc),
        (QList<DetailLine>{{u"Next try tomorrow at 03:00"_s, LineFit::sentence}}));
    EXPECT_EQ(RowParts::details(held(TransferJob::Hold::connection, now.addSecs(60), true), now, utc),
              (QList<DetailLine>{{u"Next try when the network is back"_s, LineFit::sentence}}));
    EXPECT_EQ(RowParts::details(held(TransferJob::Hold::dailyLimit, now.addSecs(-1)), now, utc),
              QList<DetailLine>());
    EXPECT_EQ(RowParts::tryNowHelp(held(TransferJob::Hold::connection, now)),
              u"Try now instead of waiting for the connection to come back."_s);
    EXPECT_EQ(RowParts::tryNowHelp(held(TransferJob::Hold::dailyLimit, now)),
              u"Try now instead of waiting for Google's daily upload limit to free up."_s);

    // The problem: the state's sentence, or the stall words naming the far side.
    EXPECT_EQ(RowParts::problem(look(Kind::upload, State::failed(u"a: Failed to copy: 403"_s))),
              u"a: Failed to copy: 403"_s);
    JobLook stalled = running(Kind::upload, 1, 10);
    stalled.stalledMinutes = 12;
    EXPECT_EQ(RowParts::problem(stalled), u"No progress for 12 min: photos may be offline"_s);
    stalled.googleSaidStop = true;
    EXPECT_EQ(RowParts::problem(stalled),
              u"No progress for 12 min: Google said stop, maybe its daily upload limit"_s);

    // Progress, moving lines and the detail's opening.
    EXPECT_EQ(RowParts::progress(running(Kind::upload, 0, 0)), std::nullopt);
    EXPECT_EQ(RowParts::progress(running(Kind::upload, 2000, 1000)), 1.0);
    EXPECT_FALSE(RowParts::showsProgress(look(Kind::delete_, State::running())));
    EXPECT_EQ(RowParts::moving(running(Kind::upload, 0, 0)), std::nullopt);
    EXPECT_TRUE(RowParts::detailsOpen(running(Kind::upload, 0, 0), true));
    EXPECT_FALSE(RowParts::detailsOpen(running(Kind::upload, 0, 0), false));
    EXPECT_FALSE(RowParts::detailsOpen(look(Kind::upload, State::queued()), true));
    EXPECT_FALSE(RowParts::detailsOpen(look(Kind::delete_, State::done()), true));

    // Sent again only once ended, only when less landed than went.
    JobLook again = look(Kind::download, State::done());
    again.stats.bytes = 1000;
    again.landedBytes = 800;
    again.sentAgainCount = 2;
    EXPECT_EQ(RowParts::sentAgain(again), (RowParts::SentAgain{800, 1000, 2}));
    again.landedBytes = 1000;
    EXPECT_EQ(RowParts::sentAgain(again), std::nullopt);
}
