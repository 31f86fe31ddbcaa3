// The checksum proof of finished uploads, run by both real rclone programs against a served SFTP
// remote and a `local` remote.

#include "RcloneKit/Compare/CheckCommand.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Util/PrivateFolder.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

using FerrowTest::write;

// The names of the check-* files now in the runtime folder. A missing folder gives an empty list,
// just as a folder without such files does.
QStringList leftovers()
{
    const std::optional<QString> folder = PrivateFolder::runtime();
    return folder ? QDir(*folder).entryList({u"check-*"_s}, QDir::Files) : QStringList();
}

// An upload whose arguments are exactly the command, the source and the destination. Tests change
// single fields of it to reach the other cases.
JobPlan copyPlan(const QString& source, const QString& destination)
{
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::upload;
    plan.source = source;
    plan.destination = destination;
    plan.arguments = {u"copy"_s, source, destination};
    // Goes in front of each reported path: a.jpg in the source is answered as Shots/a.jpg.
    plan.reportPrefix = u"Shots"_s;
    plan.lands = {RemoteLocation(u"sftp"_s, u"Shots"_s)};
    return plan;
}

// The runtime folder is this test's alone, so that what it finds left there is its own.
class UploadCheckRun : public FerrowTest::RcloneRuns {
protected:
    // Works on a copy of the fixture's settings, so the flags of one check do not reach the next.
    RcloneService service(QStringList extraFlags = {}) const
    {
        RcloneSettings flagged = settings;
        flagged.extraFlags = std::move(extraFlags);
        return RcloneService(flagged);
    }
    // Runs one check to its end and returns its result. `stats`, when given, is raised by one at
    // each progress report; the pointer must stay valid until the check has ended, which holds
    // here because the call waits for it.
    UploadCheck check(const JobPlan& plan, QStringList extraFlags = {}, int* stats = nullptr)
    {
        auto progress = [stats](const TransferStats&) {
            if (stats)
                ++*stats;
        };
        // An exception of the check has to come through this call: the test of a destination that
        // cannot be opened relies on catching it.
        return runTask(CheckCommand::check(service(std::move(extraFlags)), plan, progress),
                       std::chrono::seconds(60));
    }
    QString source() const { return config.dataFolder() + u"/Shots"_s; }
    QString served() const { return config.dataFolder() + u"/served"_s; }
};

