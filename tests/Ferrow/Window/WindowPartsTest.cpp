// The window's measures, words and counts as pure functions of the models: the status panel's width,
// the smallest frame, the title, the remote panel's heading, the readouts, the launcher entry's state,
// the tools' enabling and the deletion sheet's words.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/App/QueueReads.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/CloudHeading.h"
#include "Ferrow/Window/DockTile.h"
#include "Ferrow/Window/MissingRclone.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/ToolsBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "Ferrow/Window/WindowLayout.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "support/DiskTurnHold.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Builds a job that has not begun; callers move it on with begin, seeStats and conclude. Each call
// draws a fresh id and the title is the same throughout, so two jobs made with equal kind, source
// and destination differ in their id alone. The retry checks further down lean on that: a second
// run can be tied to the first by its kind and its two ends, not by its id.
std::shared_ptr<TransferJob> job(JobPlan::Kind kind, const QString& source, const QString& destination)
{
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = kind;
    plan.title = u"job"_s;
    plan.source = source;
    plan.destination = destination;
    return std::make_shared<TransferJob>(plan);
}

// An upload that has begun and has reported its figures once. The speed is 0 unless a test gives
// one, so the progress tests can leave it out, and the default ends make it a transfer to gdrive.
std::shared_ptr<TransferJob> running(qint64 bytes, qint64 total, double speed = 0,
                                     const QString& source = u"/tmp/a"_s,
                                     const QString& destination = u"gdrive:Projects"_s)
{
    auto j = job(JobPlan::Kind::upload, source, destination);
    j->begin();
    TransferStats stats;
    stats.bytes = bytes;
    stats.totalBytes = total;
    stats.speed = speed;
    j->seeStats(stats);
    return j;
}

// An upload that began and ended with exit code 1, which the reads count as a problem. Its source
// is fixed at /tmp/a, so a test that wants a rerun of the same transfer has to use that source and
// the same destination.
std::shared_ptr<TransferJob> failed(const QString& destination = u"gdrive:Projects"_s)
{
    auto j = job(JobPlan::Kind::upload, u"/tmp/a"_s, destination);
    j->begin();
    j->conclude(1, false);
    return j;
}

} // namespace

// Between the two limits the panel takes each extra pixel of the window: 1900 is 27 past 1873 and
// gives 372 + 27 = 399, and 1981 is 108 past it and gives 372 + 108 = 480. Outside that stretch
// the width is held at 372 or 480, even for a row of 0.
TEST(WindowLayout, TheStatusPanelGrowsWithTheWindowBetween372And480)
{
    // The row under the top bar is the window's width.
    const QList<std::pair<int, int>> table{{0, 372},    {1433, 372}, {1873, 372},
                                           {1900, 399}, {1981, 480}, {2500, 480}};
    for (const auto& [width, panel] : table)
        EXPECT_EQ(WindowLayout::statusPanelWidth(width), panel) << width;
}

// How the row under the top bar shares its width between the sidebar, the browser panels and the
// status panel, for the least widths its parts ask for.
TEST(WindowLayout, TheStatusPanelAndThenTheSidebarGiveWayToTheBrowserPanels)
{
    using WindowLayout::RowLeast;
    using WindowLayout::RowShares;
    // The least widths are the sidebar's and then those of the two browser panels; the expected
    // pair is the sidebar's share and the status panel's, which is empty when that panel is not
    // shown. The browser panels get what remains. At 1200 the status panel gives way first: 1200 -
    // 3 - 298 - 2 × 280 = 339. At 1001 the same sum gives 140, so it stops at 264. With leasts of
    // 300 the sidebar would be left 1001 - 3 - 264 - 600 = 134 and stops at 211.
    const struct {
        const char* name;
        int row;
        RowLeast least;
        bool status;
        RowShares expected;
    } table[] = {
        {"a wide row", 1900, {211, 200, 200}, true, {298, 399}},
        {"the standard window", 1560, {211, 200, 200}, true, {298, 372}},
        // 1264 - 3 - 298 - 2 × 280 = 403: the status panel keeps all of its width.
        {"a 1280 laptop", 1264, {211, 200, 200}, true, {298, 372}},
        {"the panels' shares first", 1200, {211, 200, 200}, true, {298, 339}},
        {"down to the status panel's least", 1001, {211, 200, 200}, true, {298, 264}},
        // 1001 - 3 - 264 - 202 - 254 = 278.
        {"a notice wider than its share", 1001, {211, 202, 254}, true, {278, 264}},
        {"never below the sidebar's own least", 1001, {211, 300, 300}, true, {211, 264}},
        {"without the status panel", 1001, {211, 202, 254}, false, {298, std::nullopt}},
        // 900 - 2 - 320 - 320 = 258.
        {"without it and short of room", 900, {211, 320, 320}, false, {258, std::nullopt}},
        {"before the first width report", 0, {211, 202, 254}, true, {298, 372}},
    };
    for (const auto& row : table)
        EXPECT_EQ(WindowLayout::rowShares(row.row, row.least, row.status), row.expected) << row.name;
}

