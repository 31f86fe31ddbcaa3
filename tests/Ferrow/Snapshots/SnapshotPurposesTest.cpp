// Each scene shows what it is for: two scenes meant to differ differ in their pixels, each scene draws
// the words it exists for, the names a scene checks or seeds are names the picture has, and the top
// bar's notices give way without anything standing on anything else.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderCells.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/Rack/MeterWell.h"
#include "Ferrow/Snapshots/MeterStates.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Window/CornerDisc.h"
#include "Ferrow/Window/CornerPopover.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/StatusSlot.h"
#include "Ferrow/Window/ToolsBar.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowLayout.h"
#include "RcloneKit/Util/PrivateFolder.h"
#include "SceneFixture.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

using FerrowTest::build;
using FerrowTest::Built;

namespace {

QStringList drawnTexts(const FerrowTest::Picture& shot)
{
    QStringList out;
    for (const auto& run : shot.texts)
        out.append(run.text);
    return out;
}

// Visible widgets among `widgets` whose rectangles, in `in`'s coordinates, overlap.
QStringList overlapping(const QList<QWidget*>& widgets, const QWidget& in)
{
    QStringList out;
    for (qsizetype i = 0; i < widgets.size(); ++i)
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            const QWidget* a = widgets.at(i);
            const QWidget* b = widgets.at(j);
            if (!a->isVisibleTo(&in) || !b->isVisibleTo(&in))
                continue;
            const QRect ra(a->mapTo(&in, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(&in, QPoint(0, 0)), b->size());
            if (ra.intersects(rb))
                out.append(a->objectName() + u" over "_s + b->objectName());
        }
    return out;
}

} // namespace

// Scenes that exist to show one state each: drawn alike, one of them misses its point.
TEST(SnapshotPurposes, ScenesMeantToDifferDifferInPixels)
{
    struct Pair {
        const char* a;
        const char* b;
        const char* why;
    };
    for (const Pair& pair : {
             Pair{"checking", "unnamed", "the accounts being checked"},
             Pair{"main-updating", "corner-out", "the rclone update notice"},
             Pair{"main-updating", "main-updated", "a download under way against one done"},
             Pair{"later", "later-none", "the day's uploads on the meter"},
             Pair{"sizes", "main", "the folder sizes and the Kind column"},
             Pair{"corner-menu-out", "corner-out", "the popover"},
         }) {
        for (const qreal scale : {1.0, 2.0}) {
            Built a = build(QString::fromLatin1(pair.a), {1180, 780}, scale == 2);
            Built b = build(QString::fromLatin1(pair.b), {1180, 780}, scale == 2);
            const auto shotA = FerrowTest::picture(*a.scene.widget, QString::fromLatin1(pair.a), scale);
            const auto shotB = FerrowTest::picture(*b.scene.widget, QString::fromLatin1(pair.b), scale);
            EXPECT_NE(shotA.image, shotB.image)
                << pair.a << " and " << pair.b << " at scale " << scale << " both miss " << pair.why;
        }
    }
}

// The words each scene is for, as its views drew them, at the standard size on both roads.
TEST(SnapshotPurposes, ScenesDrawTheWordsTheyAreFor)
{
    struct Row {
        const char* name;
        QStringList texts;
    };
    const QList<Row> rows{
        // File sizes in lists too narrow for the dates, as the SIZE heading above them promises.
        {"main", {u"5.1 GB"_s}},
        {"worst", {u"5.1 GB"_s}},
        // Folder sizes, in both panels.
        {"sizes", {u"14.7 GB"_s, u"64.2 GB"_s}},
        {"main-updating", {u"Updating rclone"_s}},
        {"main-app-crowded", {u"UPDATE TO 2.7.0"_s}},
        {"main-app-ready", {u"UPDATE TO 2.7.0"_s}},
        // The studio account's day so far, on the upload sheet's meter.
        {"later", {u"312 of 750 GB"_s}},
        {"later-stop", {u"750 GB / 24 H"_s}},
        {"meters", {u"1 Counting"_s, u"2 Nearly full (75 percent or more)"_s}},
    };
    for (const Row& row : rows)
        for (const bool windowRoad : {false, true}) {
            Built built = build(QString::fromLatin1(row.name), {1180, 780}, windowRoad);
            const auto shot =
                FerrowTest::picture(*built.scene.widget, QString::fromLatin1(row.name), windowRoad ? 2 : 1);
            const QStringList drawn = drawnTexts(shot);
            for (const QString& text : row.texts)
                EXPECT_TRUE(drawn.contains(text, Qt::CaseInsensitive))
                    << row.name << (windowRoad ? " (window road)" : " (drawn rows)") << " lacks "
                    << text.toStdString();
        }
}

