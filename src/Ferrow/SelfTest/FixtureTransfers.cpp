/*
 * Takes one file down from the fixture, sends a small folder up as a scheduled task, and then
 * reads back what that task left behind. downloadAndUpload returns a FixtureUpload with the local
 * folder, a guarded pointer to the task and whether it ended in time; uploadResults takes that and
 * compares the task's own account with the report file on disk and with the panel's listings of
 * the remote. The local folder is not removed here, as later checks still use it. Waits are
 * bounded, and running out of time is reported and not treated as an end of the run.
 */
#include "Ferrow/SelfTest/FixtureTransfers.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/SelfTest/StateWords.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Transfer/Landing.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

constexpr double kDownloadWait = 8;
constexpr double kUploadWait = 40;
constexpr double kSettleWait = 8;

const QString kFixture = QStringLiteral("fx");
const QString kUploadFolder = QStringLiteral("SelfTestUpload");

// QSaveFile gives the file its name at commit(), so an upload never meets a partly written one
// under that name. A file that could not be opened is passed over, and shows later in the number
// of files transferred.
void writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

bool hasName(const QList<RemoteEntry>& entries, const QString& name)
{
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&name](const RemoteEntry& entry) { return entry.name() == name; });
}

// Takes the panel to `place` and waits until its listing is loaded and at rest. It does not tell
// its caller about a timeout or a cancellation, so callers look at run.token right after it.
QCoro::Task<void> moveAndSettle(SelfTestRun& run, const RemoteLocation& place)
{
    BrowserModel& panel = run.browser;
    panel.go(place, true);
    const std::function<bool()> settled = [&panel] {
        return panel.phase().kind == BrowserModel::Phase::Kind::loaded && !panel.refreshing() &&
               !panel.settling();
    };
    co_await run.wait(kSettleWait, settled);
}

} // namespace

