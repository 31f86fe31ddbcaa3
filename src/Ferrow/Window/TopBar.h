#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Corner/CornerModel.h"
#include "Ferrow/Diagnostics/FeedbackSheet.h"
#include "Ferrow/Window/CornerPopover.h"
#include "Ferrow/Window/ToolsBar.h"
#include "Ferrow/Window/WindowLayout.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace Ferrow {

class AppModel;
class CapsButton;
class CornerDisc;
class IconButton;
class Readouts;

// The strip across the top of the window: the brand lockup, the tools of the active panel, then, at
// the right, the readouts, the gear that opens the settings window, the Status button that shows
// or hides the status panel, and the account corner's disc with the popover it opens below it. It
// keeps the corner's feedback form, for whoever is signed in there.
class TopBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBar)

public:
    static constexpr int barHeight = 58;

    // Without both panel models there are no tools.
    TopBar(const ViewEnv& env, AppModel& app, BrowserModel* local, BrowserModel* remote,
           ToolCommands commands, QWidget* parent = nullptr);

    void setActive(Panel active);
    // The figures of the queue and the upload tasks: the summed speed, the problem count, what is
    // active and the seconds until the next scheduled upload starts.
    void setFigures(double speed, int problems, int active, std::optional<qint64> startsIn = std::nullopt);

    ToolsBar* tools() const { return m_tools; }
    Readouts* readouts() const { return m_readouts; }
    CapsButton* statusButton() const { return m_status; }
    IconButton* gearButton() const { return m_gear; }
    CornerDisc* cornerDisc() const { return m_disc; }

    // Shows the corner's popover, made afresh, or hides it; the disc's click does this.
    void toggleCorner();
    bool showingCorner() const { return !m_popup.isNull(); }
    // The popover while it is shown; none otherwise.
    CornerPopover* cornerPopover() const { return m_popover; }
    // The window the popover is shown in, below the disc.
    QWidget* cornerPopup() const { return m_popup; }
    // Shows the feedback sheet with the form kept for the corner's account, made anew when the
    // account changed since (a sign-in, a sign-out or another account).
    void openFeedback();
    // The corner's form: keyed "corner:" and the uid while someone is signed in there, with their
    // proven address; else keyed "corner", with the address of the first remote that has a detected
    // account.
    static FeedbackKeeper::Opening cornerOpening(const CornerModel::Phase& phase,
                                                 const QList<RcloneKit::Remote>& remotes,
                                                 const QMap<QString, RcloneKit::DetectedAccount>& detected);
    FeedbackKeeper* feedback() const { return m_feedback; }

signals:
    // The gear was clicked: the settings window should open.
    void settingsAsked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeStatus(int active);
    // The tools drop their words when the bar is too short for them and every readout.
    void fitTools();

    ViewEnv m_env;
    AppModel& m_app;
    QHBoxLayout* m_row = nullptr;
    ToolsBar* m_tools = nullptr;
    Readouts* m_readouts = nullptr;
    CapsButton* m_status = nullptr;
    IconButton* m_gear = nullptr;
    CornerDisc* m_disc = nullptr;
    QPointer<QWidget> m_popup;
    QPointer<CornerPopover> m_popover;
    FeedbackKeeper* m_feedback = nullptr;
    int m_active = -1;
};

} // namespace Ferrow
