// The pieces of the status rows drawn offscreen: the state line's fallbacks, the problem lines'
// split, the progress line's fill, the figure grid's two-line values, and whole transfer rows in the
// states a user meets (running, held, failed, done), each looked at as a picture.

#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ProblemLines.h"
#include "Ferrow/Brand/ProgressLine.h"
#include "Ferrow/StatusViews/MovingRowLines.h"
#include "Ferrow/StatusViews/TransferDetail.h"
#include "Ferrow/StatusViews/TransferRow.h"
#include "StatusTestSupport.h"
#include "support/pictures/Picture.h"

#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::CurrentTransfer;
using RcloneKit::JobPlan;
using RcloneKit::TransferFiles;
using RcloneKit::TransferJob;
using State = TransferJob::State;
using StatusTest::brand;
using StatusTest::stillEnv;

namespace {

const QDateTime now(QDate(2026, 12, 18), QTime(9, 30), QTimeZone::utc());

JobLook upload(State state)
{
    JobLook l;
    l.plan.id = QUuid::createUuid();
    l.plan.kind = JobPlan::Kind::upload;
    l.plan.title = u"Holiday 2026"_s;
    l.plan.source = u"/home/ann/Pictures/Holiday 2026"_s;
    l.plan.destination = u"photos:Albums/2026"_s;
    l.state = state;
    return l;
}

TransferFiles someFiles(int done, int waiting)
{
    TransferFiles files;
    files.sending = {{u"IMG_0420.jpg"_s, 4'200'000,
                      CurrentTransfer{u"IMG_0420.jpg"_s, 1'764'000, 4'200'000, 42, 2'500'000, 61}, 1}};
    for (int i = 0; i < done; ++i)
        files.done.append(
            {u"IMG_%1.jpg"_s.arg(i, 4, 10, QChar(u'0')), 3'100'000, std::nullopt, i == 0 ? 3 : 1});
    for (int i = 0; i < waiting; ++i)
        files.waiting.append({u"IMG_%1.jpg"_s.arg(5000 + i), 2'000'000, std::nullopt, 1});
    return files;
}

} // namespace

TEST(StateLine, DropsFiguresFromTheEndThenWraps)
{
    brand();
    StateLine three(u"Uploading"_s, {u"42%"_s, u"2 min left"_s, u"1.2 GB"_s}, true);
    const qreal all = three.sizeHint().width();
    EXPECT_EQ(three.figuresShown(all), 3);
    EXPECT_EQ(three.figuresShown(all - 10), 2);
    StateLine two(u"Uploading"_s, {u"42%"_s, u"2 min left"_s}, true);
    EXPECT_EQ(three.figuresShown(two.sizeHint().width() - 1), 1);
    StateLine word(u"Uploading"_s, {}, true);
    EXPECT_EQ(three.figuresShown(word.sizeHint().width() + 5), -1)
        << "never the word with no figures of three";
    EXPECT_EQ(word.figuresShown(word.sizeHint().width()), 0);
    EXPECT_EQ(word.figuresShown(10), -1);
    StateLine one(u"Done"_s, {u"1.2 GB"_s}, false);
    EXPECT_EQ(one.figuresShown(one.sizeHint().width()), 1);
    EXPECT_EQ(one.figuresShown(one.sizeHint().width() - 1), -1);
    StateLine long_(u"Waiting for Google's daily limit"_s, {}, false);
    EXPECT_GT(long_.heightForWidth(120), long_.heightForWidth(1000)) << "the word alone wraps onto two lines";
}

