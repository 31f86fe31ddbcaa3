/*
 * Keeps one job's row current by turning each JobLook into words, fractions and visibility for a
 * fixed set of child pieces. The constructor takes those pieces from RowBody, and setLook is the
 * full update: it stores the look, then refreshes buttons, lines and detail from it. Between
 * looks, tick reworks the texts that depend on the clock, using the stored look. The buttons and
 * the context menu run the same Actions callbacks, and an empty callback does nothing.
 */
#include "Ferrow/StatusViews/TransferRow.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ProblemLines.h"
#include "Ferrow/Brand/ProgressLine.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusViews/MovingRowLines.h"
#include "Ferrow/StatusViews/RowBody.h"
#include "Ferrow/StatusViews/RowMenuKeys.h"
#include "Ferrow/StatusViews/RowParts.h"
#include "Ferrow/StatusViews/TransferDetail.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

TransferRow::TransferRow(const ViewEnv& env, Actions actions, QWidget* parent)
    : QWidget(parent), m_env(env), m_actions(std::move(actions))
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
    // These pieces start hidden because a row may never need them; setLook shows the ones its look
    // calls for.
    for (QWidget* piece : {m_progressBox, static_cast<QWidget*>(m_moving), static_cast<QWidget*>(m_sentAgain),
                           m_detailBox, static_cast<QWidget*>(m_problem)})
        piece->hide();
}

// Asks isHidden rather than isVisible, so an opened detail still counts as shown while a parent of
// the row is itself hidden.
bool TransferRow::detailShown() const
{
    return m_detail && !m_detail->isHidden();
}

void TransferRow::setLook(const JobLook& look, const QDateTime& now, bool showsDetails,
                          const std::function<RcloneKit::TransferFiles()>& files, const QTimeZone& zone)
{
    m_look = look;
    m_showsDetails = showsDetails;
    // Must be set before placeButtons, which reads m_reveal to choose between a Show button and
    // none.
    m_reveal = RowParts::revealPath(look);

    const RowParts::Icon icon = RowParts::statusIcon(look);
    m_frame->setGlyph(icon.glyph, icon.color);
    m_frame->setName(look.plan.title);
    placeButtons();

    const RowParts::State state = RowParts::stateParts(look);
    m_state->set(state.word, state.figures, RowParts::strong(look));

    const bool progress = RowParts::showsProgress(look);
    m_progressBox->setVisible(progress);
    if (progress)
        m_progress->setFraction(RowParts::progress(look));

    m_place->set(RowParts::place(look), RowParts::route(look));

    const bool open = RowParts::detailsOpen(look, showsDetails);
    // An open detail takes the place of the moving and sent-again lines, so both are forced empty
    // here and hidden below.
    const auto moving = open ? std::nullopt : RowParts::moving(look);
    m_moving->setVisible(moving.has_value());
    if (moving)
        m_moving->set(*moving);
    const auto again = open ? std::nullopt : RowParts::sentAgain(look);
    m_sentAgain->setVisible(again.has_value());
    if (again)
        m_sentAgain->set(again->sent, again->files);

    setDetailLines(open ? RowParts::keptLine(look) : RowParts::details(look, now, zone));

    const auto problem = RowParts::problem(look);
    m_problem->setVisible(problem.has_value());
    if (problem)
        m_problem->setMessage(*problem, look.isRunning() && look.isStalled());

    if (open) {
        // Built on first opening and then kept: closing only hides it, and the next opening fills
        // the same widget again.
        if (!m_detail) {
            m_detail = new TransferDetail(m_env, m_frame);
            m_frame->lines()->addWidget(m_detail);
        }
        // An empty callback counts as no files. The lists are a local value, so clearing the
        // sending list below touches only what this row shows, and the figures and the file list
        // both get the same trimmed lists.
        RcloneKit::TransferFiles lines = files ? files() : RcloneKit::TransferFiles{};
        // A job that ended sends nothing: its last files on the move are not shown as sending.
        if (look.isEnded())
            lines.sending.clear();
        m_detail->set(DetailFigures::forJob(look, lines), lines, now, zone);
        m_detail->show();
    } else if (m_detail) {
        m_detail->hide();
    }
}

