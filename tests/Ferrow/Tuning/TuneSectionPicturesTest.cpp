// The speed-test section of the settings window's Transfers page as a user sees it: idle, running at
// the ladder stage, done, and a row with its failure line, on a 1280×800 screen.
#include "../SettingsWindow/SettingsFixture.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RackPieces.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/Tuning/SpeedRowView.h"
#include "Ferrow/Tuning/TuneRunning.h"
#include "Ferrow/Tuning/TuneSection.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QAction>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace Ferrow;
using namespace FerrowTest;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Draws the speed-test section in its idle, running, preparing, done and failed states, and checks
// the pictures for faults, the texts drawn and the widgets behind them. The first test puts the
// tune model into sample states and views the section alone, then inside a settings window built
// from the options made here. The second hands a progress report straight to the running panel.
// The last runs the model with a scripted runner that waits at a gate between reports, so each
// step can be checked before the next is let through.
SettingsWindow::Options onScreen(const ViewEnv& env, int width, int height, TuneModel& tune,
                                 TuneSection** made)
{
    SettingsWindow::Options options;
    options.tab = SettingsTab::transfers;
    options.screenArea = [width, height] { return std::optional<QRect>(QRect(0, 0, width, height)); };
    // The window calls this to build the section, and the pointer is passed out through made so
    // the test can reach the widget inside. The model and made are held by reference and address,
    // so both must outlive the options; env is copied.
    options.tuneSection = [&tune, made, env](QWidget* parent) -> QWidget* {
        *made = new TuneSection(env, tune, parent);
        return *made;
    };
    return options;
}

// Faults whose text begins with pageColumn are dropped and the others kept in order, so an empty
// list means nothing else was found. Comparing with an empty list, rather than testing a flag,
// makes a failure print the faults themselves.
QStringList faultsOf(const Picture& shot, const QWidget& widget)
{
    QStringList out;
    for (const QString& fault : faults(shot, widget))
        if (!fault.startsWith(u"pageColumn"_s))
            out.append(fault);
    return out;
}

// The texts drawn, in the order they were drawn.
QStringList textsOf(const Picture& shot)
{
    QStringList out;
    for (const BrandText::Run& run : shot.texts)
        out.append(run.text);
    return out;
}

} // namespace