// The first frame on screens of each size, with and without a frame saved at the last launch.
TEST(WindowLayout, TheFirstFrameOpensInsideTheScreensFreeArea)
{
    using WindowLayout::FirstFrame;
    // The three free areas differ in what they put to the test: one has room around the standard
    // 1560 × 900, one is too small for it and starts 32 below the top of the screen, and one lies
    // to the right of another screen, so its left edge is at 1920 and not 0.
    const QRect wide(0, 0, 1920, 1050);
    const QRect laptop(0, 32, 1280, 768);
    const QRect second(1920, 0, 1600, 900);
    // Without a usable saved frame the standard size is centred: (1920 - 1560) / 2 = 180 and (1050
    // - 900) / 2 = 75. Where it does not fit, 8 is kept at the sides and below and 40 above, so
    // the laptop gives 1280 - 16 = 1264 by 768 - 48 = 720 at 8, 32 + 40. A saved frame over the
    // right and lower edges is moved, not shrunk: 1920 - 1500 = 420 and 1050 - 800 = 250. One that
    // is too small grows to 1433 × 640.
    const struct {
        const char* name;
        QRect available;
        std::optional<QRect> saved;
        FirstFrame expected;
    } table[] = {
        {"room for the standard size", wide, std::nullopt, {QRect(180, 75, 1560, 900), false}},
        // Maximised, with the frame it comes back to out of maximised: room for a title bar and
        // borders around it on the screen.
        {"a laptop screen", laptop, std::nullopt, {QRect(8, 72, 1264, 720), true}},
        {"just too low", QRect(0, 0, 1600, 899), std::nullopt, {QRect(20, 40, 1560, 851), true}},
        {"exactly the standard size", QRect(0, 0, 1560, 900), std::nullopt, {QRect(0, 0, 1560, 900), false}},
        {"a saved frame inside", wide, QRect(10, 20, 1500, 800), {QRect(10, 20, 1500, 800), false}},
        // Made as tall as the free area, its title bar would be off the screen: as if none was saved.
        {"saved on a screen now gone", laptop, QRect(2000, 100, 1560, 900), {QRect(8, 72, 1264, 720), true}},
        {"saved partly off the edge", wide, QRect(1000, 600, 1500, 800), {QRect(420, 250, 1500, 800), false}},
        {"saved too small", second, QRect(1900, -40, 200, 100), {QRect(1940, 0, 1560, 900), false}},
        {"saved too small, lower", second, QRect(1900, 40, 200, 100), {QRect(1920, 40, 1433, 640), false}},
        // A raise that un-maximised the window on a 1280 × 800 screen saved the whole free area.
        {"saved at the top edge",
         QRect(0, 0, 1280, 800),
         QRect(0, 0, 1280, 800),
         {QRect(8, 40, 1264, 752), true}},
        {"saved above the top edge", wide, QRect(100, -20, 1500, 800), {QRect(180, 75, 1560, 900), false}},
        {"saved just below the top edge", wide, QRect(100, 1, 1500, 800), {QRect(100, 1, 1500, 800), false}},
        {"no screen", QRect(), std::nullopt, {QRect(0, 0, 1560, 900), false}},
    };
    for (const auto& row : table)
        EXPECT_EQ(WindowLayout::firstFrame(row.available, row.saved), row.expected) << row.name;
    // A window quit maximised comes back maximised, over the frame it had before.
    EXPECT_EQ(WindowLayout::firstFrame(wide, QRect(10, 20, 1500, 800), true),
              (FirstFrame{QRect(10, 20, 1500, 800), true}));
    // Opening maximised with nothing saved centres the standard size inside the area less its
    // reserve, not inside the whole area. The height left is 1050 - 40 - 8 = 1002, so the top is
    // 40 + (1002 - 900) / 2 = 91, against 75 when the window opens unmaximised. The left edge
    // stays at 180 because the side reserves are equal.
    EXPECT_EQ(WindowLayout::firstFrame(wide, std::nullopt, true),
              (FirstFrame{QRect(180, 91, 1560, 900), true}));

    // The text form has to bring back a negative position too, since a screen can lie to the left
    // of or above the main one.
    EXPECT_EQ(WindowLayout::frameFromText(WindowLayout::frameText(QRect(-5, 7, 1433, 640))),
              QRect(-5, 7, 1433, 640));
    // Text that does not hold exactly four whole numbers with a real size gives no frame at all,
    // so a damaged setting falls back to the first launch's frame. The refused texts cover
    // nothing, too few numbers, a word among them, a size of zero and one number too many.
    for (const char* text : {"", "1 2 3", "1 2 3 x", "1 2 0 5", "1 2 3 4 5", "a b c d"})
        EXPECT_EQ(WindowLayout::frameFromText(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(WindowLayout, TheSmallestFrameFitsASmallerScreen)
{
    // The room for a window manager's title bar and borders is kept before it says how much it
    // draws: 8 at the sides and below, 40 above.
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1920, 1050)), QSize(1433, 640));
    // Each side gives way on its own. Here the width does not fit and becomes 1366 - 2 × 8 = 1350,
    // while 738 - 48 = 690 still has room for the full 640.
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1366, 738)), QSize(1350, 640));
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1280, 770)), QSize(1264, 640));
    // Both sides are short on this screen: 1024 - 16 = 1008 and 600 - 40 - 8 = 552.
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1024, 600)), QSize(1008, 552));
    // An invalid size stands for no known screen, and the full minimum is returned instead of one
    // worked out from a negative width.
    EXPECT_EQ(WindowLayout::minimumFrame(QSize()), QSize(1433, 640));
    // The window manager's title bar and borders take their room first, never less than that kept:
    // under a title bar of 22, borders of 1 and a lower edge of 5 the reserve stands; under a title
    // bar of 48 and borders of 12, those.
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1280, 800), QMargins(1, 22, 1, 5)), QSize(1264, 640));
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1024, 600), QMargins(1, 22, 1, 5)), QSize(1008, 552));
    // The decoration is larger than the reserve on all four sides, so it is what comes off: 1024 -
    // 12 - 12 = 1000 and 600 - 48 - 12 = 540.
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1024, 600), QMargins(12, 48, 12, 12)), QSize(1000, 540));
    EXPECT_EQ(WindowLayout::minimumFrame(QSize(1920, 1050), QMargins(1, 22, 1, 5)), QSize(1433, 640));
}