void TransferRow::tick(const QDateTime& now, const QTimeZone& zone)
{
    if (m_look.held)
        setDetailLines(RowParts::details(m_look, now, zone));
    if (detailShown())
        m_detail->tick(now, zone);
}

// Rebuilds the lines only when they differ from the last ones, so a tick that changes no sentence
// costs one comparison. An empty first list equals the initial one and leaves the box hidden.
void TransferRow::setDetailLines(const QList<DetailLine>& lines)
{
    if (lines == m_detailTexts)
        return;
    m_detailTexts = lines;
    fillDetailLines(m_env, *m_detailBox, *m_detailColumn, lines);
}

void TransferRow::placeButtons()
{
    const bool active = m_look.state.isActive();
    // Made again only when the set of buttons or the Try now tip changes.
    const QString key = !active       ? (m_reveal ? u"show"_s : u"none"_s)
                        : m_look.held ? u"held "_s + RowParts::tryNowHelp(m_look)
                                      : u"active"_s;
    // The key is unset at first, so the first look gets past this test. Later, a held job with an
    // unchanged tip keeps its buttons, while going from held to running changes the key from "held
    // …" to "active" and drops Try now.
    if (m_buttonKey == key)
        return;
    m_buttonKey = key;
    // Deletes the widgets at once, so the list is cleared right after to leave no dangling
    // pointers for buttons().
    qDeleteAll(m_buttons);
    m_buttons.clear();
    const auto add = [this](RowAction::Look look, std::function<void()> run) {
        auto* button = new RowAction(m_env, std::move(look), m_frame);
        connect(button, &RowAction::clicked, this, [run = std::move(run)] {
            if (run)
                run();
        });
        m_frame->actions()->addWidget(button);
        m_buttons.append(button);
    };
    if (active) {
        if (m_look.held)
            add({u"Try now"_s, u"play.fill"_s, true, RowParts::tryNowHelp(m_look), TipSide::above},
                m_actions.tryNow);
        add({u"Stop"_s, u"stop.fill"_s, false, u"Stop this transfer."_s, TipSide::above}, m_actions.stop);
    } else if (m_reveal) {
        add({u"Show"_s, u"folder"_s, false, u"Show the downloaded files in the file manager."_s,
             TipSide::above},
            [this] {
                // Reads the path at the click, not when the button was made: the key stays "show"
                // when only the path changes, so a captured copy could go stale.
                if (m_reveal && m_actions.show)
                    m_actions.show(*m_reveal);
            });
    }
}

QList<TransferRow::MenuItem> TransferRow::menuItems() const
{
    QList<MenuItem> items;
    if (m_look.state.isActive()) {
        if (m_look.held)
            items.append({u"Try now"_s, m_actions.tryNow});
        items.append({u"Stop"_s, m_actions.stop});
        return items;
    }
    if (m_reveal)
        items.append({u"Show in File Manager"_s, [show = m_actions.show, path = *m_reveal] {
                          if (show)
                              show(path);
                      }});
    items.append({u"Clear"_s, m_actions.clear});
    return items;
}

void TransferRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    for (const MenuItem& item : menuItems()) {
        QAction* action = menu.addAction(item.title);
        connect(action, &QAction::triggered, this, [run = item.run] {
            if (run)
                run();
        });
    }
    menu.exec(event->globalPos());
}

void TransferRow::keyPressEvent(QKeyEvent* event)
{
    if (RowMenuKeys::asksForMenu(*event)) {
        QContextMenuEvent menu = RowMenuKeys::menuEvent(*this);
        contextMenuEvent(&menu);
        return;
    }
    // Other keys go to the base class, which ignores them so that they can reach the parent
    // widget.
    QWidget::keyPressEvent(event);
}

} // namespace Ferrow
