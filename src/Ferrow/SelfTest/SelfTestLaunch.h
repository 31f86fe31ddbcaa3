#pragma once

#include "Ferrow/SelfTest/ReportFile.h"
#include "Ferrow/SelfTest/SelfTest.h"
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

    // The root model, made once; "detectAccounts" starts off, so the launch asks no service.
    std::unique_ptr<AppModel> model();
    // The window's hook: the sequence, then a quit that asks nobody, since an offscreen question
    // would have nobody to answer it.
    RootView::AfterStart afterStart(AppDelegate& delegate);
    // The whole sequence, without the quit.
    QCoro::Task<void> run(AppModel& app, BrowserModel& browser, RcloneKit::CancelToken token);
    // 0, or 1 when a line of the report could not be written.
    int status() const { return m_report.lost() > 0 ? 1 : 0; }
    const std::optional<QString>& reportsFolder() const { return m_reports; }

private:
    static QCoro::Task<void> runThenQuit(SelfTestLaunch* self, AppDelegate* delegate, AppModel& app,
                                         BrowserModel& browser, RcloneKit::CancelToken token);

    ReportFile m_report;
    SelfTest::Environment m_environment;
    std::shared_ptr<RcloneKit::AccountTrace> m_trace;
    std::optional<QString> m_reports;
};

} // namespace Ferrow