TEST_P(UploadCheckRun, AnUploadedFolderIsProvedAndAChangeOnTheServerDiffers)
{
    write(source() + u"/a.jpg"_s, "one");
    write(source() + u"/day/b.jpg"_s, "two two");
    // Left out of the copy below, so it is absent from the server. The check has to skip it too,
    // or it would be reported as a missing file and the proof would fail.
    write(source() + u"/.DS_Store"_s, "junk");
    QDir().mkpath(served());
    FerrowTest::ServedSftp sftp(config, served(), program());
    // The copy and the checks below need the server, so the test ends here with the server's own
    // reason if it is not up.
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    const FerrowTest::RcloneAnswer copied = FerrowTest::runRealRclone(
        config, {u"copy"_s, source(), u"sftp:Shots"_s, u"--exclude"_s, u".DS_Store"_s}, program());
    ASSERT_EQ(copied.status, 0) << copied.errors.toStdString();

    int stats = 0;
    const UploadCheck proved = check(copyPlan(source(), u"sftp:Shots"_s), {}, &stats);
    // Two matched files with the other counts at zero: .DS_Store appears neither here nor among
    // the paths below.
    EXPECT_EQ(proved.tally, (ChecksumTally{.matched = 2, .hash = u"md5"_s}));
    EXPECT_TRUE(proved.tally.provesEveryFile());
    EXPECT_EQ(proved.files, (QHash<QString, FileCheck>{{u"Shots/a.jpg"_s, FileCheck::match},
                                                       {u"Shots/day/b.jpg"_s, FileCheck::match}}));

    // The same seven bytes in length as "two two", so a comparison by size alone would find no
    // change; only the checksum shows it.
    write(served() + u"/Shots/day/b.jpg"_s, "TWO TWO");
    // The first row is the plain check. Each other row would hide the change if it took effect:
    // two compare by size only, and the last leaves out b.jpg itself.
    const struct {
        QStringList flags;
        const char* variable;
        QByteArray value;
    } rows[] = {
        {{}, nullptr, {}},
        {{u"--size-only"_s}, nullptr, {}},
        // rclone reads RCLONE_<FLAG> too; the check's environment goes without them.
        {{}, "RCLONE_SIZE_ONLY", "true"},
        {{}, "RCLONE_EXCLUDE", "b.jpg"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags.join(u' ').toStdString() + (row.variable ? row.variable : ""));
        // Built only for rows that name a variable, and destroyed at the end of the turn, before
        // the next row's check starts.
        std::optional<FerrowTest::ScopedVariable> variable;
        if (row.variable)
            variable.emplace(row.variable, row.value);
        const UploadCheck altered = check(copyPlan(source(), u"sftp:Shots"_s), row.flags);
        EXPECT_EQ(altered.files.value(u"Shots/day/b.jpg"_s), FileCheck::differs);
        EXPECT_EQ(altered.tally.problemWords(), u"Checksum: 1 file differs at the destination"_s);
        // A file that differs is a result of the check and is counted in the tally; it is not
        // listed as a problem in running it.
        EXPECT_TRUE(altered.tally.problems.isEmpty());
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_P(UploadCheckRun, AListedPlanDropsTheUsersFiltersAndACopytoIsNotRun)
{
    write(source() + u"/x"_s, "ex");
    write(source() + u"/y.txt"_s, "why");
    const QString dest = config.dataFolder() + u"/dest"_s;
    write(dest + u"/x"_s, "ex");
    write(dest + u"/y.txt"_s, "why");
    JobPlan plan = copyPlan(source(), u"local:"_s + dest);
    // Without a prefix the result's keys are the paths as the list gives them, "x" and not
    // "Shots/x".
    plan.reportPrefix.reset();
    plan.filesFrom = QStringList{u"x"_s, u"y.txt"_s};
    // The plan names its files, so the user's --exclude must not apply: with it, x would go
    // unchecked and only one file would match.
    const UploadCheck listed = check(plan, {u"--exclude"_s, u"x"_s});
    EXPECT_EQ(listed.tally.matched, 2);
    EXPECT_EQ(listed.files.value(u"x"_s), FileCheck::match);

    JobPlan single = plan;
    // A copyto names a single file on both sides instead of two folders. The check is not run for
    // it: the result has no paths, only a count of files not checked.
    single.arguments = {u"copyto"_s, source() + u"/x"_s, u"local:"_s + dest + u"/x"_s};
    single.lands.append(RemoteLocation(u"local"_s, dest));
    const UploadCheck unchecked = check(single);
    EXPECT_EQ(unchecked, (UploadCheck{ChecksumTally{.notChecked = 2}, {}}));
    EXPECT_TRUE(leftovers().isEmpty());
    // leftovers() is empty for a missing folder as well, so the folder has to exist for the line
    // above to mean anything.
    const std::optional<QString> folder = PrivateFolder::runtime();
    ASSERT_TRUE(folder);
}

TEST_P(UploadCheckRun, ADestinationRcloneCannotOpenFailsTheCheck)
{
    write(source() + u"/a.txt"_s, "a");
    // A plain file stands where the check needs a folder to list.
    const QString dest = config.dataFolder() + u"/file-not-folder"_s;
    write(dest, "i am a file");
    // rclone answers for no file and ends with an error: there is no result to show as a proof.
    EXPECT_THROW(check(copyPlan(source(), u"local:"_s + dest)), RcloneError);
    // The files a check makes for itself have to go when it throws, too.
    EXPECT_TRUE(leftovers().isEmpty());
}

// Looks at the command line only; rclone is not started, so the paths need not exist.
TEST(UploadCheckArguments, FlagsByPlan)
{
    RcloneSettings settings;
    settings.executable = u"/usr/bin/rclone"_s;
    settings.transfers = 8;
    // Of these only "--exclude x" comes through. --size-only would weaken the proof, and --error
    // goes together with its value e.txt, which would otherwise be left behind as a stray
    // argument. Of the upload flags --dry-run is dropped and the bandwidth limit is kept.
    settings.extraFlags = {u"--exclude"_s, u"x"_s, u"--size-only"_s, u"--error"_s, u"e.txt"_s};
    settings.uploadFlags = {u"--dry-run"_s, u"--bwlimit"_s, u"1M"_s};
    const RcloneService service(settings);
    const JobPlan plan = copyPlan(u"/home/u/Shots"_s, u"sftp:Shots"_s);
    // nullopt stands for a plan without a file list, and /run/c is where the combined report goes.
    // With --one-way, files that exist only at the destination are not counted against the upload.
    EXPECT_EQ(
        CheckCommand::arguments(service, plan, std::nullopt, u"/run/c"_s),
        (QStringList{u"check"_s,
                     u"/home/u/Shots"_s,
                     u"sftp:Shots"_s,
                     u"--one-way"_s,
                     u"--combined"_s,
                     u"/run/c"_s,
                     u"--filter"_s,
                     u"- {{(?i)(\\.dropbox|\\.dropbox\\.attr|\\.ds_store|desktop\\.ini|thumbs\\.db)}}"_s,
                     u"--ask-password=false"_s,
                     u"--use-json-log"_s,
                     u"--stats"_s,
                     u"500ms"_s,
                     u"--stats-log-level"_s,
                     u"NOTICE"_s,
                     u"--log-level"_s,
                     u"INFO"_s,
                     u"--transfers"_s,
                     u"8"_s,
                     u"--exclude"_s,
                     u"x"_s,
                     u"--bwlimit"_s,
                     u"1M"_s}));
    const QStringList listed = *CheckCommand::arguments(service, plan, u"/run/list.txt"_s, u"/run/c"_s);
    // The first six arguments are the same as above; at index 6 the list takes the place of the
    // --filter pair. User filters go as well, while the bandwidth limit still ends the line.
    EXPECT_EQ(listed.mid(6, 2), (QStringList{u"--files-from-raw"_s, u"/run/list.txt"_s}));
    EXPECT_FALSE(listed.contains(u"--exclude"_s));
    EXPECT_TRUE(listed.endsWith(u"1M"_s));

    // There is no command for a download, nor for an upload with a fourth argument: the answer is
    // nullopt, so a caller has to test it before use.
    JobPlan download = plan;
    download.kind = JobPlan::Kind::download;
    JobPlan fourth = plan;
    fourth.arguments.append(u"--x"_s);
    for (const JobPlan& p : {download, fourth})
        EXPECT_FALSE(CheckCommand::arguments(service, p, std::nullopt, u"c"_s).has_value());
}

FERROW_ON_BOTH_RCLONES(UploadCheckRun);

} // namespace
