#include "RcloneKit/Setup/ConfigMenu.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Process/ChildSetup.h"
#include "RcloneKit/Process/ProcessStartError.h"

#include <QProcess>
#include <QTimer>
#include <csignal>

namespace RcloneKit {

namespace {

class MenuDriver final : public QObject {
public:
    MenuDriver(QStringList answers, MenuTimings timings, QStringList cues)
        : m_answers(std::move(answers)), m_cues(std::move(cues)), m_timings(timings)
    {
        for (QTimer* timer : {&m_quiet, &m_step, &m_end})
            timer->setSingleShot(true);
        m_quiet.setInterval(m_timings.quiet);
        m_step.setInterval(m_timings.stepLimit);
        connect(&m_quiet, &QTimer::timeout, this, [this] {
            // An rclone that prompts is answered at its prompts: quiet before one says only that a busy
            // computer holds it inside the question, whose prompt would then come after the answer.
            if (m_heard && !m_prompts)
                next(false);
        });
        connect(&m_step, &QTimer::timeout, this, [this] {
            m_run.timedOut = true;
            stop();
        });
        connect(&m_end, &QTimer::timeout, this, [this] {
            ChildSetup::signalGroup(*m_process, SIGTERM);
            QTimer::singleShot(std::chrono::seconds(2), this,
                               [this] { ChildSetup::signalGroup(*m_process, SIGKILL); });
        });
    }
    ~MenuDriver() override
    {
        if (m_process) {
            m_process->disconnect(this);
            ChildSetup::abandon(m_process);
        }
    }
    MenuDriver(const MenuDriver&) = delete;
    MenuDriver& operator=(const MenuDriver&) = delete;

    void start(const QString& executable, const QStringList& arguments,
               const QProcessEnvironment& environment)
    {
        m_process = new QProcess(this);
        ChildSetup::prepare(*m_process, environment);
        m_process->setProgram(executable);
        m_process->setArguments(arguments);
        connect(m_process, &QProcess::readyReadStandardOutput, this,
                [this] { heard(m_process->readAllStandardOutput()); });
        connect(m_process, &QProcess::readyReadStandardError, this,
                [this] { heard(m_process->readAllStandardError()); });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            m_startError = m_process->errorString();
            m_failed = true;
            m_done.setSoon();
        });
        connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus how) {
            for (QTimer* timer : {&m_quiet, &m_step, &m_end})
                timer->stop();
            m_run.end = how == QProcess::CrashExit ? ProcessEnd::killedBy(code > 0 ? code : SIGKILL)
                                                   : ProcessEnd::exited(code);
            m_done.setSoon();
        });
        m_step.start();
        m_process->start();
    }

    AsyncEvent& done() { return m_done; }
    bool failed() const { return m_failed; }
    const QString& startError() const { return m_startError; }
    const MenuRun& run() const { return m_run; }

private:
    void heard(const QByteArray& chunk)
    {
        if (chunk.isEmpty() || m_inputClosed)
            return;
        m_since += chunk;
        m_heard = true;
        if (m_run.answered > 0 && ConfigMenu::refusal(m_since)) {
            m_run.refused = true;
            stop();
            return;
        }
        if (ConfigMenu::endsInPrompt(m_since)) {
            m_prompts = true;
            next(true);
        } else if (m_prompts && m_since.endsWith("password:")) {
            // The one prompt of a prompting rclone without "> ".
            next(true);
        } else {
            m_quiet.start();
        }
    }

    // `atPrompt`: rclone's output ends in its prompt, rather than having been quiet for a while.
    void next(bool atPrompt)
    {
        m_quiet.stop();
        if (m_inputClosed || m_run.answered >= m_answers.size())
            return;
        const QString cue = m_cues.value(m_run.answered);
        if (!cue.isEmpty() && !m_since.contains(cue.toUtf8())) {
            // A prompt says rclone asks now, and not the question this answer is for. Quiet alone
            // says less: a busy computer can hold rclone that long between two lines of one question,
            // so the answer waits for the rest of it, within the step's limit.
            if (atPrompt) {
                m_run.refused = true;
                stop();
            }
            return;
        }
        m_process->write(m_answers.at(m_run.answered).toUtf8() + '\n');
        ++m_run.answered;
        m_since.clear();
        m_heard = false;
        if (m_run.answered == m_answers.size())
            stop();
        else
            m_step.start();
    }

    // Ends rclone's input, so its next read ends the menu; terminates it if it does not end.
    void stop()
    {
        m_quiet.stop();
        m_step.stop();
        if (m_inputClosed)
            return;
        m_inputClosed = true;
        m_process->closeWriteChannel();
        m_end.start(m_timings.endGrace);
    }

    QStringList m_answers;
    QStringList m_cues;
    MenuTimings m_timings;
    QProcess* m_process = nullptr;
    QTimer m_quiet;
    QTimer m_step;
    QTimer m_end;
    AsyncEvent m_done;
    MenuRun m_run;
    QByteArray m_since;
    QString m_startError;
    bool m_heard = false;
    // rclone has written a prompt in this run: it is one that prompts at every question.
    bool m_prompts = false;
    bool m_inputClosed = false;
    bool m_failed = false;
};

} // namespace

bool ConfigMenu::refusal(const QByteArray& output)
{
    // rclone's words when it will not take a name, an existing remote or a menu letter.
    return output.contains("already exists") || output.contains("Can't use") ||
           output.contains("must match an existing value") || output.contains("This value must be");
}

bool ConfigMenu::endsInPrompt(const QByteArray& output)
{
    // "e/n/d/r/c/s/q> ", "remote> ", "name> " stand at the start of their line; the numbered choices
    // above them (" 1 > local") start with a blank and are not asking yet.
    const QByteArray last = output.mid(output.lastIndexOf('\n') + 1);
    return last.endsWith("> ") && !last.startsWith(' ');
}

QCoro::Task<MenuRun> ConfigMenu::drive(QString executable, QStringList arguments,
                                       QProcessEnvironment environment, QStringList answers,
                                       MenuTimings timings, QStringList cues)
{
    MenuDriver driver(std::move(answers), timings, std::move(cues));
    driver.start(executable, arguments, environment);
    co_await driver.done().wait();
    if (driver.failed())
        throw ProcessStartError(driver.startError());
    co_return driver.run();
}

} // namespace RcloneKit