TEST(ProblemLines, SplitsAtTheFirstMarker)
{
    brand();
    struct Case {
        QString message;
        QString reason;
        std::optional<QString> file;
    };
    const Case cases[] = {
        {u"photo.jpg: Failed to copy: 403 Forbidden"_s, u"Failed to copy: 403 Forbidden"_s, u"photo.jpg"_s},
        {u"Failed to copy: not found"_s, u"Failed to copy: not found"_s, std::nullopt},
        {u": Failed to copy: x"_s, u": Failed to copy: x"_s, std::nullopt},
        {u"a: Failed to read: b: Failed to write"_s, u"Failed to read: b: Failed to write"_s, u"a"_s},
    };
    for (const Case& c : cases) {
        ProblemLines lines(stillEnv(), c.message, false);
        EXPECT_EQ(lines.reasonLabel()->text(), c.reason) << c.message.toStdString();
        EXPECT_EQ(lines.fileLabel()->isHidden(), !c.file.has_value()) << c.message.toStdString();
        if (c.file) {
            EXPECT_EQ(lines.fileLabel()->text(), *c.file);
        }
    }
    ProblemLines stall(stillEnv(), u"No progress for 12 min: photos may be offline"_s, true);
    EXPECT_EQ(stall.reasonLabel()->look().maxLines, 3);

    // A failure's sentence is what the user acts on: however long, nothing of it is cut.
    const QString failure =
        u"IMG_0420.jpg: Failed to copy: googleapi: Error 403: The user does not have sufficient permissions "
        "for this file, and the shared drive's manager has to give you the role of content manager first."_s;
    stall.setMessage(failure, false);
    EXPECT_EQ(stall.reasonLabel()->look().cut, Cut::none);
    stall.resize(300, stall.heightForWidth(300));
    const auto shot = FerrowTest::picture(stall, u"failure-sentence"_s);
    EXPECT_EQ(shot.cutTexts().filter(u"Failed to copy"_s), QStringList());
    EXPECT_EQ(stall.fileLabel()->look().cut, Cut::middle);
}