// The Kind column the "sizes" scene turns on shows in both tables, on both roads and wide; short of
// room, Kind narrows and the table scrolls sideways rather than cut the names to nothing: every name
// keeps its least width of about twelve characters, and every drawn name shows at least that many
// of its own (or all of them).
TEST(SnapshotPurposes, SizesShowsTheKindColumnAndReadableNames)
{
    for (const QSizeF size : {QSizeF(1180, 780), QSizeF(1280, 800), QSizeF(2400, 800)})
        for (const bool windowRoad : {false, true}) {
            Built built = build(u"sizes"_s, size, windowRoad);
            const auto shot = FerrowTest::picture(*built.scene.widget, u"sizes"_s, windowRoad ? 2 : 1);
            const auto tables = built.scene.widget->findChildren<FinderTable*>();
            ASSERT_EQ(tables.size(), 2) << "the window's own tables, also at scale 1";
            for (const FinderTable* table : tables) {
                const QHeaderView* header = table->header();
                EXPECT_FALSE(header->isSectionHidden(FileListModel::kindColumn)) << size.width();
                EXPECT_GT(header->sectionSize(FileListModel::kindColumn), 0);
                EXPECT_LE(header->sectionViewportPosition(FileListModel::kindColumn) +
                              header->sectionSize(FileListModel::kindColumn),
                          header->viewport()->width() + table->horizontalScrollBar()->maximum() + 1)
                    << "the Kind column lies in reach";
                EXPECT_GE(header->sectionSize(FileListModel::nameColumn),
                          table->indentation() + FinderCells::nameWidth(12))
                    << size.width();
            }
            QStringList names;
            for (const BrowserModel* panel : {&built.view().local(), &built.view().remote()})
                names += FerrowTest::names(panel->visible());
            for (const auto& run : shot.texts) {
                if (!names.contains(run.text) || run.shown.size() != 1)
                    continue;
                QString kept = run.shown.constFirst();
                kept.remove(QChar(0x2026));
                EXPECT_GE(kept.size(), std::min<qsizetype>(run.text.size(), 12))
                    << run.text.toStdString() << " drawn as " << run.shown.constFirst().toStdString()
                    << " at " << size.width();
            }
        }
}