TEST(TuneSectionPictures, IdleRunningDoneAndAFailureLine)
{
    SettingsEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    TuneModel& tune = model->tune();

    // Idle with nothing opened yet: the Tune button is off and says why.
    {
        TuneSection section(w.env, tune);
        // The height comes from the section's own size hint, so the picture is as tall as the
        // content asks for at a width of 600.
        section.resize(600, section.sizeHint().height());
        const Picture shot = picture(section, u"idle"_s);
        EXPECT_EQ(faultsOf(shot, section), QStringList());
        EXPECT_FALSE(section.button()->isOn());
        // The reason shown on the button must be the model's own, so the two can't drift apart.
        EXPECT_EQ(section.button()->look().whyOff, tune.whyNot());
        EXPECT_EQ(section.running(), nullptr);
    }

    // The sample state is set before the window exists, so the section is built from a model that
    // is already running.
    tune.showSample(u"running"_s);
    TuneSection* inWindow = nullptr;
    SettingsWindow window(w.env, *model, onScreen(w.env, 1280, 800, tune, &inWindow));
    // The pointer is filled in only when the window calls the factory. Stopping here keeps the
    // lines below from following a null pointer.
    ASSERT_NE(inWindow, nullptr);
    inWindow->refresh();
    const Picture running = picture(window, u"running-1280x800"_s);
    EXPECT_EQ(faultsOf(running, window), QStringList());
    EXPECT_EQ(inWindow->button()->look().title, u"Cancel"_s);
    ASSERT_NE(inWindow->running(), nullptr);
    const QStringList drawn = textsOf(running);
    EXPECT_TRUE(drawn.contains(u"Testing Google Drive, 1 of 3"_s)) << drawn.join(u" | "_s).toStdString();
    // Drive sizes its ladder from one file alone: that stage is done and shows what it found.
    EXPECT_TRUE(drawn.contains(u"One file alone"_s));
    EXPECT_TRUE(drawn.contains(u"8 files at once"_s)) << "the active ladder stage says what it does";
    auto* stage1 = inWindow->running()->findChild<QWidget*>(u"tuneStage1"_s);
    auto* stage2 = inWindow->running()->findChild<QWidget*>(u"tuneStage2"_s);
    auto* stage3 = inWindow->running()->findChild<QWidget*>(u"tuneStage3"_s);
    ASSERT_TRUE(stage1 && stage2 && stage3);
    // The three stages are checked in their three conditions: the first is done and has a check
    // mark, the second is active and has the motion colour and a bar, and the third is waiting,
    // with the tertiary text colour and no bar.
    EXPECT_EQ(stage1->findChild<GlyphMark*>()->glyph(), u"checkmark.circle.fill"_s);
    EXPECT_EQ(stage2->findChild<GlyphMark*>()->color(), Palette::motion());
    EXPECT_NE(stage2->findChild<LevelBar*>(), nullptr) << "a try with planned bytes shows its bar";
    EXPECT_EQ(stage3->findChild<GlyphMark*>()->color(), Palette::textTertiary());
    EXPECT_EQ(stage3->findChild<LevelBar*>(), nullptr);

    // The list under the panel: one Drive row for every Drive remote, the tested server, and the
    // untested one with its failure wrapped under it.
    const QList<SpeedRowView*> rows = inWindow->rows();
    QStringList titles;
    for (const SpeedRowView* row : rows)
        titles.append(row->row().title);
    // Counting the title, not just looking for it, catches a second Drive row as well as a missing
    // one.
    EXPECT_EQ(titles.count(u"Google Drive"_s), 1);
    // A row has a failure label only when there is a failure to show, so a non-null label picks
    // out the first such row. The check for the end of the list must come before the iterator is
    // followed.
    const auto failing =
        std::find_if(rows.begin(), rows.end(), [](const SpeedRowView* r) { return r->failureLabel(); });
    ASSERT_NE(failing, rows.end());
    EXPECT_GT((*failing)->height(), SpeedRowView::minimumHeight) << "the failure adds its line";
    for (const SpeedRowView* row : rows) {
        if (!row->failureLabel()) {
            // A row without a failure must stay under two minimum heights, which leaves room for
            // some growth but not for a second full row.
            EXPECT_LT(row->height(), 2 * SpeedRowView::minimumHeight) << row->row().title.toStdString();
        }
    }
    const Picture failure = picture(**failing, u"row-with-failure"_s);
    EXPECT_EQ(faultsOf(failure, **failing), QStringList());

    // Nothing calls refresh after this change, so the section has to follow the model by itself:
    // the panel goes away and the button's title turns from Cancel back to Tune.
    tune.showSample(u"done"_s);
    const Picture done = picture(window, u"done-1280x800"_s);
    EXPECT_EQ(faultsOf(done, window), QStringList());
    EXPECT_EQ(inWindow->running(), nullptr);
    EXPECT_EQ(inWindow->button()->look().title, u"Tune"_s);
}

