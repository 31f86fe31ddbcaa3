// Which of the files a keeping copy left alone its own cut-off run wrote, told by their times on the
// real rclone programs: on this computer's disk for a download, over SFTP for an upload.

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Transfer/HalfWritten.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;

namespace {

using FerrowTest::write;

// Sets a file's modification time to the second `seconds` plus `nanos`.
void setTime(const QString& path, qint64 seconds, long nanos = 0)
{
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanos},
                                      {static_cast<time_t>(seconds), nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

JobPlan plan(JobPlan::Kind kind, const QString& verb, const QString& from, const QString& to)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"test"_s;
    p.source = from;
    p.destination = to;
    p.arguments = {verb, from, to};
    p.keepsExisting = true;
    return p;
}

class HalfWrittenFiles : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QDir().mkpath(data(u"server"_s));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, data(u"server"_s), program());
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
    }
    void TearDown() override
    {
        sftp.reset();
        RcloneRuns::TearDown();
    }

    // In `folder`: a file from long before the start, one from within the start's second, two after
    // it, one in a sub-folder.
    void fill(const QString& folder)
    {
        for (const char* name : {"old.txt", "same.txt", "new.txt", "sub/deep.txt"})
            write(folder + u'/' + QString::fromLatin1(name), "x");
        setTime(folder + u"/old.txt"_s, since - 3600);
        setTime(folder + u"/same.txt"_s, since, 100'000'000);
        setTime(folder + u"/new.txt"_s, since + 10);
        setTime(folder + u"/sub/deep.txt"_s, since + 1);
    }

    QStringList found(const JobPlan& p, const QStringList& asked)
    {
        // The start at .9 of its second: a file of the same whole second counts as after it.
        const QDateTime began = QDateTime::fromMSecsSinceEpoch(since * 1000 + 900, QTimeZone::utc());
        return runTask(HalfWritten::find(RcloneService(settings), p, asked, began), 30s);
    }

    const QStringList names{u"old.txt"_s, u"missing.txt"_s, u"new.txt"_s, u"same.txt"_s, u"sub/deep.txt"_s};
    const QStringList newer{u"new.txt"_s, u"same.txt"_s, u"sub/deep.txt"_s};
    const qint64 since = QDateTime::currentSecsSinceEpoch() - 600;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
};

} // namespace

TEST_P(HalfWrittenFiles, ADownloadsFilesOnThisComputer)
{
    fill(data(u"down"_s));
    EXPECT_EQ(
        found(plan(JobPlan::Kind::download, u"copy"_s, sftp->remote() + u":in"_s, data(u"down"_s)), names),
        newer);
    EXPECT_EQ(
        found(plan(JobPlan::Kind::download, u"copy"_s, sftp->remote() + u":in"_s, data(u"down/"_s)), names),
        newer);
    // A single-file copy writes its target itself, whatever rclone calls the file.
    write(data(u"down/line\nbreak"_s), "x");
    const JobPlan one = plan(JobPlan::Kind::download, u"copyto"_s, sftp->remote() + u":in/line\nbreak"_s,
                             data(u"down/line\nbreak"_s));
    EXPECT_EQ(found(one, {u"line\nbreak"_s}), QStringList{u"line\nbreak"_s});
    setTime(data(u"down/line\nbreak"_s), since - 1);
    EXPECT_TRUE(found(one, {u"line\nbreak"_s}).isEmpty());
    EXPECT_TRUE(
        found(plan(JobPlan::Kind::download, u"copy"_s, sftp->remote() + u":in"_s, data(u"elsewhere"_s)),
              names)
            .isEmpty());
}

TEST_P(HalfWrittenFiles, AnUploadsFilesOnTheServer)
{
    fill(data(u"server/up"_s));
    write(data(u"server/up/line\nbreak"_s), "x");
    const QString into = sftp->remote() + u":up"_s;
    EXPECT_EQ(found(plan(JobPlan::Kind::upload, u"copy"_s, data(u"mine"_s), into),
                    names + QStringList{u"line\nbreak"_s}),
              newer);
    // A name with a line break cannot be looked for on a remote, which spells it its own way.
    const JobPlan one =
        plan(JobPlan::Kind::upload, u"copyto"_s, data(u"mine/line\nbreak"_s), into + u"/line\nbreak"_s);
    EXPECT_TRUE(found(one, {u"line\nbreak"_s}).isEmpty());
    EXPECT_EQ(found(plan(JobPlan::Kind::upload, u"copyto"_s, data(u"mine/new.txt"_s), into + u"/new.txt"_s),
                    {u"new.txt"_s}),
              QStringList{u"new.txt"_s});
    EXPECT_TRUE(found(plan(JobPlan::Kind::upload, u"copyto"_s, data(u"mine/old.txt"_s), into + u"/old.txt"_s),
                      {u"old.txt"_s})
                    .isEmpty());

    // A server gone fails the look; rclone is told to give up at once.
    ::kill(static_cast<pid_t>(sftp->pid()), SIGKILL);
    settings.extraFlags = {u"--low-level-retries"_s, u"1"_s, u"--retries"_s, u"1"_s};
    EXPECT_THROW(found(plan(JobPlan::Kind::upload, u"copy"_s, data(u"mine"_s), into), names), RcloneError);
}

