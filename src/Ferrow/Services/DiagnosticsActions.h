#pragma once

#include "Ferrow/Services/Desktop.h"
#include "RcloneKit/Journal/ReadBack/JournalSummary.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The Help menu's diagnostics and the settings window's log rows: make a diagnostic report and show
// it, read the journal's short summary, and show the current journal file. They work on the folder
// of the installed journal writer, else on the application's log folder; the file work runs off the
// main thread.
class DiagnosticsActions final {
public:
    struct Options {
        // The folder used while no journal writer is installed; empty gives the application's log folder.
        QString logFolder;
        // The version the report names; empty gives the build's.
        QString appVersion;
        // The time a report is made at; none gives the wall clock.
        std::function<QDateTime()> now;
    };

    explicit DiagnosticsActions(Desktop& desktop, Options options = {});

    // The journal folder the actions work on now.
    QString folder() const;
    // Writes a report into the journal folder (the five newest are kept) and shows it in the file
    // manager; none, and "ui.report_failed", when it could not be written.
    QCoro::Task<std::optional<QString>> makeReport();
    // What the journal files take and the newest problem in them; never fails.
    QCoro::Task<RcloneKit::JournalSummary> summary();
    // Shows "ferrow.log" in the file manager, or opens the journal folder (made 0700 when missing)
    // while there is no such file yet.
    void showLog();

private:
    Desktop& m_desktop;
    Options m_options;
};

} // namespace Ferrow
