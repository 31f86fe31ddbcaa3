// Planned runs carried out by the machine's real rclone programs on a throw-away configuration: a
// name holding a line break cannot stand in a files-from list, so its file goes by its own run.

#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/TransferCommand.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

using FerrowTest::write;

// A missing file reads as a marker text, so it cannot pass for an empty file or for the expected
// contents.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Ended {
    ProcessEnd end;
    QStringList errors;
};

// Reads the run's events to the end, keeping its error lines and how it ended. The run is taken by
// reference, so the caller must keep it alive until the task is done.
QCoro::Task<Ended> drain(RunningProcess& run)
{
    Ended ended;
    while (auto event = co_await run.events().next()) {
        if (const auto* err = event->asStderr()) {
            // Matches rclone's JSON log lines by text, which is enough to pick out errors for the
            // failure message.
            if (err->line.contains(u"\"level\":\"error\""_s))
                ended.errors.append(err->line);
        } else if (const auto* exited = event->asExited()) {
            ended.end = exited->end;
        }
    }
    co_return ended;
}

class PlansOnRealRclone : public FerrowTest::RcloneRuns {
protected:
    // Places on rclone's local backend are plain paths on disk, so the planner sees a remote while
    // the test can check the files directly.
    RemoteLocation local(const QString& relative) const { return RemoteLocation(u"local"_s, data(relative)); }

    // Each plan as its own run, with its list of names when it has one.
    void run(const QList<JobPlan>& plans)
    {
        for (const JobPlan& plan : plans) {
            std::optional<QString> list;
            // Plans without a list carry their operands in full, as copyto and whole-folder runs
            // do.
            if (plan.filesFrom)
                list = FilesFromList::write(*plan.filesFrom, QUuid::createUuid());
            auto process =
                runTask(TransferCommand::launch(RcloneService(settings), plan, list, std::nullopt));
            const Ended ended = runTask(drain(*process));
            EXPECT_TRUE(ended.end.isCleanExit()) << plan.arguments.join(u' ').toStdString() << "\n"
                                                 << ended.errors.join(u'\n').toStdString();
            // The list must outlive the run that reads it, so it is removed once the process has
            // ended.
            if (list)
                QFile::remove(*list);
        }
    }
};

} // namespace

TEST_P(PlansOnRealRclone, LineBreakNamesGoByARunOfTheirOwn)
{
    const QString lf = u"a\nb"_s;
    const QString cr = u"c\rd"_s;
    write(data(u"remote/x"_s), "x");
    write(data(u"remote/y"_s), "yy");
    write(data(u"remote/"_s + lf), "lf");
    write(data(u"remote/Sub/z"_s), "z");

    const QList<JobPlan> downloads = JobPlanner::downloads(
        {RemoteItem{local(u"remote/x"_s), false}, RemoteItem{local(u"remote/"_s + lf), false},
         RemoteItem{local(u"remote/y"_s), false}, RemoteItem{local(u"remote/Sub"_s), true}},
        data(u"down"_s));
    // Four items make three runs: x and y share the first through a list, the line-break name has
    // the second to itself, and Sub is copied whole by the third.
    ASSERT_EQ(downloads.size(), 3);
    EXPECT_EQ(downloads.at(1).arguments.value(0), u"copyto"_s);
    run(downloads);
    EXPECT_EQ(read(data(u"down/x"_s)), "x");
    EXPECT_EQ(read(data(u"down/y"_s)), "yy");
    EXPECT_EQ(read(data(u"down/"_s + lf)), "lf");
    EXPECT_EQ(read(data(u"down/Sub/z"_s)), "z");

    write(data(u"up/p"_s), "p");
    write(data(u"up/"_s + cr), "cr");
    write(data(u"up/F/g"_s), "g");
    // Written beside g, so that its absence after the upload comes from being filtered out and not
    // from a folder that never arrived.
    write(data(u"up/F/.DS_Store"_s), "never sent");
    const QList<JobPlan> uploads =
        JobPlanner::uploads({LocalItem(data(u"up/p"_s), false), LocalItem(data(u"up/"_s + cr), false),
                             LocalItem(data(u"up/F"_s), true)},
                            local(u"sent"_s), false, {}, false);
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(uploads.at(1).arguments.value(0), u"copyto"_s);
    run(uploads);
    EXPECT_EQ(read(data(u"sent/p"_s)), "p");
    EXPECT_EQ(read(data(u"sent/"_s + cr)), "cr");
    EXPECT_EQ(read(data(u"sent/F/g"_s)), "g");
    EXPECT_FALSE(QFile::exists(data(u"sent/F/.DS_Store"_s)));

    const QList<JobPlan> deletions = JobPlanner::deletions({RemoteItem{local(u"remote/x"_s), false},
                                                            RemoteItem{local(u"remote/"_s + lf), false},
                                                            RemoteItem{local(u"remote/Sub"_s), true}});
    // The two files do not share a run here: x is deleted through a list, the line-break name by
    // deletefile, and the folder goes as a whole.
    ASSERT_EQ(deletions.size(), 3);
    EXPECT_EQ(deletions.at(1).arguments.value(0), u"deletefile"_s);
    run(deletions);
    EXPECT_FALSE(QFile::exists(data(u"remote/x"_s)));
    EXPECT_FALSE(QFile::exists(data(u"remote/"_s + lf)));
    EXPECT_FALSE(QFileInfo::exists(data(u"remote/Sub"_s)));
    EXPECT_EQ(read(data(u"remote/y"_s)), "yy") << "a file not chosen stays";
}

FERROW_ON_BOTH_RCLONES(PlansOnRealRclone);
