// The compare sheet drawn offscreen in every stage and looked at: its heading, its texts, its
// problem list and progress bar, its buttons with their keys and tips, and a sheet that goes away
// mid-run stopping rclone.

#include "Ferrow/Compare/CompareSheet.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Compare/CompareBar.h"
#include "Ferrow/Compare/CompareTestHost.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/RealRclone.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = CompareVerdict::Kind;
using Phase = CompareProgress::Phase;

namespace {

const QString kLocal = u"/home/u/Movies/Shoot"_s;

CompareModel::TrashTools tools()
{
    CompareModel::TrashTools t;
    t.moveToTrash = [](QString, FolderPin) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    t.home = u"/home/u"_s;
    t.isMountPoint = [](const QString&) { return false; };
    return t;
}

// A result whose files are as the rows say: n matches, then the given answers for further files.
CompareResult resultOf(int matches, const QList<std::optional<FileCheck>>& others, bool link = false)
{
    LocalScan scan;
    QHash<QString, FileCheck> checks;
    for (int i = 0; i < matches; ++i) {
        const QString name = u"clips/take %1.mov"_s.arg(i + 1);
        scan.files.append({name, 1'500'000, 0});
        checks.insert(name, FileCheck::match);
    }
    for (qsizetype i = 0; i < others.size(); ++i) {
        const QString name = u"stills/frame %1.tif"_s.arg(i + 1, 4, 10, QChar(u'0'));
        scan.files.append({name, 20'000, 0});
        if (others.at(i))
            checks.insert(name, *others.at(i));
    }
    if (link)
        scan.links.append(u"latest"_s);
    return CompareResult(kLocal, u"cloud:Backup/Shoot"_s, scan, checks, u"md5"_s, 0, {}, false);
}

// A folder whose every file matched itself: the remote folder is this folder.
CompareResult itself(int matches)
{
    const CompareResult r = resultOf(matches, {});
    return CompareResult(r.local(), r.remote(), r.scan(), r.checks(), r.hash(), 0, {}, false,
                         SelfCheck{SelfCheck::Kind::same, {}});
}

QList<std::optional<FileCheck>> problems(int n)
{
    QList<std::optional<FileCheck>> out;
    for (int i = 0; i < n; ++i)
        out.append(i % 3 == 0   ? std::optional(FileCheck::missing)
                   : i % 3 == 1 ? std::optional(FileCheck::differs)
                                : std::nullopt);
    return out;
}

class Sheet : public ::testing::Test {
protected:
    Sheet()
    {
        auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
        WindowChrome::applyLook(app);
        Fonts::registerAll();
        env.clock = &clock;
        env.tips = &tips;
        env.reduceMotion = true;
        host.addRemote(u"cloud"_s, u"sftp"_s);
        RcloneSettings settings;
        settings.executable = u"/usr/bin/rclone"_s;
        host.rclone = RcloneService(settings);
    }

    SheetFrame* open(CompareModel::Stage stage, std::optional<QString> report = u"/r/x.txt"_s,
                     const QString& local = kLocal)
    {
        auto model = std::make_unique<CompareModel>(
            host, CompareDraft{QUuid::createUuid(), local, u"cloud:Backup/Shoot"_s}, std::move(stage),
            std::move(report), tools());
        m_frame.reset(CompareSheet::make(env, browser, std::move(model), nullptr));
        return m_frame.get();
    }
    CompareSheet& sheet() const { return *m_frame->findChild<CompareSheet*>(); }
    CompareModel& model() const { return sheet().model(); }

    template <typename T = CapsButton> T* find(const QString& name) const
    {
        return m_frame->findChild<T*>(name);
    }
    QString label(const QString& name) const
    {
        const auto* l = find<BrandLabel>(name);
        return l ? l->text() : QString();
    }

    // Draws the sheet and checks that every text fits where it may not be cut.
    FerrowTest::Picture shot(const QString& name)
    {
        // As the event loop would before the sheet is next drawn: a new stage's layout settles.
        QCoreApplication::sendPostedEvents();
        const FerrowTest::Picture picture = FerrowTest::picture(*m_frame, name, 2);
        QStringList faults = FerrowTest::faults(picture, *m_frame);
        // A long problem list is taller than its box on purpose: it scrolls, or a still picture cuts it.
        faults.removeIf([](const QString& f) {
            return f.contains(u"in qt_scrollarea_viewport"_s) || f.contains(u"in problemClip"_s);
        });
        EXPECT_EQ(faults, QStringList()) << name.toStdString();
        EXPECT_EQ(m_frame->width(), CompareSheet::sheetWidth);
        return picture;
    }

    RcloneKit::ManualClock clock;
    HelpTipCenter tips{clock};
    ViewEnv env;
    FerrowTest::CompareTestHost host;
    FerrowTest::BrowserTestHost browserHost;
    BrowserModel browser{browserHost, BrowserModel::Side::remote};
    std::unique_ptr<SheetFrame> m_frame;
};

TEST_F(Sheet, EveryStageDrawnWithItsHeading)
{
    struct Row {
        const char* name;
        CompareModel::Stage stage;
        bool asking;
        QString title;
        QString icon;
        std::optional<QColor> tint;
    };
    const Row rows[] = {
        {"setup", CompareModel::Setup{}, false, u"Compare"_s, u"arrow.left.arrow.right"_s, std::nullopt},
        {"running", CompareModel::Running{{Phase::comparing, 1204, 3310}}, false, u"Compare"_s,
         u"arrow.left.arrow.right"_s, std::nullopt},
        {"safe", CompareModel::Done{resultOf(12, {})}, false, u"Safe to delete"_s, u"checkmark.circle.fill"_s,
         std::nullopt},
        {"confirm", CompareModel::Done{resultOf(12, {})}, true, u"Move to Trash?"_s, u"trash"_s,
         std::nullopt},
        {"notSafe", CompareModel::Done{resultOf(37, problems(3))}, false, u"Not safe to delete"_s,
         u"exclamationmark.triangle.fill"_s, Palette::flag()},
        {"notProven", CompareModel::Done{resultOf(5, {}, true)}, false, u"Cannot confirm"_s,
         u"questionmark.circle"_s, std::nullopt},
        {"itself", CompareModel::Done{itself(12)}, false, u"Cannot confirm"_s, u"questionmark.circle"_s,
         std::nullopt},
        {"nothing", CompareModel::Done{resultOf(0, {})}, false, u"Nothing to compare"_s, u"minus.circle"_s,
         std::nullopt},
        {"failed",
         CompareModel::Failed{
             u"rclone could not reach the server: dial tcp 127.0.0.1:22: connection refused"_s},
         false, u"Could not compare"_s, u"exclamationmark.triangle.fill"_s, Palette::flag()},
        {"trashed", CompareModel::Trashed{}, false, u"Moved to the Trash"_s, u"trash"_s, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        open(r.stage);
        model().setAsking(r.asking);
        EXPECT_EQ(CompareSheet::heading(model()), (CompareSheet::Heading{r.title, r.icon, r.tint}));
        EXPECT_EQ(m_frame->titleLabel()->text(), r.title);
        const FerrowTest::Picture picture = shot(QString::fromLatin1(r.name));
        EXPECT_EQ(picture.colourAt(QPointF(4, 4)), Palette::panel());
    }
}

TEST_F(Sheet, SetupShowsThePlaceholderAndTheFolderDialogStartsBesideTheFolder)
{
    open(CompareModel::Setup{}, std::nullopt, QString());
    EXPECT_EQ(label(u"localPath"_s), u"A folder on this computer"_s);
    EXPECT_EQ(find<BrandLabel>(u"localPath"_s)->look().color, Palette::textTertiary());
    EXPECT_FALSE(find(u"compare"_s)->isOn());
    shot(u"setup-empty"_s);

    // No folder and no upload folder: the dialog opens without a start.
    find(u"choose"_s)->click();
    host.settings().setUploadFolder(u"/home/u/Renders"_s);
    find(u"choose"_s)->click();
    host.chosenFolder = kLocal;
    find(u"choose"_s)->click();
    EXPECT_EQ(model().local(), kLocal);
    EXPECT_EQ(label(u"localPath"_s), kLocal);
    EXPECT_TRUE(find(u"compare"_s)->isOn());
    host.chosenFolder.reset();
    find(u"choose"_s)->click(); // cancelled: the folder stays
    EXPECT_EQ(model().local(), kLocal);
    EXPECT_EQ(host.pickerOpenedAt,
              (QList<std::optional<QString>>{std::nullopt, u"/home/u/Renders"_s, u"/home/u/Renders"_s,
                                             u"/home/u/Movies"_s}));

    // A remote no one knows turns Compare off with the reason as its tip.
    model().setRemote(u"nowhere:Shoot"_s);
    EXPECT_EQ(find<BrandField>(u"remoteField"_s)->text(), u"nowhere:Shoot"_s);
    EXPECT_FALSE(find(u"compare"_s)->isOn());
    EXPECT_EQ(find(u"compare"_s)->tip()->text,
              u"Choose a folder on this computer and name a folder on a remote first."_s);
    shot(u"setup-unknown-remote"_s);
}

// Return runs the sheet's marked button, Compare, wherever the focus stands: a focused Choose… never
// opens the folder dialog for it, and a focused Cancel never closes the sheet.
TEST_F(Sheet, ReturnRunsTheMarkedButtonWhereverTheFocusStands)
{
    for (const QString& focused : {u"choose"_s, u"cancel"_s, u"remoteField"_s}) {
        SCOPED_TRACE(focused.toStdString());
        host.pickerOpenedAt.clear();
        open(CompareModel::Setup{});
        m_frame->show();
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
        ASSERT_TRUE(model().canStart());
        QWidget* holder = m_frame->findChild<QWidget*>(focused);
        ASSERT_TRUE(holder);
        holder->setFocus(Qt::TabFocusReason);
        // A field gives the focus to its entry.
        holder = QApplication::focusWidget();
        ASSERT_TRUE(holder && (holder == m_frame->findChild<QWidget*>(focused) ||
                               m_frame->findChild<QWidget*>(focused)->isAncestorOf(holder)));
        QTest::keyClick(holder, Qt::Key_Return);
        EXPECT_TRUE(host.pickerOpenedAt.isEmpty()) << "the folder dialog stays shut";
        EXPECT_FALSE(model().stageAs<CompareModel::Setup>()) << "Return compared";
        EXPECT_TRUE(m_frame->isVisible());
        m_frame.reset();
    }
}

TEST_F(Sheet, ProgressWordsAndTheBar)
{
    const struct {
        CompareProgress progress;
        QString words;
        std::optional<double> fraction;
    } rows[] = {
        {{Phase::counting, 3, 9}, u"Counting the files on this computer"_s, std::nullopt},
        {{Phase::comparing, 0, 0}, u"Comparing checksums"_s, std::nullopt},
        {{Phase::comparing, 5, 10}, u"Comparing checksums   5 of 10 files"_s, 0.5},
        {{Phase::comparing, 1, 1}, u"Comparing checksums   1 of 1 file"_s, 1.0},
        {{Phase::comparing, 1204, 3310}, u"Comparing checksums   1,204 of 3,310 files"_s, 1204.0 / 3310.0},
        {{Phase::finishing, 10, 10}, u"Checking that nothing changed"_s, 1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.words.toStdString());
        EXPECT_EQ(CompareSheet::words(r.progress), r.words);
        EXPECT_EQ(CompareSheet::fraction(r.progress), r.fraction);
    }
    open(CompareModel::Running{{Phase::comparing, 5, 10}});
    EXPECT_EQ(label(u"progressWords"_s), u"Comparing checksums   5 of 10 files"_s);
    shot(u"running-half"_s);

    for (const auto& [fraction, shown] : {std::pair{std::optional(1.7), 1.0},
                                          {std::optional(-0.2), 0.0},
                                          {std::optional(std::nan("")), 0.0},
                                          {std::nullopt, 0.0},
                                          {std::optional(0.25), 0.25}}) {
        EXPECT_EQ(CompareBar::clamped(fraction), shown);
        CompareBar bar(env, fraction);
        bar.resize(400, CompareBar::height);
        const QImage image = bar.grab().toImage();
        // The fill's colour at the middle of the leading end and near the trailing end.
        EXPECT_EQ(image.pixelColor(6, 4) == Palette::motion(), shown > 0.02) << shown;
        EXPECT_EQ(image.pixelColor(394, 4) == Palette::motion(), shown >= 0.99) << shown;
    }
}

TEST_F(Sheet, ProblemListsAreCutAt200LinesAnd190Points)
{
    const struct {
        int leaves;
        int height;
        std::optional<QString> more;
    } rows[] = {
        {1, 49, std::nullopt},
        {3, 99, std::nullopt},
        {6, 174, std::nullopt},
        {200, 190, std::nullopt},
        {201, 190, u"and 1 more, in the report"_s},
        {1500, 190, u"and 1,300 more, in the report"_s},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.leaves);
        open(CompareModel::Done{resultOf(2, problems(r.leaves))});
        const QList<FileTree::Leaf> leaves = model().stageAs<CompareModel::Done>()->result.problemLeaves();
        ASSERT_EQ(leaves.size(), r.leaves);
        EXPECT_EQ(CompareSheet::problemBoxHeight(leaves), r.height);
        EXPECT_EQ(CompareSheet::moreLine(leaves), r.more);
        EXPECT_EQ(CompareSheet::problemLines(leaves).size(), std::min(r.leaves, 200));
        shot(u"problems-%1"_s.arg(r.leaves));
        EXPECT_EQ(find<QWidget>(u"problemList"_s)->height(), r.height);
    }
    // A still picture draws the list without scrolling, cut at the box.
    env.isSnapshot = true;
    open(CompareModel::Done{resultOf(2, problems(201))});
    shot(u"problems-201-still"_s);
    EXPECT_EQ(find<QWidget>(u"problemList"_s)->height(), 190);
    EXPECT_TRUE(find<QWidget>(u"problemClip"_s));
    env.isSnapshot = false;

    // NOT READ is the widest mark, so MISSING gets one blank more before the two that lead to the path.
    QList<FileTree::Leaf> mixed{{u"a"_s, 1, FileCheck::missing, false},
                                {u"b"_s, 1, FileCheck::unreadable, false},
                                {u"c"_s, std::nullopt, std::nullopt, true}};
    EXPECT_EQ(CompareSheet::problemLines(mixed),
              (QStringList{u"MISSING   a"_s, u"NOT READ  b"_s, u"LEFT OUT  c"_s}));
    QList<FileTree::Leaf> differs{{u"a"_s, 1, FileCheck::differs, false}};
    EXPECT_EQ(CompareSheet::problemLines(differs), QStringList{u"DIFFERS  a"_s});
    // No problem leaves, no list.
    open(CompareModel::Done{resultOf(3, {})});
    EXPECT_EQ(find<QWidget>(u"problemList"_s), nullptr);
}

TEST_F(Sheet, ButtonsKeysAndTips)
{
    const QString escape = tipKeys(QKeySequence(Qt::Key_Escape));
    const QString enter = tipKeys(QKeySequence(Qt::Key_Return));
    struct Row {
        const char* stage;
        QString name;
        QString title;
        bool emphasis;
        bool on;
        QString tip;
        std::optional<QString> keys;
    };
    const QString closeHelp = u"Close this without doing anything."_s;
    const Row rows[] = {
        {"setup", u"choose"_s, u"Choose\u2026"_s, false, true,
         u"Choose a different folder on this computer."_s, std::nullopt},
        {"setup", u"cancel"_s, u"Cancel"_s, false, true, closeHelp, escape},
        {"setup", u"compare"_s, u"Compare"_s, true, true,
         u"Read every file and compare its checksum with the remote's. Nothing is sent, changed or deleted."_s,
         enter},
        {"running", u"stop"_s, u"Stop"_s, false, true, u"Stop comparing. Nothing was changed."_s, escape},
        {"safe", u"again"_s, u"Compare again"_s, false, true, u"Go back and compare again."_s, std::nullopt},
        {"safe", u"moveToTrash"_s, u"Move to Trash"_s, true, true,
         u"Move the folder on this computer to the Trash. It stays there until you empty the Trash."_s,
         std::nullopt},
        {"safe", u"done"_s, u"Done"_s, false, true, u"Close this."_s, enter},
        {"notSafe", u"done"_s, u"Done"_s, true, true, u"Close this."_s, enter},
        {"confirm", u"cancel"_s, u"Cancel"_s, false, true, closeHelp, escape},
        {"confirm", u"confirmTrash"_s, u"Move to Trash"_s, true, true, u"Move the folder to the Trash now."_s,
         std::nullopt},
        {"failed", u"close"_s, u"Close"_s, false, true, closeHelp, escape},
        {"failed", u"back"_s, u"Back"_s, true, true, u"Go back and compare again."_s, enter},
        {"trashed", u"done"_s, u"Done"_s, true, true, u"Close this."_s, enter},
    };
    const auto stageOf = [](const QString& s) -> std::pair<CompareModel::Stage, bool> {
        if (s == u"setup"_s)
            return {CompareModel::Setup{}, false};
        if (s == u"running"_s)
            return {CompareModel::Running{{Phase::comparing, 1, 2}}, false};
        if (s == u"safe"_s)
            return {CompareModel::Done{resultOf(3, {})}, false};
        if (s == u"confirm"_s)
            return {CompareModel::Done{resultOf(3, {})}, true};
        if (s == u"notSafe"_s)
            return {CompareModel::Done{resultOf(3, problems(1))}, false};
        if (s == u"failed"_s)
            return {CompareModel::Failed{u"No."_s}, false};
        return {CompareModel::Trashed{}, false};
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.stage) + " " + r.name.toStdString());
        const auto [stage, asking] = stageOf(QString::fromLatin1(r.stage));
        open(stage);
        model().setAsking(asking);
        CapsButton* b = find(r.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->look().title, r.title);
        EXPECT_EQ(b->look().emphasis, r.emphasis);
        EXPECT_EQ(b->isOn(), r.on);
        ASSERT_TRUE(b->tip());
        EXPECT_EQ(b->tip()->text, r.tip);
        EXPECT_EQ(b->tip()->keys, r.keys);
    }
    // Only a safe verdict offers the move.
    open(CompareModel::Done{resultOf(3, problems(1))});
    EXPECT_EQ(find(u"moveToTrash"_s), nullptr);
    // Open report waits for the report; Show folder always shows.
    open(CompareModel::Done{resultOf(3, {})}, std::nullopt);
    EXPECT_FALSE(find<IconButton>(u"openReport"_s)->isOn());
    find<IconButton>(u"showFolder"_s)->click();
    EXPECT_EQ(host.recordingDesktop.revealed, QStringList{kLocal});
    EXPECT_EQ(find<IconButton>(u"showFolder"_s)->tip()->text,
              u"Show the folder on this computer in the file manager."_s);
    open(CompareModel::Done{resultOf(3, {})}, u"/r/report.txt"_s);
    find<IconButton>(u"openReport"_s)->click();
    EXPECT_EQ(host.recordingDesktop.opened, QStringList{u"/r/report.txt"_s});
}

TEST_F(Sheet, TheMoveIsAskedForAndReturnNeverConfirmsIt)
{
    open(CompareModel::Done{resultOf(1'204, {})});
    find(u"moveToTrash"_s)->click();
    ASSERT_TRUE(model().asking());
    EXPECT_EQ(label(u"confirmPath"_s), kLocal);
    EXPECT_TRUE(m_frame->findChildren<BrandLabel*>().size() > 0);
    bool sentence = false;
    for (const BrandLabel* l : m_frame->findChildren<BrandLabel*>())
        sentence |= l->text() == u"1,204 files, 1.8 GB. It stays in the Trash until you empty it."_s;
    EXPECT_TRUE(sentence);
    EXPECT_EQ(CompareSheet::confirmation(resultOf(1, {}).scan()),
              u"1 file, 1.5 MB. It stays in the Trash until you empty it."_s);
    shot(u"confirm"_s);

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(m_frame.get(), &enter);
    EXPECT_TRUE(model().asking());
    EXPECT_FALSE(model().trashing());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m_frame.get(), &escape);
    EXPECT_FALSE(model().asking());
    EXPECT_TRUE(model().stageAs<CompareModel::Done>());

    // A failed move shows its sentence above the rows with the flag.
    model().setTrashProblem(u"The folder could not be moved to the Trash. Its disk has no Trash that "
                            u"Ferrow can use, so it stays where it is."_s);
    EXPECT_TRUE(find<BrandLabel>(u"trashProblem"_s));
    shot(u"trash-problem"_s);
}

TEST_F(Sheet, EscapeClosesEveryStageItDoesNotStop)
{
    const struct {
        const char* stage;
        CompareModel::Stage shown;
    } rows[] = {
        {"setup", CompareModel::Setup{}},
        {"done", CompareModel::Done{resultOf(2, {})}},
        {"not safe", CompareModel::Done{resultOf(2, {FileCheck::differs})}},
        {"failed", CompareModel::Failed{u"No."_s}},
        {"trashed", CompareModel::Trashed{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stage);
        browser.loadSample(RemoteLocation(u"cloud"_s, u"Backup"_s), {});
        browser.setSheet(BrowserSheet::Compare{CompareDraft{QUuid::createUuid(), kLocal, u"cloud:Backup"_s}});
        open(row.shown);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(m_frame.get(), &escape);
        EXPECT_FALSE(browser.sheet());
    }
}

TEST_F(Sheet, CloseButtonsClearThePanelsSheet)
{
    for (const QString& name : {u"cancel"_s, u"done"_s, u"close"_s}) {
        SCOPED_TRACE(name.toStdString());
        browser.loadSample(RemoteLocation(u"cloud"_s, u"Backup"_s), {});
        browser.setSheet(BrowserSheet::Compare{CompareDraft{QUuid::createUuid(), kLocal, u"cloud:Backup"_s}});
        open(name == u"cancel"_s ? CompareModel::Stage(CompareModel::Setup{})
             : name == u"done"_s ? CompareModel::Stage(CompareModel::Done{resultOf(2, {})})
                                 : CompareModel::Stage(CompareModel::Failed{u"No."_s}));
        find(name)->click();
        EXPECT_FALSE(browser.sheet());
    }
    // Back and Compare again return to setup with both folders.
    open(CompareModel::Failed{u"No."_s});
    find(u"back"_s)->click();
    EXPECT_TRUE(model().stageAs<CompareModel::Setup>());
    EXPECT_EQ(model().local(), kLocal);
}

// The sheet over a real comparison: Stop, and a sheet closed mid-run, both stop rclone and write no
// report.
TEST(SheetOverARealRun, ClosingItMidRunStopsRcloneAndWritesNoReport)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    FerrowTest::JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString mine = config.dataFolder() + u"/mine"_s;
    QDir().mkpath(mine);
    QFile file(mine + u"/a.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alpha");
    file.close();
    FerrowTest::ServedSftp sftp(config, config.dataFolder());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();

    FerrowTest::CompareTestHost host;
    host.addRemote(sftp.remote(), u"sftp"_s);
    RcloneSettings settings;
    settings.executable = FerrowTest::realRclone();
    settings.configPath = config.configPath();
    host.rclone = RcloneService(settings);
    FerrowTest::BrowserTestHost browserHost;
    BrowserModel browser{browserHost, BrowserModel::Side::remote};
    ViewEnv env;
    env.reduceMotion = true;
    auto* frame = CompareSheet::make(
        env, browser, host, CompareDraft{QUuid::createUuid(), mine, sftp.remote() + u":mine"_s}, nullptr);
    CompareSheet* sheet = frame->findChild<CompareSheet*>();
    // The server stalls from the moment rclone's check is about to start, so that the check is
    // still running when the sheet closes.
    bool stalled = false;
    QObject::connect(&sheet->model(), &CompareModel::changed, [&] {
        const auto* r = sheet->model().stageAs<CompareModel::Running>();
        if (!stalled && r && r->progress.phase == Phase::comparing)
            stalled = ::kill(static_cast<pid_t>(sftp.pid()), SIGSTOP) == 0;
    });
    frame->findChild<CapsButton*>(u"compare"_s)->click();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return stalled; }));
    EXPECT_EQ(host.running, 1);
    delete frame;
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return host.owner.running() == 0; }, std::chrono::seconds(30)));
    ::kill(static_cast<pid_t>(sftp.pid()), SIGCONT);
    EXPECT_EQ(host.running, 0);
    ASSERT_EQ(journal.named(u"compare.end"_s).size(), 1);
    EXPECT_EQ(journal.named(u"compare.end"_s).first().fields.first().value.text(), u"cancelled"_s);
    EXPECT_TRUE(QDir(host.reports).entryList(QDir::Files).isEmpty());
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
