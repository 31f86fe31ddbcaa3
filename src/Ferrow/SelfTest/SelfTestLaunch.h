#pragma once

#include "Ferrow/SelfTest/ReportFile.h"
#include "Ferrow/SelfTest/SelfTest.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/Window/RootView.h"

#include <memory>
#include <optional>

namespace RcloneKit {
class AccountTrace;
}

namespace Ferrow {

class AppDelegate;
class AppModel;
class BrowserModel;

// One self-test launch: the root model it runs over (settings, upload tasks, the daily meter and the
// account pictures in memory, comparison reports in a scratch folder, no rclone copy of its own, no
// account service asked unless the environment says so), the sequence the window runs after the
// model's start, and the exit status. Nothing goes to the standard output: the report is the output.
class SelfTestLaunch final {
public:
    SelfTestLaunch(QString reportPath, SelfTest::Environment environment);
    // Removes the scratch folder of the comparison reports.
    ~SelfTestLaunch();
    SelfTestLaunch(const SelfTestLaunch&) = delete;
    SelfTestLaunch& operator=(const SelfTestLaunch&) = delete;

    // Before anything runs: false for a report that cannot be written (standard error says why, and
    // the launch ends with status 1); else the scratch folders of an earlier run that was killed are
    // swept away.
    bool begin();
    // The root model, made once; "detectAccounts" starts off, so the launch asks no service.
    std::unique_ptr<AppModel> model();
    // The window's hook: the sequence, then a quit that asks nobody, since an offscreen question
    // would have nobody to answer it.
    RootView::AfterStart afterStart(AppDelegate& delegate);
    // The whole sequence, without the quit.
    QCoro::Task<void> run(AppModel& app, BrowserModel& browser, RcloneKit::CancelToken token);
    // A quit signal (SIGTERM, SIGINT, SIGHUP) during the run: the step under way stops where it is,
    // its rclone with it, the report ends with "self-test interrupted" and the run quits with a
    // status that says so. False when no run is under way to take it (the caller quits as usual).
    bool interrupt(int signal);
    // 128 plus the signal for a run that was interrupted; else 0, or 1 when a line of the report
    // could not be written.
    int status() const;
    const std::optional<QString>& reportsFolder() const { return m_reports; }

private:
    static QCoro::Task<void> runThenQuit(SelfTestLaunch* self, AppDelegate* delegate, AppModel& app,
                                         BrowserModel& browser, RcloneKit::CancelToken token);

    // The last line of a run a signal stopped.
    void endInterrupted();
    void quitSoon();

    ReportFile m_report;
    SelfTest::Environment m_environment;
    AppDelegate* m_delegate = nullptr;
    // Cancelled by a quit signal; the run goes on under a child of the window's token and this one.
    RcloneKit::CancelToken m_stop;
    int m_signal = 0;
    bool m_running = false;
    bool m_begun = false;
    bool m_ended = false;
    std::shared_ptr<RcloneKit::AccountTrace> m_trace;
    std::shared_ptr<AwakeRecord> m_awake;
    std::optional<QString> m_reports;
};

} // namespace Ferrow
