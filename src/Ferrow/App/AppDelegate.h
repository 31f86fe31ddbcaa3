#pragma once

#include "Ferrow/App/QuitPrompt.h"
#include "Ferrow/App/QuitWork.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>

class QWidget;

namespace Ferrow {

// The application's side of launching and quitting: it brings the window forward after an update,
// decides whether a quit may go ahead (asking first when transfers run or uploads wait), stops what
// runs before the process ends and ends the journal's run.
class AppDelegate final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    // Answers the quit question: true for "Quit". The default shows a message box.
    using Ask = std::function<bool(const QuitPrompt::Words&)>;

    enum class Reply { now, cancel, later };

    // How long a quit waits for stopped jobs to end.
    static constexpr std::chrono::milliseconds jobWait{8000};

    explicit AppDelegate(Ask ask = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Set by a hand-over to another copy of Ferrow just before it ends this one: the quit then goes
    // ahead at once, without asking and without stopping anything.
    static std::atomic<bool> isHandingOver;

    // The work a quit reads and stops; none until the window first shows.
    void setWork(QuitWork* work) { m_work = work; }
    // The window the quit question belongs to and that an update brings forward.
    void setWindow(QWidget* window);

    // After the window first shows: "--after-update" brings it to the front.
    void launchFinished(const QStringList& arguments);

    // The quit question. A `later` answer is followed by exactly one `terminateReplied`.
    Reply shouldTerminate();
    // A quit asked for by the window or the menu: runs the question and quits the application when
    // the answer allows it. A second request while one is under way does nothing.
    void requestQuit();
    // From the application's last moment: ends the journal's run with the reason "quit".
    void willTerminate();

signals:
    void terminateReplied();

private:
    Reply sayGoodbye();
    QCoro::Task<void> stopThenReply(bool jobs);

    Ask m_ask;
    QuitWork* m_work = nullptr;
    QPointer<QWidget> m_window;
    bool m_quitting = false;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
