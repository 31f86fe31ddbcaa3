/*
 * Builds a panel that draws one moment of a running speed test, a line for each of four stages,
 * and lets a newer fraction be fed in without rebuilding. The constructor lays everything out once
 * from the model and the progress it is given; later only the level bar of the active stage can
 * move. The owner therefore offers each newer progress to `follow` first, and on false replaces
 * the whole panel.
 */
#include "Ferrow/Tuning/TuneRunning.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RackPieces.h"
#include "Ferrow/Rack/RowPieces.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "RcloneKit/Util/Format.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

// The order depends on the backend's rules: a stream-sized kind sends the one big file first, the
// others the many small ones. Position matters, since the constructor reads the name of stage n at
// index n - 1 and expects uploads in the first two places, the download third and the clean-up
// last.
QStringList TuneRunning::stageNames(TuneBackend backend)
{
    if (rules(backend).streamSized)
        return {u"Upload, one big file"_s, u"Upload, many files"_s, u"Download, one big file"_s,
                u"Delete the test files"_s};
    return {u"Upload, many files"_s, u"Upload, one big file"_s, u"Download, one big file"_s,
            u"Delete the test files"_s};
}

TuneRunning::TuneRunning(const ViewEnv& env, const TuneModel& tune, TuneProgress progress, QWidget* parent)
    : QWidget(parent), m_progress(progress), m_title(tune.runningTitle())
{
    setObjectName(u"tuneRunning"_s);
    // The paint event fills only a rounded shape, so the corners must keep showing what lies
    // behind.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QFont regular = Fonts::face(Fonts::Face::latoRegular, 15);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(new BrandLabel(
        tune.runningTitle(), {Fonts::face(Fonts::Face::latoBold, 15), Palette::text(), 1, Cut::end}, this));
    column->addWidget(
        new BrandLabel(tune.runningWords(), {regular, Palette::textSecondary(), 8, Cut::end}, this));

    auto* stages = new QVBoxLayout;
    stages->setSpacing(0);
    const QStringList names = stageNames(tune.backend());
    // Stages count from 1 and split around this number: with 2, stage 1 is done, 2 is active, 3
    // and 4 are still to come.
    const int current = progress.phase.stage(progress.outcome.backend);
    for (int stage = 1; stage <= 4; ++stage) {
        auto* line = new QWidget(this);
        line->setObjectName(u"tuneStage%1"_s.arg(stage));
        line->setMinimumHeight(40);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        const bool done = stage < current;
        const bool active = stage == current;
        // Both upload orders share these icons, because the first two stages are uploads either
        // way.
        const QString icon = stage <= 2   ? u"arrow.up.circle"_s
                             : stage == 3 ? u"arrow.down.circle"_s
                                          : u"trash"_s;
        row->addWidget(new GlyphMark(done ? u"checkmark.circle.fill"_s : icon,
                                     done     ? Palette::done()
                                     : active ? Palette::motion()
                                              : Palette::textTertiary(),
                                     15, QSize(20, 20), line));
        row->addWidget(new BrandLabel(
            names.value(stage - 1),
            {regular, done || active ? Palette::text() : Palette::textTertiary(), 1, Cut::end}, line));
        // The stretch pushes the results and the bar to the right edge; the spacing keeps a gap
        // when a long name uses up the stretch.
        row->addStretch(1);
        row->addSpacing(12);
        if (done) {
            const TuneModel::StageResult found = TuneModel::result(stage, progress.outcome);
            row->addWidget(
                new BrandLabel(found.words, {regular, Palette::textSecondary(), 1, Cut::end}, line));
            // Not every result has a rate. One that is there is held at zero or above and cut to
            // whole bytes, so 1536.7 is formatted as 1536 bytes.
            if (found.rate) {
                auto* rate = new BrandLabel(
                    Format::bytes(qint64(std::max(0.0, *found.rate))) + u"/s"_s,
                    {Fonts::figures(15), Palette::text(), 1, Cut::end, Qt::AlignRight | Qt::AlignVCenter},
                    line);
                rate->setMinimumWidth(88);
                row->addWidget(rate);
            }
        } else if (active) {
            row->addWidget(new BrandLabel(TuneModel::words(progress.phase),
                                          {regular, Palette::textSecondary(), 1, Cut::end}, line));
            // Without a planned amount there is no bar, `m_level` stays null and `follow` answers
            // false.
            if (progress.planned >= 1) {
                LevelBar::Look bar;
                bar.fraction = progress.fraction;
                bar.moving = true;
                bar.width = 120;
                bar.height = 8;
                bar.marks = false;
                bar.track = Palette::inset();
                bar.ring = 0;
                m_level = new LevelBar(env, bar, line);
                m_level->setObjectName(u"tuneLevel"_s);
                row->addWidget(m_level, 0, Qt::AlignVCenter);
            }
        }
        stages->addWidget(line);
    }
    column->addLayout(stages);
}

// Everything but the bar was fixed in the constructor, so a change of phase, plan or outcome
// cannot be taken in here. On false nothing has been altered.
bool TuneRunning::follow(const TuneProgress& progress)
{
    if (!m_level || progress.phase != m_progress.phase || progress.planned != m_progress.planned ||
        progress.outcome != m_progress.outcome)
        return false;
    m_progress = progress;
    // Starts from the bar's present look, so that only the fraction differs.
    LevelBar::Look look = m_level->look();
    look.fraction = progress.fraction;
    m_level->setLook(look);
    return true;
}

void TuneRunning::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, Palette::panel2());
}

} // namespace Ferrow