// The status panel shows unless a scene hides it; the plain sample's studio account has a day of
// uploads on its meter.
TEST(SnapshotPurposes, TheSampleShowsItsStatusPanelAndItsDay)
{
    for (const QString& name : {u"main"_s, u"checking"_s, u"empty"_s, u"noremotes"_s, u"missing"_s})
        EXPECT_TRUE(build(name).view().statusSlot()->shown()) << name.toStdString();
    EXPECT_FALSE(build(u"many"_s, {1180, 999}).view().statusSlot()->shown());

    Built later = build(u"later"_s);
    const auto figures = later.app().meterFigures(u"account:"_s + Snapshot::Words::studio(), 750'000'000'000,
                                                  later.app().now());
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->used, 312'000'000'000);
    Built none = build(u"later-none"_s);
    const auto cleared =
        none.app().meterFigures(u"account:"_s + Snapshot::Words::studio(), 750'000'000'000, none.app().now());
    EXPECT_EQ(cleared ? cleared->used : 0, 0);
}

// What a scene checks, detects or seeds by a remote's name is a remote of its sample.
TEST(SnapshotPurposes, NamedRemotesAreTheSamplesOwn)
{
    const auto remoteNames = [](const AppModel& app) {
        QStringList out;
        for (const auto& remote : app.remotes())
            out.append(remote.name);
        return out;
    };
    for (const QString& name : {u"checking"_s, u"accounts"_s}) {
        Built built = build(name);
        EXPECT_EQ(built.app().accountChecks().size(), name == u"checking"_s ? 5 : 3) << name.toStdString();
        for (auto it = built.app().accountChecks().cbegin(); it != built.app().accountChecks().cend(); ++it)
            EXPECT_TRUE(remoteNames(built.app()).contains(it.key()))
                << name.toStdString() << ": " << it.key().toStdString();
    }
    Built detected = build(u"detected"_s);
    const auto accounts = detected.app().settings().detectedAccounts();
    EXPECT_EQ(accounts.size(), 5);
    EXPECT_EQ(accounts.value(AppModel::sampleArchiveDrive()).email, Snapshot::Words::studio());
    for (const QString& name : {u"settings-client-all"_s, u"settings-client-mixed"_s}) {
        Built built = build(name);
        EXPECT_EQ(built.app().driveClients().size(), 4) << name.toStdString();
        for (auto it = built.app().driveClients().cbegin(); it != built.app().driveClients().cend(); ++it)
            EXPECT_TRUE(remoteNames(built.app()).contains(it.key()))
                << name.toStdString() << ": " << it.key().toStdString();
    }
}

// The top bar keeps every notice a scene is for; what gives way at a narrower bar gives way whole,
// and nothing stands on anything else, at any width.
TEST(SnapshotPurposes, TopBarNoticesGiveWayWithoutOverlap)
{
    for (const QString& name : {u"main-app-crowded"_s, u"main-updating"_s, u"main"_s})
        // The standard picture, a small laptop, the window's least width and a wide one.
        for (const int width : {1180, 1280, WindowLayout::minimumWidth, 1600}) {
            Built built = build(name, QSizeF(width, 780));
            FerrowTest::picture(*built.scene.widget, name + QString::number(width));
            TopBar& bar = *built.view().topBar();
            QList<QWidget*> parts;
            for (QObject* child : bar.children())
                if (auto* widget = qobject_cast<QWidget*>(child))
                    parts.append(widget);
            for (QObject* child : bar.tools()->children())
                if (auto* widget = qobject_cast<QWidget*>(child))
                    parts.append(widget);
            for (QObject* child : bar.readouts()->children())
                if (auto* widget = qobject_cast<QWidget*>(child))
                    parts.append(widget);
            parts.removeAll(bar.tools());
            parts.removeAll(bar.readouts());
            EXPECT_EQ(overlapping(parts, bar), QStringList()) << name.toStdString() << " at " << width;
            EXPECT_EQ(FerrowTest::childrenOutside(bar), QStringList())
                << name.toStdString() << " at " << width;
            // Crowded, the note is the first to give way; a wide window shows every notice.
            if ((width >= 1180 && name == u"main-updating"_s) ||
                (width >= 1600 && name == u"main-app-crowded"_s)) {
                EXPECT_TRUE(bar.readouts()->showsRcloneNote()) << name.toStdString() << " at " << width;
                EXPECT_TRUE(bar.readouts()->showsSpeed()) << name.toStdString() << " at " << width;
            }
        }
}

// The account popover hangs below the bar: the disc and the Status button stay in sight.
TEST(SnapshotPurposes, TheCornerPopoverLeavesTheBarInSight)
{
    for (const QString& name : {u"corner-menu-out"_s, u"corner-menu-in"_s, u"corner-menu-worst"_s}) {
        Built built = build(name);
        FerrowTest::picture(*built.scene.widget, name);
        const auto* popover = built.scene.widget->findChild<CornerPopover*>();
        ASSERT_TRUE(popover) << name.toStdString();
        const QWidget& scene = *built.scene.widget;
        const QRect over(popover->mapTo(&scene, QPoint(0, 0)), popover->size());
        const TopBar& bar = *built.view().topBar();
        for (const QWidget* part : {static_cast<const QWidget*>(bar.statusButton()),
                                    static_cast<const QWidget*>(bar.cornerDisc())}) {
            const QRect at(part->mapTo(&scene, QPoint(0, 0)), part->size());
            EXPECT_FALSE(over.intersects(at))
                << name.toStdString() << ": " << part->objectName().toStdString();
        }
    }
}

// The meters stand in as many columns as the width holds, the k-th cell in column k modulo their
// number and the one without a meter last: at the standard picture in two, six on the left and seven
// on the right; at 1600 x 1200 every one of the thirteen cells stands whole inside the picture. A
// picture shorter than them cuts them at its foot rather than pressing them together.
TEST(SnapshotPurposes, TheMetersInColumnsAtTheirOwnHeight)
{
    for (const QSizeF size : {QSizeF(1180, 780), QSizeF(1600, 1200)}) {
        Built built = build(u"meters"_s, size);
        FerrowTest::picture(*built.scene.widget, u"meters"_s);
        const auto* states = built.scene.widget->findChild<Snapshot::MeterStates*>();
        ASSERT_TRUE(states);
        const QWidget& frame = *built.scene.widget;
        // Each cell is a heading over a meter, or over the bar of the state without one.
        QMap<int, QMap<int, bool>> columns;
        int whole = 0;
        for (const auto* heading : states->findChildren<Eyebrow*>()) {
            const QWidget* cell = heading->parentWidget();
            const QPoint at = cell->mapTo(states, QPoint(0, 0));
            columns[at.x()][at.y()] = cell->findChild<MeterWell*>() != nullptr;
            whole += QRect(QPoint(0, 0), frame.size())
                         .contains(QRect(cell->mapTo(&frame, QPoint(0, 0)), cell->size()));
        }
        for (const auto* well : states->findChildren<MeterWell*>())
            EXPECT_GE(well->height(), well->minimumSizeHint().height()) << "never pressed together";
        ASSERT_EQ(columns.size(), states->columnCount()) << size.width();
        if (size.width() == 1600) {
            EXPECT_GE(columns.size(), 3);
            EXPECT_EQ(whole, 13) << "every cell in sight";
            EXPECT_FALSE(columns.last().values().isEmpty());
            continue;
        }
        ASSERT_EQ(columns.size(), 2) << size.width();
        EXPECT_EQ(columns.first().values(), QList<bool>(6, true));
        EXPECT_EQ(columns.last().values(), QList<bool>({true, true, true, true, true, true, false}));
    }
}

// The pictures are the same on every computer: no path of this one's, and Debian's rclone.
TEST(SnapshotPurposes, SamplesAreTheSameOnEveryComputer)
{
    EXPECT_EQ(build(u"main"_s).app().install()->url, u"/usr/bin/rclone"_s);
    const QStringList here{QDir::tempPath(), RcloneKit::PrivateFolder::runtime().value_or(u"/run/user"_s),
                           QDir::homePath()};
    for (const QString& name : {u"settings-client-all"_s, u"settings"_s, u"settings-installed"_s}) {
        Built built = build(name);
        const auto shot = FerrowTest::picture(*built.scene.widget, name);
        for (const QString& text : drawnTexts(shot))
            for (const QString& folder : here)
                EXPECT_FALSE(text.contains(folder)) << name.toStdString() << ": " << text.toStdString();
        if (name == u"settings-client-all"_s) {
            EXPECT_TRUE(drawnTexts(shot).contains(u"/home/sample/.config/rclone/rclone.conf"_s));
        }
    }
}