// After a crash took the names its run began, a file counts as cut off only when it changed while that
// run ran and is smaller than its source: a file of the user's dated inside the window, as big as the
// source or bigger, stays the user's, and so does a smaller one dated outside it.
TEST_P(HalfWrittenFiles, ACutOffFileChangedInTheWindowAndIsSmallerThanItsSource)
{
    struct Case {
        const char* name;
        qint64 offset; // its time, from the window's start
        QByteArray there;
    };
    const Case cases[] = {
        {"cut.bin", 5, "ab"},          // in the window and smaller: cut off
        {"first.bin", 0, "a"},         // on the window's first second
        {"last.bin", 60, "a"},         // on its last second
        {"whole.bin", 5, "abcd"},      // as big as its source
        {"bigger.bin", 5, "abcdefgh"}, // bigger
        {"before.bin", -1, "a"},       // before the window
        {"after.bin", 61, "a"},        // after it (saved since the restore)
        {"orphan.bin", 5, "a"},        // not at the source
    };
    QStringList asked;
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        asked << name;
        for (const QString& side : {u"down/"_s, u"server/up/"_s}) {
            write(data(side + name), c.there);
            setTime(data(side + name), since + c.offset);
        }
        if (name != u"orphan.bin"_s) {
            write(data(u"server/in/"_s + name), "abcd");
            write(data(u"mine/"_s + name), "abcd");
        }
    }
    const QStringList cut{u"cut.bin"_s, u"first.bin"_s, u"last.bin"_s};
    const QDateTime from = QDateTime::fromSecsSinceEpoch(since, QTimeZone::utc());
    const QDateTime until = from.addSecs(60);
    const auto look = [&](const JobPlan& p, const QStringList& given) {
        return runTask(HalfWritten::cutOff(RcloneService(settings), p, given, from, until), 30s);
    };
    EXPECT_EQ(
        look(plan(JobPlan::Kind::download, u"copy"_s, sftp->remote() + u":in"_s, data(u"down"_s)), asked),
        cut);
    EXPECT_EQ(look(plan(JobPlan::Kind::upload, u"copy"_s, data(u"mine"_s), sftp->remote() + u":up"_s), asked),
              cut);
    EXPECT_EQ(look(plan(JobPlan::Kind::download, u"copyto"_s, sftp->remote() + u":in/cut.bin"_s,
                        data(u"down/cut.bin"_s)),
                   {u"cut.bin"_s}),
              QStringList{u"cut.bin"_s});
    EXPECT_TRUE(look(plan(JobPlan::Kind::upload, u"copyto"_s, data(u"mine/whole.bin"_s),
                          sftp->remote() + u":up/whole.bin"_s),
                     {u"whole.bin"_s})
                    .isEmpty());
}

// A download's own truncated files go from this computer; anything older than the start stays.
TEST_P(HalfWrittenFiles, ADownloadRemovesOnlyItsOwnFiles)
{
    fill(data(u"down"_s));
    const JobPlan down = plan(JobPlan::Kind::download, u"copy"_s, sftp->remote() + u":in"_s, data(u"down"_s));
    const QDateTime began = QDateTime::fromMSecsSinceEpoch(since * 1000 + 900, QTimeZone::utc());
    EXPECT_EQ(runTask(HalfWritten::removeDownloaded(down, names, began), 30s), newer);
    EXPECT_TRUE(QFile::exists(data(u"down/old.txt"_s)));
    for (const QString& name : newer)
        EXPECT_FALSE(QFile::exists(data(u"down/"_s + name))) << name.toStdString();
    // An upload's files are on the remote: nothing here is touched.
    fill(data(u"server/up"_s));
    const JobPlan up = plan(JobPlan::Kind::upload, u"copy"_s, data(u"mine"_s), sftp->remote() + u":up"_s);
    EXPECT_TRUE(runTask(HalfWritten::removeDownloaded(up, names, began), 30s).isEmpty());
    EXPECT_TRUE(QFile::exists(data(u"server/up/new.txt"_s)));
}

FERROW_ON_BOTH_RCLONES(HalfWrittenFiles);
