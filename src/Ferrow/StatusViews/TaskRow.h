#pragma once

#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/TaskParts.h"
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class BrandLabel;
class MovingRowLines;
class ProblemLines;
class ProgressLine;
class QuietLine;
class RowAction;
class SentAgainRowLine;
class StateLine;
class StatusRowFrame;
class TransferDetail;

// One upload task of the status panel: its glyph and tip, name and buttons, its state and figures,
// the progress of its passes, where it goes, what moves, its problem or proof note, the kept name and
// the job detail of its passes. The row is kept for its task and told each new look; it changes its
// pieces in place. Only a countdown (a scheduled or settling task) moves with the clock.
class TaskRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskRow)

public:
    // What a button or a menu entry does; the panel ties each to the task's center and the window.
    using Act = std::function<void(TaskParts::Act)>;

    TaskRow(const ViewEnv& env, Act act, QWidget* parent = nullptr);

    // `files` is asked only while the detail is open; `sharing`: the launch has status links.
    void setLook(const TaskLook& look, const QDateTime& now, bool showsDetails,
                 const std::function<RcloneKit::TransferFiles()>& files, bool sharing = false,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The clock moved: countdowns, hold sentences and the detail's clock-bound cells follow it.
    void tick(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

    const TaskLook& look() const { return m_look; }
    QList<RowAction*> buttons() const { return m_buttons; }
    QList<TaskParts::MenuEntry> menuEntries() const;
    // Runs what a menu entry or button of that kind does.
    void run(TaskParts::Act act) const;
    StatusRowFrame* frame() const { return m_frame; }
    StateLine* stateLine() const { return m_state; }
    ProgressLine* progressLine() const { return m_progress; }
    bool showsProgressLine() const;
    QuietLine* placeLine() const { return m_place; }
    MovingRowLines* movingLines() const { return m_moving; }
    SentAgainRowLine* sentAgainLine() const { return m_sentAgain; }
    QList<DetailLine> detailLines() const { return m_detailTexts; }
    ProblemLines* problemLines() const { return m_problem; }
    QuietLine* verifiedLine() const { return m_verified; }
    BrandLabel* keptLine() const { return m_kept; }
    BrandLabel* leftLine() const { return m_left; }
    TransferDetail* detail() const { return m_detail; }
    bool detailShown() const;
    // The status-link sheet the row opened, while it is open.
    SheetFrame* shareSheet() const { return m_shareSheet; }
    void setShareSheet(SheetFrame* sheet) { m_shareSheet = sheet; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The Menu key and Shift+F10 on one of the row's buttons open the row's menu.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeButtons();
    void setDetailLines(const QList<DetailLine>& lines);

    ViewEnv m_env;
    Act m_act;
    TaskLook m_look;
    bool m_sharing = false;
    QList<TaskParts::Button> m_buttonLooks;
    QList<RowAction*> m_buttons;
    StatusRowFrame* m_frame = nullptr;
    StateLine* m_state = nullptr;
    QWidget* m_progressBox = nullptr;
    ProgressLine* m_progress = nullptr;
    QuietLine* m_place = nullptr;
    MovingRowLines* m_moving = nullptr;
    SentAgainRowLine* m_sentAgain = nullptr;
    QWidget* m_detailBox = nullptr;
    QVBoxLayout* m_detailColumn = nullptr;
    QList<DetailLine> m_detailTexts;
    ProblemLines* m_problem = nullptr;
    QuietLine* m_verified = nullptr;
    BrandLabel* m_kept = nullptr;
    BrandLabel* m_left = nullptr;
    TransferDetail* m_detail = nullptr;
    QPointer<SheetFrame> m_shareSheet;
};

} // namespace Ferrow
