/*
 * Shows one upload task as a widget row and refreshes it from TaskLook values. setLook stores the
 * look, asks the TaskParts functions for every text, and shows or hides most pieces by whether
 * their optional holds a value. The fixed pieces are made once in the constructor; the buttons and
 * the file detail come and go with the look. tick works from the stored look, so it repeats what
 * the last setLook was told with a newer time. Clicks and menu entries both end in run, which
 * calls the function given to the constructor.
 */
#include "Ferrow/StatusViews/TaskRow.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ProblemLines.h"
#include "Ferrow/Brand/ProgressLine.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusViews/MovingRowLines.h"
#include "Ferrow/StatusViews/RowBody.h"
#include "Ferrow/StatusViews/RowMenuKeys.h"
#include "Ferrow/StatusViews/TransferDetail.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// The tip reads the label's text when it is asked for, so a later setText needs no second call to
// keep the tip in step.
BrandLabel* sentenceLabel(const ViewEnv& env, const QColor& color, QWidget* parent)
{
    auto* label = new BrandLabel(
        {}, BrandLabel::fitted(Fonts::face(Fonts::Face::latoRegular, 15), color, LineFit::sentence), parent);
    attachTip(
        env, *label, [label] { return std::optional<QString>(label->text()); }, TipSide::below);
    return label;
}

} // namespace

TaskRow::TaskRow(const ViewEnv& env, Act act, QWidget* parent)
    : QWidget(parent), m_env(env), m_act(std::move(act))
{
    const RowBody body = RowBody::build(env, this);
    m_frame = body.frame;
    m_state = body.state;
    m_progressBox = body.progressBox;
    m_progress = body.progress;
    m_place = body.place;
    m_moving = body.moving;
    m_sentAgain = body.sentAgain;
    m_detailBox = body.detailBox;
    m_detailColumn = body.detailColumn;
    m_problem = body.problem;
    QVBoxLayout* lines = m_frame->lines();
    // These three lines are appended to the frame's column, so they stand below whatever RowBody
    // has already put there.
    m_verified = new QuietLine(env, {}, std::nullopt, LineFit::sentence, 15, m_frame);
    lines->addWidget(m_verified);
    m_kept = sentenceLabel(env, Palette::textSecondary(), m_frame);
    lines->addWidget(m_kept);
    m_left = sentenceLabel(env, Palette::textSecondary(), m_frame);
    lines->addWidget(m_left);
    // Without a look there is nothing to say, so the optional pieces start hidden. The state and
    // place lines are not in the list because every look fills them.
    for (QWidget* piece : {m_progressBox, static_cast<QWidget*>(m_moving), static_cast<QWidget*>(m_sentAgain),
                           m_detailBox, static_cast<QWidget*>(m_problem), static_cast<QWidget*>(m_verified),
                           static_cast<QWidget*>(m_kept), static_cast<QWidget*>(m_left)})
        piece->hide();
}

// isHidden tells the detail's own flag; isVisible would also be false while the row or its window
// is off the screen.
bool TaskRow::detailShown() const
{
    return m_detail && !m_detail->isHidden();
}

bool TaskRow::showsProgressLine() const
{
    return !m_progressBox->isHidden();
}