// A report with only its outcome set keeps the default phase and planned bytes. The panel must
// then show the first stage as active, in the motion colour, with no bar in any stage.
TEST(TuneSectionPictures, PreparingShowsTheFirstStageActiveWithoutABar)
{
    SettingsEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    TuneModel& tune = model->tune();
    tune.showSample(u"running"_s);
    TuneProgress preparing;
    preparing.outcome = TuneOutcome(TuneBackend::sftp);
    TuneRunning panel(w.env, tune, preparing);
    panel.resize(600, panel.sizeHint().height());
    const Picture shot = picture(panel, u"preparing"_s);
    EXPECT_EQ(faultsOf(shot, panel), QStringList());
    EXPECT_TRUE(textsOf(shot).contains(u"Making the test files"_s));
    auto* stage1 = panel.findChild<QWidget*>(u"tuneStage1"_s);
    ASSERT_NE(stage1, nullptr);
    EXPECT_EQ(stage1->findChild<GlyphMark*>()->color(), Palette::motion());
    EXPECT_EQ(panel.findChild<LevelBar*>(), nullptr) << "nothing planned yet, so no bar";
}

// A newer report of the same try moves the bar where it is; the next try makes the panel afresh.
TEST(TuneSectionPictures, TheBarFollowsItsTryAndTheNextTryRedrawsThePanel)
{
    SettingsEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    // The last remote is set first because the model needs something to tune; the assertion below
    // confirms that nothing blocks a start.
    model->settings().setLastRemote(u"SFTP_RACK"_s);
    TuneModel& tune = model->tune();
    ASSERT_EQ(tune.whyNot(), std::nullopt);
    // An action rather than a timer: a timer's timeout carries a private argument that the
    // coroutine library's signal awaiter binds through a null pointer (undefined behaviour).
    QAction gate;
    // Builds a report for one try. The planned size is 8 << 20, or 8388608 bytes, and it must not
    // be zero because the panel draws a bar only for a try with planned bytes.
    const auto at = [](TunePhase phase, double fraction) {
        TuneProgress p;
        p.phase = phase;
        p.fraction = fraction;
        p.planned = 8 << 20;
        p.outcome = TuneOutcome(TuneBackend::sftp);
        return p;
    };
    // Each report is followed by a wait, so one trigger of the gate lets exactly one more step
    // run: 0.2 and 0.6 for two files, 0.1 for four, then the end. A trigger sent before the
    // coroutine is waiting would be lost, which is why the test waits for each report to show
    // first. The gate and the helper are used by reference and must outlive the run.
    tune.setRunner(
        [&](TuneModel::PassJob, TuneModel::Progress progress, CancelToken) -> QCoro::Task<TuneOutcome> {
            progress(at(TunePhase::files(2), 0.2));
            co_await qCoro(&gate, &QAction::triggered);
            progress(at(TunePhase::files(2), 0.6));
            co_await qCoro(&gate, &QAction::triggered);
            progress(at(TunePhase::files(4), 0.1));
            co_await qCoro(&gate, &QAction::triggered);
            co_return TuneOutcome(TuneBackend::sftp);
        });
    TuneSection section(w.env, tune);
    tune.start();
    QTRY_VERIFY(section.running() && section.running()->findChild<LevelBar*>());
    // A QPointer turns null when its object is destroyed, so it can later tell a deleted panel
    // from one that is merely no longer shown.
    const QPointer<TuneRunning> first(section.running());
    EXPECT_DOUBLE_EQ(first->findChild<LevelBar*>()->look().fraction, 0.2);
    gate.trigger();
    // The macro keeps processing events and looks again until the value matches or time runs out,
    // so the report need not arrive within the trigger call.
    QTRY_COMPARE(section.running()->findChild<LevelBar*>()->look().fraction, 0.6);
    EXPECT_EQ(section.running(), first.data()) << "the same panel";
    gate.trigger();
    // The fraction falls from 0.6 to 0.1 because this report belongs to the try with four files,
    // and that change of phase replaces the panel.
    QTRY_COMPARE(section.running()->findChild<LevelBar*>()->look().fraction, 0.1);
    EXPECT_TRUE(first.isNull()) << "a panel made afresh";
    gate.trigger();
    // The last trigger lets the coroutine return. Waiting for the run to end also keeps it from
    // outliving the local gate it refers to.
    QTRY_VERIFY(!tune.state().isRunning());
    EXPECT_EQ(section.running(), nullptr);
}
