#pragma once

#include "Ferrow/App/QuitPrompt.h"
#include "Ferrow/App/QuitWork.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>

class QCoreApplication;
class QMessageBox;
class QWidget;

namespace Ferrow {

// The application's side of launching and quitting: it brings the window forward after an update,
// decides whether a quit may go ahead (asking first when transfers run or uploads wait), stops what
// runs before the process ends and ends the journal's run. Once a quit is approved the application
// ends within `quitBound`, however the quit was asked for: nothing may refuse it after that.
class AppDelegate final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    // Answers the quit question: true for "Quit". The default shows a message box.
    using Ask = std::function<bool(const QuitPrompt::Words&)>;

    enum class Reply { now, cancel, later };

    // How long a quit waits for stopped jobs to end.
    static constexpr std::chrono::milliseconds jobWait{8000};
    // The longest an approved quit takes to end the application: the wait for the jobs and web
    // control's goodbye, whatever either does.
    static constexpr std::chrono::milliseconds quitBound{12000};

    explicit AppDelegate(Ask ask = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Set by a hand-over to another copy of Ferrow just before it ends this one: the quit then goes
    // ahead at once, without asking and without stopping anything.
    static std::atomic<bool> isHandingOver;

    // Calls its function whenever the work may have changed, for as long as the object given lives.
    using Follow = std::function<void(QObject*, std::function<void()>)>;

    // The work a quit reads and stops; none until the window first shows. `follow` lets an open
    // question follow it.
    void setWork(QuitWork* work, Follow follow = {})
    {
        m_work = work;
        m_follow = std::move(follow);
    }
    // The window the quit question belongs to and that an update brings forward.
    void setWindow(QWidget* window);

    // After the window first shows: "--after-update" brings it to the front.
    void launchFinished(const QStringList& arguments);

    // The quit question. A `later` answer is followed by exactly one `terminateReplied`.
    Reply shouldTerminate();
    // A quit asked for by the window or the menu: runs the question and quits the application when
    // the answer allows it. A request while a quit is under way leaves it to end; one after the quit
    // was approved ends the application again.
    void requestQuit();
    // A quit asked for by the session (SIGTERM, SIGHUP, SIGINT, a logout): no question, the same
    // stopping, the same bound. One that comes while the question is open answers it with Quit.
    // `cause` is the journal's word for who asked.
    void quitWithoutAsking(const QString& cause);
    // Sends a Quit event the application did not ask for itself (a session manager's at a logout)
    // down the quit road without a question, rather than letting the window refuse it.
    void followSession(QCoreApplication& application);
    // Tests shorten the bound.
    void setQuitBound(std::chrono::milliseconds bound) { m_bound.setInterval(bound); }
    // The words of the quit question while it is open, as they stand now.
    const std::optional<QuitPrompt::Words>& question() const { return m_question; }
    // The quit is approved: the window may close, and the application is ending.
    bool quitApproved() const { return m_stage == Stage::approved; }
    // From the application's last moment: ends the journal's run with the reason "quit".
    void willTerminate();

signals:
    void terminateReplied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Stage { idle, asking, stopping, approved };

    void quit(bool ask);
    Reply withoutAsking();
    Reply sayGoodbye();
    bool askQuestion(const QuitPrompt::Words& words);
    std::optional<QuitPrompt::Words> wordsNow() const;
    // The work changed while the question is open: its words follow.
    void followQuestion();
    QCoro::Task<void> stopThenReply(bool jobs);
    void endNow();

    Ask m_ask;
    QuitWork* m_work = nullptr;
    Follow m_follow;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_box;
    Stage m_stage = Stage::idle;
    // The session asked for the quit while the question was open.
    bool m_answeredBySession = false;
    std::optional<QuitPrompt::Words> m_question;
    QTimer m_bound;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