TEST(ProgressLine, FillIsClamped)
{
    brand();
    EXPECT_EQ(ProgressLine::clamped(std::nullopt), std::nullopt);
    EXPECT_EQ(ProgressLine::clamped(0.0), 0.0);
    EXPECT_EQ(ProgressLine::clamped(1.5), 1.0);
    EXPECT_EQ(ProgressLine::clamped(-0.2), 0.0);
    EXPECT_EQ(ProgressLine::clamped(std::nan("")), 0.0);

    QWidget box;
    box.setFixedWidth(220);
    auto* column = new QVBoxLayout(&box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* none = new ProgressLine(stillEnv(), std::nullopt, Palette::motion());
    auto* half = new ProgressLine(stillEnv(), 0.5, Palette::motion());
    auto* over = new ProgressLine(stillEnv(), 1.5, Palette::motion());
    for (auto* line : {none, half, over})
        column->addWidget(line);
    const auto shot = FerrowTest::picture(box, "progress-lines", 2);
    EXPECT_EQ(FerrowTest::faults(shot, box), QStringList());
    const auto at = [&](QWidget* w, qreal x) {
        return shot.colourAt(w->mapTo(&box, QPoint(0, 0)) + QPointF(x, 2));
    };
    EXPECT_EQ(at(none, 150), Palette::divider());
    EXPECT_EQ(at(half, 40), Palette::motion());
    EXPECT_EQ(at(half, 150), Palette::divider());
    EXPECT_EQ(at(over, 195), Palette::motion());
    half->setFraction(-3);
    EXPECT_EQ(half->shownShare(), 0) << "motion reduced: the fill jumps";
}

// A value too wide for its column takes a row of its own on one line, never breaking after its
// number; one wider than the whole grid is cut.
TEST(FigureGrid, AValueTooWideForItsColumnTakesItsOwnRowElseItIsCut)
{
    brand();
    DetailFigures figures;
    figures.figures.bytes = 1'200'000'000;
    figures.figures.totalBytes = 3'400'000'000;
    figures.listed = DetailFigures::Listed{12, 40};
    FigureGrid grid(stillEnv(true));
    grid.set(figures, now, QTimeZone::utc());
    EXPECT_EQ(grid.columns(), 2);
    grid.resize(400, grid.heightForWidth(400));
    EXPECT_EQ(grid.valueForm(0), 1);
    const int threeRows = grid.heightForWidth(400);
    grid.resize(200, grid.heightForWidth(200));
    EXPECT_EQ(grid.valueForm(0), 1) << "the widest value of 1.2 of 3.4 GB on a row of its own";
    EXPECT_GT(grid.heightForWidth(200), threeRows) << "one row more";
    for (int i = 1; i < grid.cells().size(); ++i)
        EXPECT_EQ(grid.valueForm(i), 1) << grid.cells().at(i).label.toStdString();
    grid.resize(60, grid.heightForWidth(60));
    EXPECT_EQ(grid.valueForm(0), 0) << "wider than the grid: cut on its line";
    FigureGrid wide(stillEnv(false));
    EXPECT_EQ(wide.columns(), 3);
}

// A running transfer's figures keep the form they start with: at every width, the grid is as tall at
// the first megabyte as at the fortieth and at the end, and so is each value's number of lines.
TEST(FigureGrid, NoValueTakesAnotherLineMidway)
{
    brand();
    const qint64 total = 100'000'000;
    const auto at = [&](qint64 bytes, qint64 files) {
        DetailFigures figures;
        figures.figures.bytes = bytes;
        figures.figures.totalBytes = total;
        figures.listed = DetailFigures::Listed{files, 3'000};
        return figures;
    };
    QStringList grew;
    for (int width = 120; width <= 400; width += 2) {
        FigureGrid grid(stillEnv(true));
        grid.resize(width, 200);
        grid.set(at(950'000, 7), now, QTimeZone::utc());
        const int first = grid.heightForWidth(width);
        const int form = grid.valueForm(0);
        for (const auto& [bytes, files] :
             QList<std::pair<qint64, qint64>>{{40'000'000, 120}, {99'990'000, 2'999}, {total, 3'000}}) {
            grid.set(at(bytes, files), now, QTimeZone::utc());
            if (grid.heightForWidth(width) != first || grid.valueForm(0) != form)
                grew.append(QString::number(width) + u" at "_s + grid.cells().at(0).value);
        }
    }
    EXPECT_EQ(grew, QStringList());
}

// A narrow sending file line holds its name, its figures under them and the progress track, none
// crossing another.
TEST(FileLineDelegate, ANarrowSendingLineHoldsBothLinesAndItsTrack)
{
    brand();
    const qreal line =
        std::max(BrandText::measure(u"X"_s, Fonts::face(Fonts::Face::latoRegular, 15)).height(),
                 BrandText::measure(u"0"_s, Fonts::figures(15)).height());
    EXPECT_GE(FileLineDelegate::rowHeight(true), int(std::ceil(3 + 2 * line + 1 + 2 + 2)));
    TransferFiles files = someFiles(0, 0);
    QListView list;
    FileLinesModel model(true);
    model.setFiles(files);
    list.setModel(&model);
    auto* delegate = new FileLineDelegate(true, &list);
    list.setItemDelegate(delegate);
    list.setFrameShape(QFrame::NoFrame);
    list.resize(320, 200);
    const FerrowTest::Picture shot = FerrowTest::picture(list, u"narrow-sending-line"_s);
    EXPECT_EQ(shot.textsThatDoNotFit(), QStringList());
    // Nothing of the track's colour above the figures' line's end.
    const QRect row = list.visualRect(model.index(1));
    qreal lowestText = 0;
    for (const BrandText::Run& run : shot.texts)
        if (row.contains(run.rect.center().toPoint()))
            lowestText = std::max(lowestText, run.rect.bottom());
    EXPECT_LT(lowestText, row.bottom() - 2 - 3) << "the track lies under the text";
}

// A stopped or failed job sends nothing: its open detail shows no file as sending.
TEST(TransferRow, AnEndedJobShowsNoFileSending)
{
    brand();
    for (const State& ended : {State::stopped(), State::failed(u"The remote refused the folder name."_s)}) {
        JobLook look = upload(ended);
        look.stats.bytes = 1'000;
        look.stats.totalBytes = 4'000;
        TransferRow row(stillEnv(false), {});
        row.setLook(
            look, now, true, [] { return someFiles(2, 1); }, QTimeZone::utc());
        ASSERT_TRUE(row.detailShown());
        const FileLinesModel* model = row.detail()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            EXPECT_NE(model->data(model->index(i), FileLinesModel::stateRole).toInt(),
                      int(FileState::sending))
                << ended.text.toStdString();
    }
}

// Rows in the four states a user meets, one picture each, narrow as the panel draws them.
TEST(TransferRow, RunningHeldFailedAndDoneRows)
{
    brand();
    JobLook going = upload(State::running());
    going.stats.bytes = 1'200'000'000;
    going.stats.totalBytes = 3'400'000'000;
    going.stats.speed = 2'500'000;
    going.stats.eta = 880;
    going.stats.transferring = {CurrentTransfer{u"IMG_0420.jpg"_s, 1'764'000, 4'200'000, 42, 2'500'000, 61},
                                CurrentTransfer{u"IMG_0421.jpg"_s, 420'000, 4'200'000, 10, 900'000, 70}};
    going.hasPlanned = true;
    going.elapsed = 481;

    JobLook held = upload(State::queued());
    held.held = true;
    held.hold = {TransferJob::Hold::dailyLimit, QDateTime(QDate(2026, 12, 19), QTime(3, 0), QTimeZone::utc()),
                 false};

    JobLook failed = upload(State::failed(
        u"Albums/2026/Holiday 2026/Day 3 at the lake/IMG_0420.jpg: Failed to copy: googleapi: Error 403: "
        u"The user does not have sufficient permissions for this file."_s));
    failed.elapsed = 12;

    JobLook done = upload(State::done());
    done.plan.kind = JobPlan::Kind::download;
    done.plan.source = u"photos:Albums/2026/Holiday 2026"_s;
    done.plan.destination = u"/home/ann/Downloads"_s;
    done.plan.revealPath = u"/home/ann/Downloads/Holiday 2026"_s;
    done.stats.bytes = 1000;
    done.landedBytes = 800;
    done.sentAgainCount = 2;
    done.kept = 5;
    done.elapsed = 90.5;

    struct Case {
        const char* name;
        JobLook look;
        bool details;
        QStringList buttons;
        QStringList menu;
    };
    const Case cases[] = {
        {"row-running", going, false, {u"Stop"_s}, {u"Stop"_s}},
        {"row-running-detail", going, true, {u"Stop"_s}, {u"Stop"_s}},
        {"row-held", held, true, {u"Try now"_s, u"Stop"_s}, {u"Try now"_s, u"Stop"_s}},
        {"row-failed", failed, false, {}, {u"Clear"_s}},
        {"row-done", done, false, {u"Show"_s}, {u"Show in File Manager"_s, u"Clear"_s}},
    };
    StatusTest::RecordingDesktop desktop;
    for (const Case& c : cases) {
        int tries = 0;
        TransferRow::Actions actions;
        actions.tryNow = [&] { ++tries; };
        actions.show = [&](const QString& path) { desktop.reveal(path); };
        TransferRow row(stillEnv(), actions);
        row.setLook(
            c.look, now, c.details, [] { return someFiles(3, 4); }, QTimeZone::utc());
        StatusTest::fit(row, 420);
        QStringList titles;
        for (RowAction* button : row.buttons())
            titles.append(button->look().title);
        EXPECT_EQ(titles, c.buttons) << c.name;
        QStringList menu;
        for (const auto& item : row.menuItems())
            menu.append(item.title);
        EXPECT_EQ(menu, c.menu) << c.name;
        const auto shot = FerrowTest::picture(row, QString::fromUtf8(c.name), 2);
        EXPECT_EQ(FerrowTest::faults(shot, row), QStringList()) << c.name;
        if (c.look.held) {
            EXPECT_EQ(row.detailLines(),
                      (QList<DetailLine>{{u"Next try tomorrow at 03:00"_s, LineFit::sentence}}));
            EXPECT_FALSE(row.detailShown()) << "a queued job shows no detail";
            row.buttons().first()->click();
            EXPECT_EQ(tries, 1);
            EXPECT_EQ(shot.colourAt(row.frame()->glyph()->mapTo(&row, QPoint(12, 18))), Palette::waiting());
        }
        if (!c.buttons.isEmpty() && c.buttons.first() == u"Show"_s) {
            row.buttons().first()->click();
            EXPECT_EQ(desktop.revealed, QStringList{u"/home/ann/Downloads/Holiday 2026"_s});
            EXPECT_FALSE(row.sentAgainLine()->isHidden());
            EXPECT_EQ(row.detailLines(),
                      (QList<DetailLine>{{u"5 files kept as they were"_s, LineFit::sentence}}));
        }
        if (std::string(c.name) == "row-running") {
            EXPECT_FALSE(row.movingLines()->isHidden());
            EXPECT_FALSE(row.progressLine()->isHidden());
            EXPECT_EQ(row.stateLine()->figures(), (QStringList{u"35%"_s, u"15 min left"_s}));
        }
        if (std::string(c.name) == "row-running-detail") {
            EXPECT_TRUE(row.movingLines()->isHidden()) << "the detail takes the moving lines' place";
            ASSERT_TRUE(row.detailShown());
            EXPECT_TRUE(row.detail()->scrolls()) << "8 lines";
            EXPECT_EQ(row.detail()->list()->height(), TransferDetail::kListHeight);
        }
    }
}

// Outside the panel a row takes its wide form: captioned buttons and three columns of figures.
TEST(TransferRow, TheWideFormOfASingleRowPicture)
{
    brand();
    JobLook held = upload(State::queued());
    held.held = true;
    held.hold = {TransferJob::Hold::connection, now.addSecs(300), false};
    JobLook going = upload(State::running());
    going.stats.bytes = 950;
    going.stats.totalBytes = 1200;
    going.stats.speed = 100;
    going.stats.eta = 3;
    going.elapsed = 90.5;
    for (const JobLook& look : {held, going}) {
        TransferRow row(stillEnv(false), {});
        row.setLook(
            look, now, true, [] { return someFiles(2, 1); }, QTimeZone::utc());
        StatusTest::fit(row, 640);
        EXPECT_NE(qobject_cast<CapsButton*>(row.buttons().last()->control()), nullptr);
        const auto shot = FerrowTest::picture(row, look.held ? u"row-wide-held"_s : u"row-wide-running"_s, 2);
        EXPECT_EQ(FerrowTest::faults(shot, row), QStringList());
        if (look.held) {
            EXPECT_EQ(row.detailLines(),
                      (QList<DetailLine>{{u"Next try today at 09:35"_s, LineFit::sentence}}));
            EXPECT_EQ(row.buttons().first()->look().help,
                      u"Try now instead of waiting for the connection to come back."_s);
        } else {
            ASSERT_TRUE(row.detailShown());
            EXPECT_EQ(row.detail()->grid()->columns(), 3);
            EXPECT_EQ(row.detail()->grid()->cells().first(),
                      (DetailFigures::Cell{u"Sent"_s, u"950 B of 1.2 KB"_s}));
        }
    }
}

// A download's bytes come to this computer: its detail says "Received" and "Receiving", never "Sent"
// or "Sending", while an upload's keeps its words.
TEST(TransferRow, ADownloadsDetailSaysReceivedNotSent)
{
    brand();
    for (const JobPlan::Kind kind : {JobPlan::Kind::download, JobPlan::Kind::upload}) {
        const bool download = kind == JobPlan::Kind::download;
        SCOPED_TRACE(download ? "download" : "upload");
        JobLook going = upload(State::running());
        going.plan.kind = kind;
        going.stats.bytes = 950;
        going.stats.totalBytes = 1200;
        going.stats.speed = 100;
        going.stats.eta = 3;
        going.elapsed = 90.5;
        TransferRow row(stillEnv(false), {});
        row.setLook(
            going, now, true, [] { return someFiles(2, 1); }, QTimeZone::utc());
        StatusTest::fit(row, 640);
        ASSERT_TRUE(row.detailShown());
        EXPECT_EQ(row.detail()->grid()->cells().first(),
                  (DetailFigures::Cell{download ? u"Received"_s : u"Sent"_s, u"950 B of 1.2 KB"_s}));
        const FileLinesModel& lines = *row.detail()->model();
        ASSERT_GE(lines.rowCount(), 1);
        EXPECT_EQ(lines.data(lines.index(0), Qt::DisplayRole).toString(),
                  download ? u"Receiving"_s : u"Sending"_s);
        const auto shot = FerrowTest::picture(row, download ? u"row-download"_s : u"row-upload"_s);
        EXPECT_EQ(FerrowTest::faults(shot, row), QStringList());
    }
    EXPECT_EQ(FileLineWords::tries({u"a"_s, 1, std::nullopt, 3}, true), u"Received 3 times"_s);
    EXPECT_EQ(FileLineWords::tries({u"a"_s, 1, std::nullopt, 3}), u"Sent 3 times"_s);
    EXPECT_EQ(FileLinesModel::title(FileState::skipped, true), u"Not received"_s);
    EXPECT_EQ(FileLinesModel::title(FileState::skipped, false), u"Not sent"_s);
}