TEST(WindowLayout, AWindowLeavingMaximisedKeepsItsTitleBarAndBordersOnTheScreen)
{
    // Frames here are the inside of the window. The margins, in the order left, top, right,
    // bottom, are what the window manager draws around it, so the space taken on the screen is the
    // frame with the margins added.
    const QRect laptop(0, 0, 1280, 800);
    const QMargins openbox(1, 22, 1, 5);
    struct Row {
        const char* name;
        QRect available;
        QMargins decoration;
        QRect given;
        QRect expected;
    };
    // The frame is first cut to the free area less the decoration and then moved inside it. The
    // whole area gives 1280 - 1 - 1 = 1278 by 800 - 22 - 5 = 773 at 1, 22. A frame too low ends
    // above the lower border: 800 - 5 - 600 = 195. The decoration passed in is what counts here,
    // not the reserve of 40 and 8 that the smallest frame keeps. With no screen the given frame
    // comes back unchanged.
    const Row rows[] = {
        // A window that opened maximised gets back the whole free area as its inside.
        {"the whole free area", laptop, openbox, QRect(0, 0, 1280, 800), QRect(1, 22, 1278, 773)},
        {"a frame that fits stays", laptop, openbox, QRect(100, 80, 1100, 600), QRect(100, 80, 1100, 600)},
        {"off the top moves down", laptop, openbox, QRect(100, 0, 1100, 600), QRect(100, 22, 1100, 600)},
        {"past the lower edge moves up", laptop, openbox, QRect(100, 300, 1100, 600),
         QRect(100, 195, 1100, 600)},
        {"a panel above the free area", QRect(0, 28, 1280, 772), openbox, QRect(0, 28, 1280, 772),
         QRect(1, 50, 1278, 745)},
        {"no decoration known: inside the free area", laptop, QMargins(), QRect(-10, -10, 1280, 800),
         QRect(0, 0, 1280, 800)},
        {"no screen", QRect(), openbox, QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRect fitted = WindowLayout::restoredFrame(row.available, row.decoration, row.given);
        EXPECT_EQ(fitted, row.expected);
        // The containment rule is checked apart from the expected numbers, so a new row is tested
        // for it too. The row with no screen is left out because an invalid area can contain no
        // frame.
        if (row.available.isValid()) {
            EXPECT_TRUE(row.available.contains(fitted.marginsAdded(row.decoration)));
        }
    }
    // The smallest frame lets the window be as small as the whole free area less its decoration.
    const QSize least = WindowLayout::minimumFrame(laptop.size(), openbox);
    // The limits are the fitted size from the first row. A smallest frame above them would clash
    // with the restored one, since a window cannot be made smaller than its minimum size, and the
    // title bar or a border would end up off the screen.
    EXPECT_LE(least.width(), 1278);
    EXPECT_LE(least.height(), 773);
}

TEST(WindowLayout, TheTitleIsTheAccountPageElseThePlaceElseFerrow)
{
    // The three sources are brought in from the weakest to the strongest: an empty panel gives the
    // program's name, an opened place gives its shown path, and an account page then wins over the
    // place loaded before it.
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    BrowserModel remote(*app, BrowserModel::Side::remote);
    EXPECT_EQ(WindowLayout::title(remote), u"Ferrow"_s);
    remote.loadSample(RemoteLocation(u"gdrive"_s, u"Projects/2026"_s), {});
    EXPECT_EQ(WindowLayout::title(remote), RemoteLocation(u"gdrive"_s, u"Projects/2026"_s).shown());
    remote.showStatus(u"drive:studio@example.com"_s, u"studio@example.com"_s);
    EXPECT_EQ(WindowLayout::title(remote), u"studio@example.com"_s);
}

TEST(CloudHeading, TitlesThePanelByAccountElseByRemote)
{
    // Two remotes, work and twin, are put under one account name so that an account page has more
    // than one to choose from, while plain has neither an account nor a description and must be
    // titled by its own name.
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    app->catalogue().show({{u"work"_s, u"drive"_s, u"Work Drive"_s},
                           {u"plain"_s, u"drive"_s, std::nullopt},
                           {u"twin"_s, u"drive"_s, std::nullopt}},
                          {}, std::nullopt);
    app->settings().setAccountNames({{u"work"_s, u"Primary"_s}, {u"twin"_s, u"Primary"_s}});
    using Status = BrowserModel::StatusAccount;
    // The status is an open account page: its key and then its label. The key that matches,
    // drive:primary, is the remote's type and the account's name in lower case. An account page
    // decides alone: with one open the location is not used as a fallback, which is why an unknown
    // account gives no heading even with the remote work open.
    struct Row {
        const char* name;
        std::optional<RemoteLocation> location;
        std::optional<Status> status;
        std::optional<CloudHeading> heading;
    };
    const Remote work{u"work"_s, u"drive"_s, u"Work Drive"_s};
    const Remote plain{u"plain"_s, u"drive"_s, std::nullopt};
    // A heading holds its title, its remote and a longer text. That text adds the description on a
    // second line when a place is open and the account is known, and is the account's label alone
    // on an account page. A remote missing from the list still gets a heading, with an empty type,
    // so the panel keeps a title after the remote is removed.
    const QList<Row> table{
        {"known account", RemoteLocation(u"work"_s, u"a"_s), std::nullopt,
         CloudHeading{u"Primary"_s, work, u"Primary\nWork Drive"_s}},
        {"no account, no description", RemoteLocation(u"plain"_s, QString()), std::nullopt,
         CloudHeading{u"plain"_s, plain, u"plain"_s}},
        {"a remote gone from the list", RemoteLocation(u"gone"_s, QString()), std::nullopt,
         CloudHeading{u"gone"_s, Remote{u"gone"_s, QString(), std::nullopt}, u"gone"_s}},
        {"an empty remote name", RemoteLocation(QString(), u"x"_s), std::nullopt, std::nullopt},
        {"nothing open", std::nullopt, std::nullopt, std::nullopt},
        {"an account page: the first remote of the account", RemoteLocation(u"plain"_s, QString()),
         Status{u"drive:primary"_s, u"Primary"_s}, CloudHeading{u"Primary"_s, work, u"Primary"_s}},
        {"an account no remote has, whatever the place", RemoteLocation(u"work"_s, QString()),
         Status{u"drive:other"_s, u"Other"_s}, std::nullopt},
        {"keys compare case-sensitively", std::nullopt, Status{u"Drive:primary"_s, u"Primary"_s},
         std::nullopt},
    };
    for (const Row& row : table)
        EXPECT_EQ(CloudHeading::of(row.location, row.status, *app), row.heading) << row.name;

    // With the account names taken away the description moves up to be the title, and the longer
    // text does not repeat it on a second line.
    app->settings().setAccountNames({});
    EXPECT_EQ(CloudHeading::of(RemoteLocation(u"work"_s, QString()), std::nullopt, *app),
              (CloudHeading{u"Work Drive"_s, work, u"Work Drive"_s}));
}

TEST(Readouts, SpeedsProblemsAndTheStatusTitle)
{
    // Below 1000 the figure is cut to whole bytes, not rounded, so 999.9 stays at 999 and never
    // reads as 1000 B/s.
    EXPECT_EQ(ReadoutText::speed(999), u"999 B/s"_s);
    EXPECT_EQ(ReadoutText::speed(999.9), u"999 B/s"_s);
    EXPECT_EQ(ReadoutText::speed(1000), u"1.0 KB/s"_s);
    // The unit is chosen after rounding to one decimal: 999,960 is 999.96 KB, which rounds to
    // 1000.0, so it moves up to 1.0 MB/s instead of showing 1000.0 KB/s.
    EXPECT_EQ(ReadoutText::speed(999'960), u"1.0 MB/s"_s);
    EXPECT_EQ(ReadoutText::speed(12'400'000), u"12.4 MB/s"_s);
    EXPECT_EQ(ReadoutText::problems(1), u"1"_s);
    EXPECT_EQ(ReadoutText::problems(1234), u"1,234"_s);
    EXPECT_EQ(ReadoutText::problemsSpoken(1234), u"1,234 problems"_s);
    // A count of zero leaves the number out of the title.
    EXPECT_EQ(ReadoutText::status(0), u"Status"_s);
    EXPECT_EQ(ReadoutText::status(3), u"Status 3"_s);
}

// The countdown to the next scheduled upload counts whole seconds rounded up and stops at zero; a
// narrow bar gives up the speed first, then the countdown, and keeps the problems.
TEST(Readouts, TheCountdownAndWhatGivesWay)
{
    // A fixed moment in UTC is passed in as the present, so neither the clock nor the time zone of
    // the machine can change the countdown.
    const QDateTime now(QDate(2026, 12, 19), QTime(13, 0), QTimeZone::utc());
    struct Row {
        std::optional<qint64> msAhead;
        std::optional<QString> text;
    };
    // 61,200 ms is 61.2 seconds, which rounds up to 62 and reads 0:01:02. A start five seconds in
    // the past gives 0 and not a negative time, while no start at all gives no countdown, which is
    // not the same as one at zero.
    for (const Row& row : QList<Row>{{std::nullopt, std::nullopt},
                                     {-5000, u"Starts in 0:00:00"_s},
                                     {0, u"Starts in 0:00:00"_s},
                                     {61'200, u"Starts in 0:01:02"_s},
                                     {90 * 60'000, u"Starts in 1:30:00"_s}}) {
        const auto start = row.msAhead ? std::optional<QDateTime>(now.addMSecs(*row.msAhead)) : std::nullopt;
        const auto seconds = ReadoutText::startsIn(start, now);
        // A mismatch ends the test here, before the expected text of a row that has none could be
        // read.
        ASSERT_EQ(seconds.has_value(), row.text.has_value());
        if (seconds) {
            EXPECT_EQ(ReadoutText::countdown(*seconds), *row.text);
        }
    }

    FerrowTest::WindowEnv w;
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    Readouts readouts(w.env, *app);
    readouts.show();
    // The figures are the speed in bytes per second, the number of problems and the seconds left;
    // 299 seconds are 4 minutes and 59 seconds.
    readouts.setFigures(12'400'000, 3, 299);
    EXPECT_EQ(readouts.countdownItem()->text(), u"Starts in 0:04:59"_s);
    // The preferred width is exactly what all the parts need, so one pixel less, further down,
    // must cost the speed and nothing else. The minimum width leaves room for the problems without
    // the countdown.
    readouts.resize(readouts.sizeHint().width(), 36);
    EXPECT_TRUE(readouts.showsSpeed());
    EXPECT_TRUE(readouts.showsCountdown());
    readouts.resize(readouts.sizeHint().width() - 1, 36);
    EXPECT_FALSE(readouts.showsSpeed());
    EXPECT_TRUE(readouts.showsCountdown());
    readouts.resize(readouts.minimumSizeHint().width(), 36);
    EXPECT_FALSE(readouts.showsSpeed());
    EXPECT_FALSE(readouts.showsCountdown());
    // Visibility is asked relative to the bar, so the answer is about what the bar itself hides
    // and not about the windows around it.
    EXPECT_TRUE(readouts.problemsButton()->isVisibleTo(&readouts));
    readouts.resize(readouts.sizeHint().width(), 36);
    readouts.setFigures(12'400'000, 3, std::nullopt);
    EXPECT_TRUE(readouts.showsSpeed());
    EXPECT_FALSE(readouts.showsCountdown()) << "no scheduled upload, no countdown";
}

TEST(QueueReads, CountOnlyWhatTheirViewsCount)
{
    // The jobs cover each state and each owner the reads tell apart: queued, running, failed, a
    // deletion, and jobs that belong to an upload task.
    auto queued = job(JobPlan::Kind::download, u"gdrive:a"_s, u"/tmp/b"_s);
    auto one = running(10, 100, 500);
    auto two = running(10, 100, 0.5, u"/tmp/c"_s, u"dropbox:x"_s);
    auto ofTask = running(0, 100, 2000);
    ofTask->setBelongsToUpload(true);
    auto deletion = job(JobPlan::Kind::delete_, u"SFTP_RACK:old"_s, QString());
    deletion->begin();
    auto bad = failed(u"dropbox:y"_s);
    auto badOfTask = failed();
    badOfTask->setBelongsToUpload(true);
    // The four active jobs are the queued download, the two running uploads outside a task and the
    // deletion. The speed does include the task's job: 500 + 2000 = 2500, with the 0.5 dropped.
    const QueueReads::Jobs jobs{queued, one, two, ofTask, deletion, bad, badOfTask};

    // Two downloads and an upload of our own active, the task's job not counted: the task counts once.
    EXPECT_EQ(QueueReads::activeCount(jobs), 4);
    // Speeds under 1 B/s count as nothing.
    EXPECT_DOUBLE_EQ(QueueReads::activeSpeed(jobs), 2500);
    // Of the two failed jobs the one outside a task is counted. The task's own failure is left out
    // of this number, yet it still marks its remote in hasProblem below, so the two reads must not
    // be merged.
    EXPECT_EQ(QueueReads::problemCount(jobs), 1);
    EXPECT_TRUE(QueueReads::isMoving(jobs, u"gdrive"_s));
    EXPECT_TRUE(QueueReads::isMoving(jobs, u"dropbox"_s));
    EXPECT_FALSE(QueueReads::isMoving(jobs, u"SFTP_RACK"_s)) << "a deletion moves nothing";
    EXPECT_TRUE(QueueReads::hasProblem(jobs, u"dropbox"_s));
    EXPECT_TRUE(QueueReads::hasProblem(jobs, u"gdrive"_s)) << "the task's failed job is the remote's too";
    EXPECT_FALSE(QueueReads::hasProblem(jobs, u"SFTP_RACK"_s));

    // Run again of the failed transfer that went well answers it; one that failed again, or a good
    // run of another transfer, does not.
    auto again = job(JobPlan::Kind::upload, u"/tmp/a"_s, u"dropbox:y"_s);
    // This job has the kind, source and destination of the failed one but another id, so it is
    // recognised as a second run by what it transfers.
    again->begin();
    again->conclude(0, false);
    // The checks below mean something only if exit code 0 really ended the job as done, so the
    // test stops here otherwise.
    ASSERT_EQ(again->state(), TransferJob::State::done());
    auto elsewhere = job(JobPlan::Kind::upload, u"/tmp/other"_s, u"dropbox:y"_s);
    elsewhere->begin();
    elsewhere->conclude(0, false);
    EXPECT_TRUE(QueueReads::hasProblem({bad, elsewhere}, u"dropbox"_s));
    EXPECT_TRUE(QueueReads::hasProblem({again, bad}, u"dropbox"_s)) << "a good run before the failure";
    EXPECT_FALSE(QueueReads::hasProblem({bad, again}, u"dropbox"_s));
    // The order of the list is the order of the runs, and the last run of a transfer decides:
    // after failure, success and failure the problem is back.
    EXPECT_TRUE(QueueReads::hasProblem({bad, again, failed(u"dropbox:y"_s)}, u"dropbox"_s));
}

TEST(DockState, BadgeAndBarFromProblemsAndRunningJobs)
{
    struct Row {
        const char* name;
        int problems;
        QueueReads::Jobs jobs;
        std::optional<QString> badge;
        std::optional<double> progress;
    };
    // Progress is the sum of the bytes over the sum of the totals, not the mean of the jobs: 100
    // of 100 and 0 of 300 give 100 / 400 = 0.25, where a mean would give 0.5. A running job with a
    // total of 0 gives 0.0 without a division, and 130 of 100 is held at 1.0. An empty progress
    // means no bar, while 0.0 means a bar with nothing done yet.
    const QList<Row> table{
        {"nothing", 0, {}, std::nullopt, std::nullopt},
        {"grouped badge", 1234, {}, u"1,234"_s, std::nullopt},
        {"a quarter", 0, {running(50, 200)}, std::nullopt, 0.25},
        {"two jobs together", 0, {running(100, 100), running(0, 300)}, std::nullopt, 0.25},
        {"no total yet", 0, {running(0, 0)}, std::nullopt, 0.0},
        {"more than the total is full", 1, {running(130, 100)}, u"1"_s, 1.0},
        {"queued shows no bar",
         0,
         {job(JobPlan::Kind::upload, u"/a"_s, u"gdrive:"_s)},
         std::nullopt,
         std::nullopt},
        {"finished shows no bar", 0, {failed()}, std::nullopt, std::nullopt},
    };
    for (const Row& row : table) {
        const DockState state = DockState::of(row.problems, row.jobs);
        EXPECT_EQ(state.badge, row.badge) << row.name;
        EXPECT_EQ(state.progress, row.progress) << row.name;
    }

    // An upload task checking what it sent keeps the bar going once its jobs have ended.
    const struct {
        const char* name;
        QList<std::shared_ptr<TransferJob>> jobs;
        // Each check is the amount checked and the amount to check. Several are summed as the jobs
        // are, (30 + 10) / (100 + 100) = 0.2, but they are not mixed with running jobs: 50 of 100
        // beside a check of 1 of 100 stays at 0.5 and does not become 51 / 200.
        QList<DockState::Check> checks;
        std::optional<double> progress;
    } checking[] = {
        {"checking alone", {failed()}, {{30, 120}}, 0.25},
        {"two tasks checking", {}, {{30, 100}, {10, 100}}, 0.2},
        {"the check not counted yet", {}, {{0, 0}}, 0.0},
        {"a running job comes first", {running(50, 100)}, {{1, 100}}, 0.5},
        {"nothing to check, nothing running", {}, {}, std::nullopt},
    };
    for (const auto& row : checking)
        EXPECT_EQ(DockState::of(0, row.jobs, row.checks).progress, row.progress) << row.name;
}

TEST(DockTile, DrawsTheBarAndTheBadgeInTheirPlaces)
{
    FerrowTest::WindowEnv w;
    // An empty icon is passed so that the bar and the badge are what gets painted. With neither of
    // them the middle of the tile stays transparent.
    const QImage plain = DockTile::draw({}, QIcon(), 128);
    EXPECT_EQ(plain.pixelColor(64, 64).alpha(), 0);
    const QImage dot = DockTile::draw({0, std::nullopt, 0.0}, QIcon(), 128);
    // The bar is 10.24 high, 12.8 above the foot, from 17.92 to 110.08: at 0 a round dot at its start.
    const int barY = 128 - 13 - 5;
    // The bar runs from 104.96 to 115.2 in height, so 110 is close to its middle. The dot's centre
    // is half the bar's height in from the start, 17.92 + 5.12 = 23.04, hence the pixel at 23; at
    // 60 the empty track shows.
    EXPECT_EQ(dot.pixelColor(23, barY), Palette::motion());
    EXPECT_EQ(dot.pixelColor(60, barY), Palette::inset());
    const QImage full = DockTile::draw({2, u"2"_s, 1.0}, QIcon(), 128);
    // At full progress the colour has to reach well to the right of the dot, and 100 is still
    // inside the bar's end at 110.08.
    EXPECT_EQ(full.pixelColor(100, barY), Palette::motion());
    EXPECT_EQ(full.pixelColor(20, 128 - 13 - 5).alpha(), 255);
    EXPECT_EQ(full.pixelColor(10, barY).alpha(), 0) << "nothing left of the bar";
    EXPECT_EQ(full.pixelColor(124, 20), Palette::flag()) << "the badge at the top right";
}

TEST(ToolsBar, WhatIsOnAndWhyNot)
{
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    BrowserModel local(*app, BrowserModel::Side::local);
    BrowserModel remote(*app, BrowserModel::Side::remote);
    const QString openRemote = u"Open a remote first."_s;

    // Nothing has been loaded in either panel yet. The third argument is the active panel, which
    // decides what the More menu and the delete title refer to.
    ToolsState s = ToolsState::of(local, remote, Panel::remote);
    EXPECT_FALSE(s.uploadOn);
    EXPECT_EQ(s.uploadOff, openRemote);
    EXPECT_FALSE(s.downloadOn);
    EXPECT_FALSE(s.compareOn);
    EXPECT_EQ(s.compareOff, openRemote);
    EXPECT_FALSE(s.moreOn);
    EXPECT_EQ(s.deleteTitle, u"Delete…"_s);

    // This computer's panel active with a folder open: the More menu works on it; Upload stays off.
    const auto a = FerrowTest::entry(u":local"_s, u"/home/sample/a.txt"_s, false, 3);
    const auto b = FerrowTest::entry(u":local"_s, u"/home/sample/b"_s, true);
    local.loadSample(RemoteLocation(u":local"_s, u"/home/sample"_s), {a, b});
    s = ToolsState::of(local, remote, Panel::local);
    EXPECT_TRUE(s.moreOn);
    EXPECT_TRUE(s.newFolderOn);
    // Rename needs exactly one chosen entry: it is off here with none chosen and off again below
    // with two, whereas Delete needs at least one.
    EXPECT_FALSE(s.renameOn);
    EXPECT_FALSE(s.deleteOn);
    EXPECT_EQ(s.deleteTitle, u"Move to Trash…"_s);
    EXPECT_FALSE(s.uploadOn);
    local.choose({a.id, b.id});
    s = ToolsState::of(local, remote, Panel::local);
    EXPECT_FALSE(s.renameOn) << "two chosen";
    EXPECT_TRUE(s.deleteOn);
    EXPECT_TRUE(s.revealOn);
    // The panel is made busy before a single entry is chosen. One entry would otherwise satisfy
    // Rename, so its being off here comes from the busy panel alone.
    local.setBusy(true);
    local.choose({a.id});
    s = ToolsState::of(local, remote, Panel::local);
    EXPECT_FALSE(s.newFolderOn);
    EXPECT_FALSE(s.renameOn);
    EXPECT_TRUE(s.deleteOn) << "busy does not touch the delete item";

    // A remote open and one entry chosen on it.
    const auto r = FerrowTest::entry(u"gdrive"_s, u"Projects/cut.mov"_s, false, 9);
    remote.loadSample(RemoteLocation(u"gdrive"_s, u"Projects"_s), {r});
    remote.choose({r.id});
    // The local panel is still busy and still has a.txt chosen at this point, and that holds back
    // none of the four tools checked next.
    s = ToolsState::of(local, remote, Panel::remote);
    EXPECT_TRUE(s.uploadOn);
    EXPECT_TRUE(s.downloadOn);
    EXPECT_TRUE(s.compareOn);
    EXPECT_TRUE(s.renameOn);

    // The top of Shared with me takes nothing.
    remote.loadSample(RemoteLocation(u"gdrive"_s, QString(), true), {});
    s = ToolsState::of(local, remote, Panel::remote);
    EXPECT_FALSE(s.uploadOn);
    EXPECT_EQ(s.uploadOff, u"Google takes no files or folders at the top of Shared with me. Open one of the "
                           "shared folders first."_s);
    EXPECT_TRUE(s.compareOn);
    EXPECT_FALSE(s.newFolderOn);
    EXPECT_FALSE(s.deleteOn);
}

// The foot counts what is listed, whole even on a narrow panel (over two lines where one cannot
// hold it), and says nothing of a folder that could not be listed.
TEST(PanelFoot, TheCountIsWholeAndAFailedListingHasNone)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::BrowserTestHost host;
    host.addRemote(u"drive"_s, u"drive"_s);
    BrowserModel browser(host, BrowserModel::Side::remote);
    QList<RemoteEntry> many;
    many.reserve(100'000);
    // The count has to reach six digits to need its thousands separator and to be too wide for one
    // line on the narrower panels.
    for (int i = 0; i < 100'000; ++i)
        many.append(
            FerrowTest::entry(u"drive"_s, u"a/file_%1.dat"_s.arg(i, 6, 10, QLatin1Char('0')), false, 1));
    browser.loadSample(RemoteLocation(u"drive"_s, u"a"_s), many);
    PanelFoot foot(w.env, browser);
    // The expected widths are measured with this face and size, so a change of the foot's font has
    // to be made here as well.
    const QFont font = Fonts::face(Fonts::Face::latoRegular, 15);
    const int oneLine = int(std::ceil(BrandText::measure(u"100,000 items"_s, font).width()));
    for (const int width : {600, 300, 240, 190, 160}) {
        // The new width takes effect through the layout, so pending events are handled before the
        // sizes and the text are read.
        foot.resize(width, foot.height());
        foot.show();
        QCoreApplication::processEvents();
        // The label is found by its object name, and findChild gives null when no child has it, so
        // the name here and the one the foot sets must be changed together.
        auto* summary = foot.findChild<QWidget*>(u"footSummary"_s);
        EXPECT_EQ(foot.shownSummary(), u"100,000 items"_s) << width;
        EXPECT_GE(summary->width(), summary->minimumSizeHint().width()) << width;
        // The count's line: the number whole, the word under it where the line is too short.
        EXPECT_EQ(summary->minimumSizeHint().width(), int(std::ceil(BrandText::advance(u"100,000"_s, font))));
        // The picture records the texts as they were painted, broken into lines, so the wrapping
        // is checked on what is drawn and not on the label's full text.
        const auto shot = FerrowTest::picture(foot, u"foot-%1"_s.arg(width));
        QStringList lines;
        for (const BrandText::Run& run : shot.texts)
            if (run.text == u"100,000 items"_s)
                lines = run.shown;
        // Which of the two forms is expected follows from the width the label really got, not from
        // the panel's, since the foot's other parts take their share first.
        EXPECT_EQ(lines, summary->width() >= oneLine ? QStringList{u"100,000 items"_s}
                                                     : (QStringList{u"100,000"_s, u"items"_s}))
            << width;
        EXPECT_EQ(shot.textsThatDoNotFit(), QStringList()) << width;
    }
    // The failure follows a listing that had a count, so the foot also has to drop the old count
    // and not leave it standing under another folder.
    browser.loadSampleFailure(RemoteLocation(u"drive"_s, u"b"_s), RcloneError::offline());
    EXPECT_EQ(foot.shownSummary(), QString());
}

// While a folder is listed for the first time the foot has no count to give: it says nothing rather
// than "0 items", and counts the rows once they come.
TEST(PanelFoot, AFolderStillBeingListedHasNoCountUntilItsRowsCome)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::BrowserTestHost host;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Real files are made because the listing is read from the disk here, unlike in the tests that
    // load sample rows. They are empty, and each is closed as its QFile goes out of scope.
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    BrowserModel browser(host, BrowserModel::Side::local);
    PanelFoot foot(w.env, browser);
    foot.resize(600, foot.height());
    foot.show();
    {
        // The hold lasts to the end of this block and keeps the listing waiting, which gives a
        // stretch of time in which the loading phase can be seen. Waiting for the rows inside the
        // block would get nowhere, so that comes after it.
        FerrowTest::DiskTurnHold hold(dir.path());
        browser.go(LocalFolder::place(dir.path()));
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return browser.phase() == BrowserModel::Phase::loading(); }));
        // The foot is given the chance to react to the loading phase first; otherwise the empty
        // text could be one from before the folder was opened.
        QCoreApplication::processEvents();
        EXPECT_EQ(foot.shownSummary(), QString());
    }
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return browser.rows().size() == 3; }));
    // The start alone is compared, which leaves the foot free to add more after the count.
    EXPECT_TRUE(foot.shownSummary().startsWith(u"3 items"_s)) << foot.shownSummary().toStdString();
}