void TaskRow::setLook(const TaskLook& look, const QDateTime& now, bool showsDetails,
                      const std::function<RcloneKit::TransferFiles()>& files, bool sharing,
                      const QTimeZone& zone)
{
    // Both members must be stored before placeButtons runs, as it reads them and takes no
    // arguments.
    m_look = look;
    m_sharing = sharing;

    const TaskParts::Icon icon = TaskParts::statusIcon(look);
    m_frame->setGlyph(icon.glyph, icon.color, TaskParts::glyphTip(look));
    m_frame->setName(look.spec.name);
    placeButtons();

    const TaskParts::State state = TaskParts::stateParts(look, now, zone);
    m_state->set(state.word, state.figures, TaskParts::strong(look));

    const bool progress = TaskParts::showsProgress(look);
    m_progressBox->setVisible(progress);
    if (progress)
        m_progress->setFraction(TaskParts::fraction(look));

    m_place->set(TaskParts::place(look), TaskParts::route(look));

    // An open detail replaces the moving line, the sent-again line and the detail lines: the first
    // two become empty optionals and the last an empty list, so nothing is told twice.
    const bool open = TaskParts::detailsOpen(look, showsDetails);
    const auto moving = open ? std::nullopt : TaskParts::moving(look);
    m_moving->setVisible(moving.has_value());
    if (moving)
        m_moving->set(*moving);
    const auto again = open ? std::nullopt : TaskParts::sentAgain(look);
    m_sentAgain->setVisible(again.has_value());
    if (again)
        m_sentAgain->set(again->first, again->second);
    setDetailLines(open ? QList<DetailLine>{} : TaskParts::details(look, now, zone));

    const auto problem = TaskParts::problem(look);
    m_problem->setVisible(problem.has_value());
    if (problem)
        m_problem->setMessage(*problem, TaskParts::problemStalled(look));
    const auto verified = TaskParts::verifiedLine(look);
    m_verified->setVisible(verified.has_value());
    if (verified)
        m_verified->set(verified->first, verified->second);
    const auto kept = TaskParts::keptName(look);
    m_kept->setVisible(kept.has_value());
    if (kept)
        m_kept->setText(*kept);
    const auto left = TaskParts::leftBehind(look);
    m_left->setVisible(left.has_value());
    if (left)
        m_left->setText(*left);

    if (open) {
        if (!m_detail) {
            // Made on first opening and appended to the column. A later close only hides it while
            // the look still has jobs, so opening again reuses the same widget.
            m_detail = new TransferDetail(m_env, m_frame);
            m_frame->lines()->addWidget(m_detail);
        }
        // This is the row's own copy, so clearing its sending list below leaves the caller's lists
        // alone. An empty `files` function gives empty lists.
        RcloneKit::TransferFiles lines = files ? files() : RcloneKit::TransferFiles{};
        // A task that ended sends nothing: its last files on the move are not shown as sending.
        if (look.isEnded())
            lines.sending.clear();
        m_detail->set(taskDetailFigures(look, lines), lines, now, zone);
        m_detail->show();
    } else if (look.jobs.isEmpty()) {
        // With no pass job left to show, the detail goes with the last pass's lines and what its list
        // laid out for each of them: the next pass brings lines of its own.
        delete m_detail;
        // Deleting the widget also takes it out of its layout. The null pointer makes detailShown
        // answer false and the next opening build a new detail.
        m_detail = nullptr;
    } else if (m_detail) {
        m_detail->hide();
    }
}

void TaskRow::tick(const QDateTime& now, const QTimeZone& zone)
{
    if (TaskParts::ticks(m_look)) {
        const TaskParts::State state = TaskParts::stateParts(m_look, now, zone);
        m_state->set(state.word, state.figures, TaskParts::strong(m_look));
    }
    if (m_look.held)
        setDetailLines(TaskParts::details(m_look, now, zone));
    if (detailShown())
        m_detail->tick(now, zone);
}

// Equal lists return at once, so a tick that changes no sentence lays nothing out again.
// m_detailTexts starts empty, so a first empty list also returns here and the box stays hidden as
// the constructor left it.
void TaskRow::setDetailLines(const QList<DetailLine>& lines)
{
    if (lines == m_detailTexts)
        return;
    m_detailTexts = lines;
    fillDetailLines(m_env, *m_detailBox, *m_detailColumn, lines);
}

void TaskRow::placeButtons()
{
    // Made again only when the buttons themselves change, not on every look.
    const QList<TaskParts::Button> wanted = TaskParts::buttons(m_look, m_sharing);
    if (wanted == m_buttonLooks && m_buttons.size() == wanted.size())
        return;
    m_buttonLooks = wanted;
    // The old actions go before the new ones are added, so the layout does not hold both sets; the
    // new ones are appended in the order of `wanted`.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const TaskParts::Button& button : wanted) {
        auto* action = new RowAction(
            m_env, {button.title, button.icon, button.emphasis, button.help, TipSide::above}, m_frame);
        connect(action, &RowAction::clicked, this, [this, act = button.act] { run(act); });
        m_frame->actions()->addWidget(action);
        m_buttons.append(action);
    }
}

QList<TaskParts::MenuEntry> TaskRow::menuEntries() const
{
    return TaskParts::menu(m_look, m_sharing);
}

// Does nothing when the row was made with an empty function.
void TaskRow::run(TaskParts::Act act) const
{
    if (m_act)
        m_act(act);
}

void TaskRow::contextMenuEvent(QContextMenuEvent* event)
{
    // exec holds this method until the menu closes, so the menu and its actions are still alive
    // when a triggered entry calls run.
    QMenu menu(this);
    for (const TaskParts::MenuEntry& entry : menuEntries()) {
        QAction* action = menu.addAction(entry.title);
        connect(action, &QAction::triggered, this, [this, act = entry.act] { run(act); });
    }
    menu.exec(event->globalPos());
}

void TaskRow::keyPressEvent(QKeyEvent* event)
{
    if (RowMenuKeys::asksForMenu(*event)) {
        // The key takes the same path as a right click, with an event made for this row. Other
        // keys go to QWidget, which leaves them for the parent.
        QContextMenuEvent menu = RowMenuKeys::menuEvent(*this);
        contextMenuEvent(&menu);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Ferrow
