#pragma once

#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/JobLook.h"
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QDateTime>
#include <QList>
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

// One transfer job of the status panel: its glyph, title and buttons, its state and figures, where it
// goes, what moves, its holds and problem, and the job detail when the user asked for details. The
// row is kept for its job and told each new look; it changes its pieces in place.
class TransferRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferRow)

public:
    // What the buttons and the menu do; the panel ties them to the job and its queue.
    struct Actions {
        std::function<void()> tryNow;
        std::function<void()> stop;
        std::function<void(const QString&)> show;
        std::function<void()> clear;
    };
    struct MenuItem {
        QString title;
        std::function<void()> run;
    };

    TransferRow(const ViewEnv& env, Actions actions, QWidget* parent = nullptr);

    // `files` is asked only while the detail is open.
    void setLook(const JobLook& look, const QDateTime& now, bool showsDetails,
                 const std::function<RcloneKit::TransferFiles()>& files,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The clock moved: hold sentences and the detail's clock-bound cells follow it.
    void tick(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

    const JobLook& look() const { return m_look; }
    QList<RowAction*> buttons() const { return m_buttons; }
    QList<MenuItem> menuItems() const;
    StatusRowFrame* frame() const { return m_frame; }
    StateLine* stateLine() const { return m_state; }
    ProgressLine* progressLine() const { return m_progress; }
    QuietLine* placeLine() const { return m_place; }
    MovingRowLines* movingLines() const { return m_moving; }
    SentAgainRowLine* sentAgainLine() const { return m_sentAgain; }
    QList<DetailLine> detailLines() const { return m_detailTexts; }
    ProblemLines* problemLines() const { return m_problem; }
    // Present once the detail was opened; hidden while closed.
    TransferDetail* detail() const { return m_detail; }
    bool detailShown() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The Menu key and Shift+F10 on one of the row's buttons open the row's menu.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeButtons();
    void setDetailLines(const QList<DetailLine>& lines);

    ViewEnv m_env;
    Actions m_actions;
    JobLook m_look;
    bool m_showsDetails = true;
    std::optional<QString> m_reveal;
    // What the current buttons were made for.
    std::optional<QString> m_buttonKey;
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
    TransferDetail* m_detail = nullptr;
};

} // namespace Ferrow