TEST(DeleteSheet, TitlesAndTheListOfNames)
{
    using FerrowTest::entry;
    const auto folder = entry(u"gdrive"_s, u"a/Renders"_s, true);
    const auto file = entry(u"gdrive"_s, u"a/cut.mov"_s, false, 1);
    // Five and six entries lie on the two sides of the limit on listed names: five are shown in
    // full with nothing after them, and six show the same first five and then "and 1 more".
    QList<RemoteEntry> five;
    for (int i = 1; i <= 5; ++i)
        five.append(entry(u"gdrive"_s, u"a/f%1"_s.arg(i), false, 1));
    QList<RemoteEntry> six = five;
    six.append(entry(u"gdrive"_s, u"a/f6"_s, false, 1));
    // The flag tells a move to the Trash from a deletion for good. A single entry is named by its
    // kind, and several are called items whatever they are.
    EXPECT_EQ(DeleteWords::title({folder}, false), u"Delete this folder?"_s);
    EXPECT_EQ(DeleteWords::title({file}, false), u"Delete this file?"_s);
    EXPECT_EQ(DeleteWords::title({folder}, true), u"Move this folder to the Trash?"_s);
    EXPECT_EQ(DeleteWords::title(five, false), u"Delete 5 items?"_s);
    EXPECT_EQ(DeleteWords::title(six, true), u"Move 6 items to the Trash?"_s);
    EXPECT_EQ(DeleteWords::listed(five).size(), 5);
    EXPECT_EQ(DeleteWords::more(five), std::nullopt);
    EXPECT_EQ(DeleteWords::listed(six), DeleteWords::listed(five));
    EXPECT_EQ(DeleteWords::more(six), u"and 1 more"_s);
    // A local place with an empty path is the root of the disk and has to read as "/", not as
    // "from" with nothing after it.
    EXPECT_EQ(DeleteWords::from(RemoteLocation(u":local"_s, QString()), true), u"from /"_s);
    EXPECT_EQ(DeleteWords::from(RemoteLocation(u":local"_s, u"/home/a"_s), true), u"from /home/a"_s);
    EXPECT_EQ(DeleteWords::from(RemoteLocation(u"gdrive"_s, u"a"_s), false),
              u"from "_s + RemoteLocation(u"gdrive"_s, u"a"_s).shown());
    // A zero-width space follows each underscore, so a long name can break there when it wraps
    // without any visible change. The result is for display: it is no longer equal to the entry's
    // real name.
    EXPECT_EQ(DeleteWords::breakable(u"report_2024_final"_s), u"report_\u200B2024_\u200Bfinal"_s);
}

