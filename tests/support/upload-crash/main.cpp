// upload-crash: one launch of the root model's upload tasks over a real rclone, for the crash test to
// kill at any moment. It keeps its tasks in DATA/uploads.json and its reports in DATA/Reports, and dies
// with the test that started it.
//
//   upload-crash RCLONE CONFIG DATA MODE [FOLDER DESTINATION]
//
// MODE "start" is a first launch that uploads FOLDER (a folder of this computer) into DESTINATION
// ("remote:path") at once, waiting for quiet, with one check pass and a report; "resume" is a launch
// after a crash, which brings back what the file holds; "again" is such a launch that then runs the
// newest interrupted task again, as Run again does. Each line it prints, flushed at once: "event NAME"
// (and the new state or the command's verb) for every upload and rclone journal event and every file a
// transfer saw land ("event transfer.file"), "again ID" when it ran
// a task again, and "idle" last, once no task waits or runs; then it exits 0.
//
// Two more modes go through a quit instead of a crash: "start-quit" is "start" that quits as the
// application does (its tasks stopped and kept) once a line "quit" comes on its input, then prints
// "quit" and exits 0; "after-quit" is the launch after such a quit. FOLDER may be a single file.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalForwarded.h"
#include "RcloneKit/Journal/JournalWriter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

std::mutex printing;

void say(const QByteArray& line)
{
    const std::lock_guard lock(printing);
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

UploadOptions crashOptions()
{
    UploadOptions options;
    options.waitUntilQuiet = true;
    options.quietSeconds = 0.3;
    options.lastCheck = true;
    options.settleSeconds = 0.3;
    options.maxChecks = 1;
    options.report = true;
    return options;
}

// The application's quit: its tasks stop where they stand and are kept for the next launch.
QCoro::Task<void> quit(AppModel& model, QApplication& app)
{
    model.stopAllTransfers();
    co_await model.waitUntilIdle(std::chrono::seconds(20));
    say("quit");
    app.exit(0);
}

QCoro::Task<void> boot(AppModel& model, QString mode, QStringList rest)
{
    co_await model.start();
    if ((mode == u"start"_s || mode == u"start-quit"_s) && rest.size() >= 2) {
        const QString destination = rest[1];
        const qsizetype colon = destination.indexOf(u':');
        const RemoteLocation into(destination.left(colon), destination.mid(colon + 1));
        const LocalItem item(rest[0], QFileInfo(rest[0]).isDir());
        model.scheduleUpload(UploadSpec(std::nullopt, {item}, into, crashOptions()), std::nullopt);
    } else if (mode == u"again"_s) {
        // As a person would: once per interrupted task, and not while a later run of it is listed.
        const QList<UploadTask*>& tasks = model.uploads().tasks();
        for (const UploadTask* task : tasks) {
            if (task->state().is != UploadTask::State::Case::interrupted)
                continue;
            const bool ranAgain = std::ranges::any_of(tasks, [task](const UploadTask* other) {
                return other != task && other->createdAt() >= task->createdAt() &&
                       other->spec().items == task->spec().items &&
                       other->spec().destination == task->spec().destination;
            });
            if (ranAgain)
                continue;
            model.scheduleUpload(task->spec(), std::nullopt);
            say("again " + task->id().toString(QUuid::WithoutBraces).toLatin1());
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: upload-crash RCLONE CONFIG DATA MODE [FOLDER DESTINATION]\n", stderr);
        return 2;
    }
    const QString data = args[3];
    const QString mode = args[4];

    QDir().mkpath(data + u"/journal"_s);
    auto writer = std::make_shared<JournalWriter>(data + u"/journal"_s, JournalWriter::Limits(), true, data,
                                                  data + u"/journal"_s);
    writer->setForward([](const JournalForwarded& forwarded) {
        const QString name = forwarded.event.full();
        if (forwarded.sendOnly ||
            !(name.startsWith(u"upload."_s) || name.startsWith(u"rclone."_s) || name == u"transfer.file"_s))
            return;
        // A state's new case and a command's verb tell the moments apart.
        QString detail;
        for (const JournalField& field : forwarded.event.fields)
            if (field.key == u"to"_s || field.key == u"verb"_s)
                detail = field.value.text();
        // The upload's own fields follow, for the test to show when a run went wrong.
        QString fields;
        if (name.startsWith(u"upload."_s))
            for (const JournalField& field : forwarded.event.fields)
                if (field.key != u"id"_s)
                    fields += u' ' + field.key + u'=' + field.value.text();
        say("event " + name.toLatin1() + (detail.isEmpty() ? QByteArray() : " " + detail.toLatin1()) +
            (fields.isEmpty() ? QByteArray() : " |" + fields.toUtf8()));
    });
    Journal::install(writer);

    auto store = std::make_shared<MemoryStore>(QVariantHash{
        {u"configPath"_s, args[2]}, {u"detectAccounts"_s, false}, {u"uploadOptions"_s, u"--bwlimit 400k"_s}});
    AppModel::Options options;
    options.home = data;
    options.candidates = QStringList{args[1]};
    options.lastRunEndedUnclean = mode == u"resume"_s || mode == u"again"_s;
    options.uploadTasksFile = data + u"/uploads.json"_s;
    options.reportsFolder = data + u"/Reports"_s;
    options.runningJobs = RunningJobsStore(data + u"/running-jobs.json"_s);
    int code = 0;
    {
        AppModel model(std::make_unique<AppSettings>(store), std::nullopt, options);
        model.setShowTransfers(false);
        QCoro::Task<void> started = boot(model, mode, args.mid(5));
        bool booted = false;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            if (!booted)
                booted = started.isReady();
            if (booted && model.pendingUploads() == 0 && model.queue().activeCount() == 0) {
                say("idle");
                app.exit(0);
            }
        });
        tick.start(20);
        std::optional<QCoro::Task<void>> quitting;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        input.setEnabled(mode == u"start-quit"_s);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[64];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0 || quitting)
                return;
            input.setEnabled(false);
            tick.stop();
            quitting.emplace(quit(model, app));
        });
        code = app.exec();
    }
    Journal::uninstall();
    writer->flush();
    return code;
}