// A run cancelled during the download gets an empty FixtureUpload. After the upload's wait the
// token is not looked at: the result is returned as it stands, and the caller has to check for
// cancellation.
QCoro::Task<FixtureUpload> downloadAndUpload(SelfTestRun& run)
{
    AppModel& app = run.app;
    TransferQueue& queue = app.queue();
    std::optional<RemoteEntry> file;
    // Reads entries() and not visible(), so a filter in the panel cannot hide the file. The first
    // entry that is not a folder is copied, because the listing may change during the waits below.
    for (const RemoteEntry& entry : run.browser.entries())
        if (!entry.isDir) {
            file = entry;
            break;
        }
    if (file) {
        const std::optional<QString> folder = scratchFolder({});
        if (folder)
            run.browser.download({*file}, *folder);
        // The panel plans the download after asking the disk for room: the wait begins once its job is
        // in the queue.
        const QString into = folder.value_or(QString());
        // An idle queue alone would satisfy the wait before the download had been queued, so a job
        // whose destination starts with the scratch folder must be seen first. Without a scratch
        // folder no download was asked for, and an idle queue is enough.
        const std::function<bool()> idle = [&queue, into] {
            const bool queued =
                into.isEmpty() || std::any_of(queue.jobs().cbegin(), queue.jobs().cend(),
                                              [&into](const TransferQueue::Job& job) {
                                                  return job->plan().destination.startsWith(into);
                                              });
            return queued && queue.activeCount() == 0;
        };
        const bool finished = co_await run.wait(kDownloadWait, idle);
        if (run.token.isCancelled())
            co_return {};
        // The states of the whole queue are listed, so jobs queued before this download appear in
        // the line too.
        QStringList states;
        for (const TransferQueue::Job& job : queue.jobs())
            states.append(Lines::jobState(job->state()));
        // Looked up on the disk, independently of the job states, and before the folder is removed
        // below.
        const bool landed = folder && QFileInfo(QDir(*folder).filePath(file->name())).isFile();
        // The application looks at the download's destination once more after the copy (for files
        // that were there already): the folder stays until that look has ended.
        co_await run.settle(kDownloadWait);
        if (run.token.isCancelled())
            co_return {};
        run.write(QStringLiteral("download %1: finished=%2 states=[%3] landed=%4")
                      .arg(file->name(), ReportWords::boolean(finished), states.join(QStringLiteral(", ")),
                           ReportWords::boolean(landed)));
        if (folder)
            QDir(*folder).removeRecursively();
        queue.clearFinished();
    }

    FixtureUpload upload;
    upload.renderFolder = scratchFolder(QStringLiteral("render"));
    if (upload.renderFolder) {
        writeWhole(QDir(*upload.renderFolder).filePath(QStringLiteral("A001.mov")), "take one\n");
        writeWhole(QDir(*upload.renderFolder).filePath(QStringLiteral("A002.mov")), "take two\n");
    }
    // The quiet and settle times are fractions of a second, so that these pauses take little of
    // the upload's wait. The report is asked for because uploadResults opens that file and looks
    // for it in the remote listing.
    UploadOptions options;
    options.waitUntilQuiet = true;
    options.quietSeconds = 0.3;
    options.quietCapSeconds = 7200;
    options.lastCheck = true;
    options.settleSeconds = 0.6;
    options.maxChecks = 3;
    options.report = true;
    const UploadSpec spec(std::nullopt, {LocalItem(upload.renderFolder.value_or(QString()), true)},
                          RemoteLocation(kFixture, kUploadFolder), options);
    UploadTaskCenter& center = app.uploads();
    // Set before schedule(), so that the new task's countdown already runs on the short tick. The
    // value is not put back: the center keeps ticking every 100 ms afterwards.
    center.tick = std::chrono::milliseconds(100);
    if (!app.showTransfers())
        app.setShowTransfers(true);
    upload.task = center.schedule(spec, 1.0);
    // State, countdown and power hold are read with no co_await since schedule(). Once this
    // coroutine is suspended, the event loop may run the countdown out, and the line would
    // describe an upload already under way.
    const QString state = upload.task ? Lines::uploadState(upload.task->state()) : QStringLiteral("none");
    const bool countdown = center.nextFire().has_value();
    const bool holding = app.power().isHolding();
    const QString desktop = co_await run.keptAwakeWords();
    run.write(QStringLiteral("scheduled upload: state=%1 countdown=%2 kept awake=%3 %4")
                  .arg(state, ReportWords::boolean(countdown), ReportWords::boolean(holding), desktop));
    // The predicate keeps its own QPointer. If the task is deleted during the wait, the pointer
    // turns null and the predicate stays false, so the wait ends as not finished instead of
    // touching a dead object.
    const QPointer<UploadTask> task = upload.task;
    const std::function<bool()> ended = [task] { return task && task->state().isEnded(); };
    upload.finished = co_await run.wait(kUploadWait, ended);
    co_return upload;
}

