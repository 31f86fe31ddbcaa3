#pragma once

#include <QMainWindow>
#include <QPointer>

class QInputDialog;
class QLabel;
class QListWidget;
class QPushButton;

namespace Ferrow {

class AppDelegate;
class AppModel;

// The one window of Ferrow. Its first showing starts the model's launch work, each return of the
// application to the front looks for a changed rclone configuration, and closing it is a quit.
// Until the main window takes its shape, its root view shows the launch and the remotes plainly.
class RootWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootWindow)

public:
    RootWindow(AppModel& model, AppDelegate& delegate, QWidget* parent = nullptr);

    // The words of the launch phase shown at the top.
    QString phaseText() const;
    // What the window says of the remotes that are not offered; empty when there are none.
    QString leftOutText() const;
    // What the window says of a settings file that cannot be read or saved; empty when there is none.
    QString settingsProblemText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void askForPassword();

    AppModel& m_model;
    AppDelegate& m_delegate;
    QLabel* m_phase = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_unlock = nullptr;
    QListWidget* m_remotes = nullptr;
    QLabel* m_leftOut = nullptr;
    QLabel* m_settingsProblem = nullptr;
    QPointer<QInputDialog> m_password;
    bool m_launched = false;
};

} // namespace Ferrow
