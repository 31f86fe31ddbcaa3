#include "Ferrow/Snapshots/TaskListScenes.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/SampleWork.h"
#include "Ferrow/Snapshots/SheetScenes.h"
#include "Ferrow/StatusViews/JobLook.h"
#include "Ferrow/StatusViews/TaskParts.h"
#include "Ferrow/StatusViews/TaskRow.h"
#include "Ferrow/StatusViews/TransferRow.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <QBoxLayout>
#include <QScrollArea>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

UploadSpec spec(const QString& folder)
{
    return folderUpload(QStringLiteral("/media/sample/Media/Renders/") + folder,
                        RemoteLocation(QStringLiteral("gdrive"), QStringLiteral("Projects/2026/Kickoff")));
}

QString report(const char* stamp)
{
    return Words::reports() + QStringLiteral("/!UPLOAD FINISHED REPORT ") + QLatin1String(stamp) +
           QStringLiteral(".txt");
}

struct TaskRowSample {
    const char* folder;
    UploadTask::State state;
    qint64 seconds;
    QList<PassResult> passes;
    std::optional<QString> report;
    std::optional<ChecksumTally> checksum;
    std::optional<NameKept> kept;
    std::optional<CheckProgress> progress;
    std::optional<QDateTime> fireDate;
};

QList<TaskRowSample> tasksOf(const QString& name, const QDateTime& now)
{
    const PassResult sent = samplePass(412, 0, 182'400'000'000);
    const PassResult found = samplePass(0, 412, 0);
    const ChecksumTally proved = md5Tally(412);
    if (name == QLatin1String("renamed"))
        return {{"Kickoff_v9",
                 UploadTask::State::finished(),
                 2'472,
                 {sent},
                 report("2026-11-23 1530"),
                 proved,
                 NameKept{QStringLiteral("Kickoff_v9"), NameKept::Why::taken},
                 {},
                 {}},
                {"Kickoff_v8",
                 UploadTask::State::finished(),
                 2'390,
                 {sent},
                 report("2026-11-23 1530"),
                 proved,
                 NameKept{QStringLiteral("Kickoff_v8"), NameKept::Why::refused},
                 {},
                 {}},
                {"Kickoff_v7",
                 UploadTask::State::finished(),
                 2'410,
                 {sent},
                 report("2026-11-23 1530"),
                 proved,
                 {},
                 {},
                 {}}};
    if (name == QLatin1String("checksum"))
        return {{"Kickoff_v8",
                 UploadTask::State::verifying(),
                 2'400,
                 {sent, found},
                 {},
                 {},
                 {},
                 CheckProgress{120, 412},
                 {}},
                {"Kickoff_v7",
                 UploadTask::State::finished(),
                 2'472,
                 {sent, found},
                 report("2026-10-07 1530"),
                 proved,
                 {},
                 {},
                 {}},
                {"Kickoff_v6",
                 UploadTask::State::finished(),
                 2'390,
                 {sent, found},
                 report("2026-10-07 1410"),
                 md5Tally(409, 2, 1),
                 {},
                 {},
                 {}}};
    const QString expired =
        RcloneError::interpret(1, expiredSignIn(QStringLiteral("gdrive")), false).errorDescription();
    return {{"Kickoff_v5", UploadTask::State::failed(expired), 90, {}, {}, {}, {}, {}, {}},
            {"Kickoff_v6", UploadTask::State::overdue(), 0, {}, {}, {}, {}, {}, now.addSecs(-3'600)},
            {"Kickoff_v7", UploadTask::State::interrupted(), 300, {}, {}, {}, {}, {}, {}}};
}

QList<std::shared_ptr<TransferJob>> problemJobs()
{
    const auto make = [](JobPlan::Kind kind, const char* title, const QString& source,
                         const QString& destination, TransferJob::State state, qint64 seconds) {
        JobPlan plan;
        plan.id = QUuid::createUuid();
        plan.kind = kind;
        plan.title = QString::fromUtf8(title);
        plan.source = source;
        plan.destination = destination;
        TransferJob::Sample values;
        values.state = std::move(state);
        values.seconds = seconds;
        return TransferJob::sample(std::move(plan), values);
    };
    const QString denied =
        RcloneError::interpret(
            1,
            errorLine(QStringLiteral(
                "Kickoff_v3/Kickoff_v3_ProRes4444XQ_UHD_2398_REC709_Graded_Mixed_v12.mov: Failed to "
                "copy: failed to open source object: open /media/sample/Media/Renders/Kickoff_v3/"
                "Kickoff_v3_ProRes4444XQ_UHD_2398_REC709_Graded_Mixed_v12.mov: operation not "
                "permitted")),
            false)
            .errorDescription();
    return {make(JobPlan::Kind::download, "2 files", QStringLiteral("gdrive:Projects/2026/Kickoff"),
                 QStringLiteral("/media/sample/Rack/Dailies"),
                 TransferJob::State::warning(QStringLiteral("1 file could not be found.")), 20),
            make(JobPlan::Kind::upload, "notes.txt", Words::home() + QStringLiteral("/Desktop"),
                 QStringLiteral("dropbox:Shared"),
                 TransferJob::State::failed(RcloneError::offline().errorDescription()), 9),
            make(JobPlan::Kind::upload, "Kickoff_v3", QStringLiteral("/media/sample/Media/Renders"),
                 QStringLiteral("SFTP_RACK:Projects/2026"), TransferJob::State::failed(denied), 4)};
}

} // namespace

Scene taskList(const Request& request)
{
    Scene scene;
    AppModel& app = scene.keep(defaultApp());
    const QDateTime now = app.now();
    QList<UploadTask*> tasks;
    for (const TaskRowSample& row : tasksOf(request.name, now)) {
        UploadTask::Sample values;
        values.state = row.state;
        values.seconds = row.seconds;
        values.summary.passes = row.passes;
        values.reportPath = row.report;
        values.checksum = row.checksum;
        values.nameKept = row.kept;
        values.checkProgress = row.progress;
        values.fireDate = row.fireDate;
        tasks.append(UploadTask::sample(spec(QString::fromUtf8(row.folder)), values, app.wallClock()));
    }
    app.uploads().addSamples(tasks);
    if (request.name == QLatin1String("problems"))
        app.queue().addSamples(problemJobs());

    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("taskList"));
    list->setAutoFillBackground(true);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Window, Palette::panel());
    list->setPalette(palette);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto label = [&app](const QString& remote) -> std::optional<QString> { return app.label(remote); };
    for (const UploadTask* task : app.uploads().tasks()) {
        auto* row = new TaskRow(
            request.env, [](TaskParts::Act) {}, list);
        row->setLook(TaskLook::of(*task, now, app.clock().now(), label), now, false, {});
        column->addWidget(row);
    }
    for (const auto& job : app.queue().ordered()) {
        auto* row = new TransferRow(request.env, {[] {}, [] {}, [](const QString&) {}, [] {}}, list);
        row->setLook(JobLook::of(*job, now, app.clock().now()), now, false, {});
        column->addWidget(row);
    }
    column->addStretch(1);
    // As in the status panel, the rows keep the height their texts take and a list longer than the
    // picture runs on past its foot, in a scroll area.
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("taskListScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    frame(scene, request, scroll, {});
    return scene;
}

} // namespace Ferrow::Snapshot