TEST(MissingRclone, WithoutAnOwnCopyItSaysSoAndOffersTwoWaysOut)
{
    const MissingRclone::Face face = MissingRclone::face();
    EXPECT_EQ(face.text, u"rclone was not found on this computer."_s);
    EXPECT_TRUE(face.problem);
    EXPECT_EQ(face.icon, u"exclamationmark.triangle.fill"_s);
    EXPECT_TRUE(face.buttons);
    // The face reports a problem and has buttons but offers no download, so the ways out it gives
    // do not include fetching a copy.
    EXPECT_FALSE(face.download);
    const QString start = MissingRclone::pickerStart();
    // Which of the two paths comes back depends on whether the machine running the test has rclone
    // on its search path, so either one is accepted.
    EXPECT_TRUE(start == QStandardPaths::findExecutable(u"rclone"_s) || start == u"/usr/bin/rclone"_s)
        << start.toStdString();
}

TEST(AppModelWindowReads, LabelsAndTheSignInRenewal)
{
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    // The description is given with blanks around it, and the label must come back trimmed. A name
    // that is not in the catalogue is its own label.
    app->catalogue().show({{u"work"_s, u"drive"_s, u"  Work Drive "_s}}, {}, std::nullopt);
    EXPECT_EQ(app->label(u"work"_s), u"Work Drive"_s);
    EXPECT_EQ(app->label(u"gone"_s), u"gone"_s);
    // A remote has no account identity until the settings give it an account name; its being
    // listed in the catalogue is not enough.
    EXPECT_EQ(app->accountIdentity(Remote{u"work"_s, u"drive"_s, std::nullopt}), std::nullopt);
    app->settings().setAccountNames({{u"work"_s, u"Primary"_s}});
    EXPECT_EQ(app->accountIdentity(Remote{u"work"_s, u"drive"_s, std::nullopt})->label, u"Primary"_s);

    // Without an rclone in use there is nothing to renew with, and no terminal opens.
    auto none = AppModel::sample(std::make_shared<MemoryStore>(), {.withoutRclone = true});
    EXPECT_FALSE(none->signInAgain(u"work"_s));
}