// Works without a task as well: the state then reads "none", the numbers are 0, and the part that
// needs a report path is skipped. The caller must keep `upload` alive until the task ends, since
// it is used again after suspensions.
QCoro::Task<void> uploadResults(SelfTestRun& run, const FixtureUpload& upload)
{
    AppModel& app = run.app;
    UploadTask* task = upload.task.data();
    const std::optional<QString> reportPath = task ? task->reportPath() : std::nullopt;
    const bool reportHere = reportPath && QFileInfo(*reportPath).isFile();
    run.write(
        QStringLiteral("scheduled upload: finished=%1 state=%2 passes=%3 files=%4 report on this computer=%5")
            .arg(ReportWords::boolean(upload.finished),
                 task ? Lines::uploadState(task->state()) : QStringLiteral("none"),
                 QString::number(task ? task->summary().passes.size() : 0),
                 QString::number(task ? task->summary().transferred() : 0),
                 ReportWords::boolean(reportHere)));

    // With no checksum result a default tally stands in, so the line is still written and names
    // "size" when the tally holds no hash.
    const ChecksumTally tally = task && task->checksum() ? *task->checksum() : ChecksumTally();
    QString reportText;
    if (reportPath) {
        QFile file(*reportPath);
        if (file.open(QIODevice::ReadOnly))
            reportText = QString::fromUtf8(file.readAll());
    }
    // The branch signs carry meaning: a tree draws its last entry with a corner and those before
    // it with a tee. A001.mov must therefore have a successor and A002.mov must close its level,
    // which a plain search for the two names would not show.
    const bool tree = reportText.contains(QStringLiteral("\u251c\u2500\u2500 A001.mov")) &&
                      reportText.contains(QStringLiteral("\u2514\u2500\u2500 A002.mov"));
    run.write(QStringLiteral("scheduled upload: checksum matched=%1 differ=%2 missing=%3 unreadable=%4 by=%5 "
                             "problems=%6, report lists every file as a tree=%7")
                  .arg(QString::number(tally.matched), QString::number(tally.differ),
                       QString::number(tally.missing), QString::number(tally.unreadable),
                       tally.hash.value_or(QStringLiteral("size")), QString::number(tally.problems.size()),
                       ReportWords::boolean(tree)));

    if (reportPath) {
        const QString reportName = QFileInfo(*reportPath).fileName();
        const QString folderName = QFileInfo(upload.renderFolder.value_or(QString())).fileName();
        const RemoteLocation destination(kFixture, kUploadFolder);
        // The upload put the folder itself into the destination, so its files are one level
        // further down: a folder named "render" is looked for at "SelfTestUpload/render".
        const RemoteLocation uploaded = destination.child(folderName);
        co_await moveAndSettle(run, uploaded);
        if (run.token.isCancelled())
            co_return;
        // A reference into the panel's current listing, so it is read to the end before the next
        // move replaces those entries.
        const QList<RemoteEntry>& inside = run.browser.entries();
        run.write(
            QStringLiteral("scheduled upload: report note=%1, the uploaded folder lists the report: %2 (%3 "
                           "items there)")
                .arg(task && task->reportNote() ? *task->reportNote() : QStringLiteral("none"),
                     ReportWords::boolean(hasName(inside, reportName)), QString::number(inside.size())));
        // One level up, where the same report name must be absent: the report belongs inside the
        // uploaded folder and not beside it.
        co_await moveAndSettle(run, destination);
        if (run.token.isCancelled())
            co_return;
        const QList<RemoteEntry>& beside = run.browser.entries();
        run.write(QStringLiteral("scheduled upload: no report beside the uploaded folder: %1")
                      .arg(ReportWords::boolean(!hasName(beside, reportName))));
        // Two conditions, because either alone could mislead: the folder must be listed under its
        // own name, and nothing beside it may still carry the landing suffix. A copy left under
        // the suffixed name gives false even when the plain name is there.
        const bool nameBack = hasName(beside, folderName) &&
                              std::none_of(beside.cbegin(), beside.cend(), [](const RemoteEntry& e) {
                                  return e.name().endsWith(UploadLanding::suffix());
                              });
        // The spec held a single item, so the first landing is the one that speaks for it. No
        // landings, or an empty list, counts as not landed this way.
        const bool landed = task && task->landings() && !task->landings()->isEmpty() &&
                            task->landings()->first().way == Landing::Way::title;
        run.write(
            QStringLiteral("scheduled upload: landed under STILL UPLOADING=%1 renamed back=%2 name kept=%3")
                .arg(ReportWords::boolean(landed), ReportWords::boolean(nameBack),
                     ReportWords::boolean(task && task->nameKept().has_value())));
        // Leaves the panel at the top of the fixture again, so that later steps do not start from
        // inside the upload folder.
        const RemoteLocation root(kFixture, QString());
        co_await moveAndSettle(run, root);
        if (run.token.isCancelled())
            co_return;
    }
    // Written with or without a report, after the panel moves. Once the task has ended, the power
    // hold should be gone and nothing should be pending.
    run.write(QStringLiteral("scheduled upload: computer may sleep again=%1 %2 pending=%3")
                  .arg(ReportWords::boolean(!app.power().isHolding()), run.sleepAgainWords(),
                       QString::number(app.uploads().pendingCount())));
}

} // namespace Ferrow::SelfTest
