// The end of upload tasks on the real rclone programs and a `local` remote: the checksum proof, the
// folder that gets its name back only when its check came out clean, the report on this computer and
// inside the folder on the remote, the question about kept files, and a half-written file of the
// task's own that is sent again unasked below rclone 1.63.0, while a file merely dated after the
// task began is asked about.

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Uploads/UploadFinish.h"

#include "Ferrow/Uploads/UploadPass.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "support/JournalCapture.h"
#include "support/MainThreadFrees.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using Ferrow::NameKept;
using Ferrow::SystemNotice;
using Ferrow::UploadEndHost;
using Ferrow::UploadFinish;
using Ferrow::UploadTask;
using Ferrow::UploadTaskCenter;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;
using State = UploadTask::State;
using Case = UploadTask::State::Case;
using FerrowTest::write;

namespace {

// A file that cannot be opened reads as empty, just like a file with nothing in it. Two missing
// files would therefore compare equal, so a comparison of two reads means something only when one
// of them is known to hold text.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets a file's time to a whole second, so that two files can be given the very same time. It has
// to run after the write, which stamps the file with the present. The assertion leaves only this
// helper when it fails; the calling test goes on.
void setTime(const QString& path, qint64 seconds)
{
    // The first entry is the access time and the second the modification time; both get the same
    // second and no nanoseconds.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// Plays the application around the finisher: it answers from plain fields a test can set, and
// keeps what it is told, asked or given to send, in the order it came. Nothing is cleared between
// calls, so a test that looks at a second round empties the list itself.
class Host final : public UploadEndHost {
public:
    // Empty stands for a computer without a usable rclone, which is how one test keeps the check
    // from running.
    std::optional<RcloneService> rclone;
    ClashPolicy policy = ClashPolicy::ask;
    bool goodNews = true;
    QList<SystemNotice> posted;
    QList<ClashDesk::Question> questions;
    // Each entry pairs the plan with the names to send again. The names are relative to the plan's
    // folder ("cut.mov"), while a question names the same file with its folder ("Shoot/cut.mov").
    QList<QPair<JobPlan, QStringList>> replaced;
    QList<RemoteLocation> changed;
    // Run for each replacing copy, as the queue would run it.
    std::function<void(const JobPlan&, const QStringList&)> replacing;

    std::optional<RcloneService> service() const override { return rclone; }
    void noteChanged(const QList<RemoteLocation>& places) override { changed.append(places); }
    ClashPolicy whenFileExists() const override { return policy; }
    bool notifyWhenFinished() const override { return goodNews; }
    void tell(const SystemNotice& notice) override { posted.append(notice); }
    void ask(const ClashDesk::Question& question) override { questions.append(question); }
    // The call is recorded first, then `replacing` does its copy before this returns. The result
    // is null because there is no job left to follow, and a test can read the replaced file as
    // soon as the finisher is done.
    std::shared_ptr<TransferJob> sendAgain(const JobPlan& plan, const QStringList& names) override
    {
        replaced.append({plan, names});
        if (replacing)
            replacing(plan, names);
        return nullptr;
    }
};

// Runs the finisher against real files: `sent` copies folders into place and builds the task that
// would have sent them, `end` takes the task through its check and its finish. The rclone in use
// comes from the base class, and the suite is instantiated for both programs at the end of its
// tests.
class FinishRun : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        FerrowTest::BothRclones::SetUp();
        RcloneSettings settings;
        settings.executable = program();
        settings.configPath = config.configPath();
        // The features follow from the version of the program in use, so expectations that depend
        // on them can be chosen from the settings instead of from a version number.
        settings.features = RcloneFeatures::of(version());
        host.rclone = RcloneService(settings);
        // Report names carry the time of day. With the zone fixed, 14:05 on the test's clock
        // becomes "1405" on a computer in any time zone.
        finisher.zone = QTimeZone::utc();
        // The landing's part, as its own steps do it: a clean folder gets its own name back.
        finisher.giveNamesBack = [this](UploadTask& task) -> QCoro::Task<void> {
            // This is a copy of the task's list, changed in the loop and put back at the end. A
            // task without landings gives an empty list and nothing is renamed.
            QList<Landing> landings = task.landings().value_or(QList<Landing>{});
            for (Landing& landing : landings) {
                // A landing with no rename outstanding is passed over, so folders sent under their
                // real names are left alone.
                if (!landing.renamePending())
                    continue;
                // Only a folder named in `cleanChecks` may lose its temporary name. Any other
                // keeps it, and the task records which one and why; the loop still goes on to the
                // remaining folders.
                if (!task.cleanChecks.contains(landing.name)) {
                    task.setNameKept(NameKept{landing.name, NameKept::Why::check});
                    continue;
                }
                // The place has to be worked out while the landing still holds the temporary
                // folder name, because that is what is renamed. The landing takes the real name
                // only once the rename has come back.
                const RemoteLocation place = landing.place(task.spec().destination);
                co_await RemoteCommands::rename(*host.rclone, place, landing.name);
                landing.folder = landing.name;
            }
            // Without this the task would go on pointing at temporary names that no longer exist
            // on the remote, and the report would have no right folder to go into.
            task.setLandings(landings);
        };
    }
    QString source() const { return config.dataFolder() + u"/Renders"_s; }
    QString dest() const { return config.dataFolder() + u"/Backup"_s; }
    RemoteLocation destination() const { return RemoteLocation(u"local"_s, dest()); }

    // A task whose one pass sent `folders` (under their temporary names when `byTitle`) and `loose`
    // files, as the passes leave it.
    UploadTask* sent(const QStringList& folders, bool byTitle, UploadOptions options = UploadOptions(),
                     bool asksWhenKept = false)
    {
        QList<LocalItem> items;
        QList<Landing> landings;
        PassResult pass;
        for (const QString& folder : folders) {
            items.append(LocalItem(source() + u'/' + folder, true));
            // With `byTitle`, "Shoot" lands as "Shoot STILL UPLOADING" and its landing is marked
            // as waiting for a rename. Otherwise the remote folder has its real name from the
            // start.
            const QString remoteName = byTitle ? folder + u" STILL UPLOADING"_s : folder;
            landings.append(Landing{source() + u'/' + folder, folder, remoteName,
                                    byTitle ? Landing::Way::title : Landing::Way::note, byTitle});
            // The copy is made by the same rclone the finisher will use and takes no upload flags
            // from the settings, so every file reaches the remote even where a test later filters
            // the check.
            const FerrowTest::RcloneAnswer copied = FerrowTest::runRealRclone(
                config, {u"copy"_s, source() + u'/' + folder, u"local:"_s + dest() + u'/' + remoteName},
                program());
            EXPECT_EQ(copied.status, 0) << copied.errors.toStdString();
            // Counts only the files directly in the folder. A file in a subfolder is copied too
            // but adds nothing to the pass's figures.
            const qint64 files = QDir(source() + u'/' + folder).entryList(QDir::Files).size();
            pass.transferred += files;
        }
        pass.expected = pass.transferred;
        // Three bytes a file matches the small contents most tests write: two files give the "6 B"
        // of the finished notice. It is a figure for the summary and is not measured from the
        // disk.
        pass.bytes = 3 * pass.transferred;
        auto* task = new UploadTask(
            UploadSpec(u"Renders"_s, items, destination(), options, asksWhenKept, asksWhenKept),
            State::uploading(1), clock.wall(), QUuid::createUuid(), clock.wall().now());
        // The clock does not move by itself, so a finish right after this took 65 seconds, shown
        // as 0:01:05.
        task->setStartedAt(clock.wall().now().addSecs(-65));
        task->setLandings(landings);
        task->setSummary(UploadSummary{{pass}});
        center.adopt({task});
        return task;
    }
    void keptFilesAsked(const RemoteLocation& to, const QString& onDisk);
    // The order matters: the check decides which folders are clean, and the finish relies on that
    // when names are given back and the report is written. Each step gets up to a minute because
    // real programs run in it.
    void end(UploadTask& task)
    {
        runTask(finisher.verify(task), std::chrono::seconds(60));
        runTask(finisher.finish(task), std::chrono::seconds(60));
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir reports;
    ManualClock clock{QDateTime(QDate(2025, 3, 1), QTime(14, 5), QTimeZone::utc())};
    JournalCapture journal;
    Host host;
    UploadTaskCenter center{clock.wall()};
    // The finisher is built from the center, the host and the clock, so it has to be declared
    // after them: members are constructed in the order of declaration and destroyed in reverse.
    UploadFinish finisher{center, host, clock, clock.wall(), reports.path()};
};

// Follows from the fixtures' clock, 14:05 UTC on 1 March 2025. Both fixtures start at that time,
// so a changed start time in either has to be matched here.
const QString reportName = u"!UPLOAD FINISHED REPORT 2025-03-01 1405.txt"_s;

} // namespace

// The plain good case from end to end. Two folders' worth of state must agree afterwards: what the
// task says about itself, and what lies on the disk under the real name.
TEST_P(FinishRun, ACleanUploadIsProvedNamedAgainReportedInsideItsFolderAndTold)
{
    write(source() + u"/Shoot/a.mov"_s, "aaa");
    write(source() + u"/Shoot/b.mov"_s, "bbb");
    UploadTask* task = sent({u"Shoot"_s}, true);
    end(*task);

    EXPECT_EQ(task->state(), State::finished());
    ASSERT_TRUE(task->checksum());
    EXPECT_EQ(task->checksum()->matched, 2);
    EXPECT_TRUE(task->checksum()->provesEveryFile());
    EXPECT_TRUE(task->isVerified());
    // The progress and the list of checked files belong to the running check. The list is still
    // there after `verify` alone, as the test with many files relies on, and is gone once `finish`
    // is through.
    EXPECT_FALSE(task->checkProgress());
    EXPECT_FALSE(task->checkedFiles);
    EXPECT_FALSE(task->nameKept());
    EXPECT_TRUE(QFileInfo(dest() + u"/Shoot/a.mov"_s).isFile());
    EXPECT_FALSE(QFileInfo::exists(dest() + u"/Shoot STILL UPLOADING"_s));

    // The report sits on this computer and inside the renamed folder, alike.
    ASSERT_EQ(task->reportPath(), QDir(reports.path()).filePath(reportName));
    const QByteArray text = readAll(*task->reportPath());
    EXPECT_TRUE(text.contains("Result       Complete, verified by checksum\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Checksum     2 of 2 files match, by MD5\n")) << text.toStdString();
    // Compared byte for byte with the local report, whose text was searched just above, so two
    // unreadable files could not pass for equal.
    EXPECT_EQ(readAll(dest() + u"/Shoot/"_s + reportName), text);
    EXPECT_FALSE(task->reportNote());
    // One place is announced, under the folder's real name; the temporary name must not be what
    // the rest of the application hears about.
    EXPECT_EQ(host.changed, QList<RemoteLocation>{destination().child(u"Shoot"_s)});

    ASSERT_EQ(host.posted.size(), 1);
    EXPECT_EQ(host.posted.first(), (SystemNotice{SystemNotice::Kind::goodNews, u"Upload finished"_s,
                                                 u"Renders: 2 files, 6 B in 0:01:05"_s}));
    const QList<JournalEvent> checked = journal.take(u"upload.checksum"_s);
    ASSERT_EQ(checked.size(), 1);
    // A clean check is journalled as information. The same event comes as a warning when a file
    // differs.
    EXPECT_EQ(checked.first().level, JournalLevel::info);
    EXPECT_EQ(FerrowTest::fieldOf(checked.first(), u"by"_s).text(), u"md5"_s);
}

TEST_P(FinishRun, AnEndedTaskLetsGoOfTheLayoutsOfTheFiguresItShowedAsItRan)
{
    write(source() + u"/Shoot/a.mov"_s, "aaa");
    UploadTask* task = sent({u"Shoot"_s}, true);
    const QFont face = Ferrow::Fonts::face(Ferrow::Fonts::Face::latoRegular, 13);
    // Each number makes a different text, so 200 of them leave at least 200 layouts behind.
    // Repeating one text would not fill the store.
    for (int sent = 0; sent < 200; ++sent)
        Ferrow::BrandText::measure(u"%1 of 200 files"_s.arg(sent), face);
    // Shows that there was something to let go of; without it, the zero after the end would prove
    // nothing.
    ASSERT_GE(Ferrow::BrandText::keptLayouts(), 200);
    end(*task);
    EXPECT_EQ(task->state(), State::finished());
    EXPECT_EQ(Ferrow::BrandText::keptLayouts(), 0);
    // Work handed to the global pool is waited for, so none of it is still running when the next
    // test starts.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_P(FinishRun, TheCheckOfManyFilesTakesNoneOfTheirRecordsApartOnTheMainThread)
{
    // The count needs hold of the allocator. Under a sanitizer it cannot be taken, so the test is
    // skipped and not reported as passed.
    if (!FerrowTest::MainThreadFrees::counted())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    constexpr int files = 5000;
    for (int i = 0; i < files; ++i)
        write(source() + u"/Shoot/frame %1.dat"_s.arg(i), "x");
    UploadTask* task = sent({u"Shoot"_s}, true);
    long long freed = 0;
    {
        // The count covers `verify` and nothing else: building the task and the finish, which
        // drops the checked files, lie outside the braces.
        const FerrowTest::MainThreadFrees::Count count;
        runTask(finisher.verify(*task), std::chrono::seconds(60));
        freed = count.blocks();
    }
    ASSERT_TRUE(task->checksum());
    EXPECT_EQ(task->checksum()->matched, files);
    // The records must still be held here. Had they been dropped during the check, the count would
    // have included that.
    ASSERT_TRUE(task->checkedFiles);
    EXPECT_EQ(task->checkedFiles->size(), files);
    // The check's own lines and turns; the planned files and the answers are several blocks a file.
    EXPECT_LT(freed, files / 2);
    QThreadPool::globalInstance()->waitForDone();
}

// Ends the same task twice, as happens when the first end was not saved. Both the local folder and
// the remote one must hold a single report afterwards.
TEST_P(FinishRun, AFinishACrashCutOffReportsOnceUnderTheNameItChose)
{
    write(source() + u"/Shoot/a.mov"_s, "aaa");
    UploadTask* task = sent({u"Shoot"_s}, true);
    end(*task);
    ASSERT_EQ(task->reportPath(), QDir(reports.path()).filePath(reportName));

    // The end state was never saved: the launch after the crash resumes the task, minutes later.
    task->setState(State::verifying());
    task->setCrashResumes(1);
    // By now it is 14:08, so a name made afresh would end in 1408. The second finish must keep the
    // path the task already has, with 1405 in it.
    clock.advance(std::chrono::minutes(3));
    end(*task);

    EXPECT_EQ(task->state(), State::finished());
    EXPECT_EQ(task->reportPath(), QDir(reports.path()).filePath(reportName));
    EXPECT_EQ(QDir(reports.path()).entryList(QDir::Files), QStringList{reportName});
    EXPECT_EQ(QDir(dest() + u"/Shoot"_s).entryList({u"!UPLOAD*"_s}, QDir::Files), QStringList{reportName});
    // The crash count was set only before the second finish, so this line can only come from the
    // second report. It shows that the file was written again and not merely left in place.
    EXPECT_TRUE(readAll(dest() + u"/Shoot/"_s + reportName).contains("Picked up"))
        << "the new report replaced it";
}

TEST_P(FinishRun, RunAgainTakesAwayOnlyTheReportItsFailedRunWroteWhereThatRunPutIt)
{
    write(source() + u"/Shoot/a.mov"_s, "aaa");
    // Two failed runs of the same folder, neither of which got a pass through: each put its report
    // beside the folder. The user kept a copy of the first inside the folder, and wrote a file of
    // their own over the second.
    struct Earlier {
        QString name;
        QByteArray wrote;
        QByteArray there;
    };
    // The first run's report lies on the remote just as it was written. At the second run's name
    // there is other text, so its name matches but its content does not.
    const Earlier earlier[] = {
        {u"!UPLOAD FINISHED REPORT 2025-03-01 1300.txt"_s, "UPLOAD FINISHED REPORT\n\nResult       Failed\n",
         "UPLOAD FINISHED REPORT\n\nResult       Failed\n"},
        {u"!UPLOAD FINISHED REPORT 2025-03-01 1310.txt"_s,
         "UPLOAD FINISHED REPORT\n\nResult       Failed again\n", "My own notes on the failed upload.\n"},
    };
    for (const Earlier& run : earlier) {
        PassResult pass;
        pass.failed = true;
        auto* failed = new UploadTask(UploadSpec(u"Renders"_s, {LocalItem(source() + u"/Shoot"_s, true)},
                                                 destination(), UploadOptions()),
                                      State::failed(u"The remote said no."_s), clock.wall(),
                                      QUuid::createUuid(), clock.wall().now().addSecs(-3600));
        failed->setSummary(UploadSummary{{pass}});
        // An empty list says that no folder landed, which is why these reports lie in the
        // destination itself and not inside "Shoot".
        failed->setLandings(QList<Landing>{});
        failed->setReportPath(QDir(reports.path()).filePath(run.name));
        write(*failed->reportPath(), run.wrote);
        write(dest() + u'/' + run.name, run.there);
        center.adopt({failed});
    }
    UploadTask* task = sent({u"Shoot"_s}, false);
    // Same name and same text as the first failed run's report, but in a place that run did not
    // write to.
    write(dest() + u"/Shoot/"_s + earlier[0].name, earlier[0].wrote);
    end(*task);
    ASSERT_EQ(task->state(), State::finished());
    // The copied report inside the folder has no source on this computer, and the check does not
    // count such an extra file as a problem.
    ASSERT_FALSE(task->hasProblems());
    ASSERT_EQ(task->reportPath(), QDir(reports.path()).filePath(reportName));

    // Name, place and content all have to match before a report is taken away. The first copy
    // meets all three and goes; the one inside the folder is in the wrong place, and the second
    // run's has the wrong content, so both stay.
    EXPECT_FALSE(QFileInfo::exists(dest() + u'/' + earlier[0].name)) << "the failed run's own report stayed";
    EXPECT_EQ(readAll(dest() + u"/Shoot/"_s + earlier[0].name), earlier[0].wrote)
        << "the user's kept copy in another place went";
    EXPECT_EQ(readAll(dest() + u'/' + earlier[1].name), earlier[1].there)
        << "the user's own file of the report's name went";
    EXPECT_TRUE(QFileInfo(dest() + u"/Shoot/"_s + reportName).isFile());
}

TEST_P(FinishRun, AFileAlteredOnTheRemoteKeepsTheTemporaryNameAndIsAlwaysTold)
{
    write(source() + u"/Shoot/a.mov"_s, "aaa");
    write(source() + u"/Shoot/b.mov"_s, "bbb");
    write(source() + u"/Grade/c.mov"_s, "ccc");
    UploadTask* task = sent({u"Shoot"_s, u"Grade"_s}, true);
    // Same length as the original "bbb", so the sizes agree and only the checksum can tell the two
    // apart. It is altered before the check and after the copy, as damage on the remote would be.
    write(dest() + u"/Shoot STILL UPLOADING/b.mov"_s, "BBB");
    // Good news is switched off to show that the setting silences only a clean end; the notice
    // below is still posted.
    host.goodNews = false;
    end(*task);

    EXPECT_EQ(task->state(), State::finished());
    EXPECT_EQ(task->checksum()->differ, 1);
    EXPECT_TRUE(task->hasProblems());
    // Clean checks are kept for each folder on its own: "Grade" gets its name back although
    // "Shoot" in the same task does not.
    EXPECT_EQ(task->cleanChecks, QSet<QString>{u"Grade"_s});
    EXPECT_EQ(task->nameKept(), (NameKept{u"Shoot"_s, NameKept::Why::check}));
    EXPECT_TRUE(QFileInfo(dest() + u"/Grade/c.mov"_s).isFile());
    // The report goes into the folder under whatever name it has at the end, so for "Shoot" it is
    // found under the temporary one.
    const QByteArray text = readAll(dest() + u"/Shoot STILL UPLOADING/"_s + reportName);
    EXPECT_TRUE(text.contains("Result       Finished with problems\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("  DIFFERS  Shoot/b.mov\n")) << text.toStdString();
    EXPECT_EQ(readAll(dest() + u"/Grade/"_s + reportName), text);

    ASSERT_EQ(host.posted.size(), 1);
    EXPECT_EQ(host.posted.first().title, u"Upload finished with problems"_s);
    EXPECT_EQ(host.posted.first().kind, SystemNotice::Kind::problem);
    const QList<JournalEvent> checked = journal.take(u"upload.checksum"_s);
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked.first().level, JournalLevel::warning);
}

// Five files are on the remote, and each set of flags holds exactly one of them back from the
// check, which leaves four matched and one unchecked. That is no problem in itself, but the task
// may not call itself verified.
TEST_P(FinishRun, AFileTheUsersOwnFilterKeptFromTheCheckLeavesTheTaskUnprovedAndIsNamed)
{
    write(source() + u"/Shoot/a.mov"_s, "aaa");
    write(source() + u"/Shoot/big.mov"_s, QByteArray(40, 'b'));
    write(source() + u"/Shoot/take.raw"_s, "raw");
    write(source() + u"/Shoot/deep/c.mov"_s, "ccc");
    write(source() + u"/Shoot/old.mov"_s, "old");
    // Well over a year old, so that `--max-age 1y` leaves out this file and no other.
    setTime(source() + u"/Shoot/old.mov"_s, QDateTime(QDate(2001, 5, 1), QTime(12, 0)).toSecsSinceEpoch());
    // In order, the flags hold back big.mov (40 bytes against a limit of 20), take.raw, old.mov
    // and deep/c.mov. `--bwlimit` filters nothing and is not named. `--exclude none` matches no
    // file here but is a filter, so it is named beside `--max-depth`.
    const struct {
        QStringList flags;
        QString keptBy;
    } rows[] = {
        {{u"--max-size"_s, u"20B"_s}, u"flag --max-size"_s},
        {{u"--exclude=*.raw"_s}, u"flag --exclude"_s},
        {{u"--max-age"_s, u"1y"_s, u"--bwlimit"_s, u"8M"_s}, u"flag --max-age"_s},
        {{u"--max-depth"_s, u"1"_s, u"--exclude"_s, u"none"_s}, u"flags --max-depth, --exclude"_s},
    };
    // Each row starts from these settings, so the flags of one row do not add up with those of the
    // next.
    const RcloneSettings plain = host.rclone->settings();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags.join(u' ').toStdString());
        RcloneSettings filtered = plain;
        filtered.uploadFlags = row.flags;
        host.rclone = RcloneService(filtered);
        UploadTask* task = sent({u"Shoot"_s}, false);
        end(*task);

        EXPECT_EQ(task->state(), State::finished());
        ASSERT_TRUE(task->checksum());
        EXPECT_EQ(task->checksum()->matched, 4);
        EXPECT_EQ(task->checksum()->keptBack, 1);
        EXPECT_FALSE(task->isVerified());
        ASSERT_TRUE(task->reportPath());
        const QByteArray text = readAll(*task->reportPath());
        // The line ends right after "Complete": the words "verified by checksum" must be absent
        // when a file went unchecked.
        EXPECT_TRUE(text.contains("Result       Complete\n")) << text.toStdString();
        EXPECT_TRUE(
            text.contains(u"Checksum     4 of 4 files match, by MD5; 1 file not checked (kept back by "
                          u"your own rclone "_s.toUtf8() +
                          row.keptBy.toUtf8() + ")\n"))
            << text.toStdString();
    }
}

TEST_P(FinishRun, ASkipDuringTheCheckCountsEveryFolderAsCleanForItsName)
{
    // Big enough that the first check is still hashing when the skip comes.
    write(source() + u"/Shoot/big.mov"_s, QByteArray(64 * 1024 * 1024, 'x'));
    write(source() + u"/Grade/c.mov"_s, "ccc");
    UploadTask* task = sent({u"Shoot"_s, u"Grade"_s}, true);
    // The check runs inside the event loop, so a timer can reach into it. It looks every 5 ms
    // until the task offers something to skip, because the moment when the check begins to wait is
    // not known beforehand.
    QTimer skipper;
    QObject::connect(&skipper, &QTimer::timeout, [task] {
        if (task->skipWait) {
            // The flag is set before the call, so whatever the call wakes already finds the
            // request there.
            task->skipRequested = true;
            task->skipWait();
        }
    });
    skipper.start(5);
    end(*task);

    ASSERT_TRUE(task->checksum());
    EXPECT_TRUE(task->checksum()->skipped);
    EXPECT_FALSE(task->isVerified());
    // A skip is the user's decision and not a finding against a folder, so both folders count as
    // clean, the one never reached included, and both are renamed.
    EXPECT_EQ(task->cleanChecks, (QSet<QString>{u"Shoot"_s, u"Grade"_s}));
    EXPECT_FALSE(task->nameKept());
    EXPECT_TRUE(QFileInfo(dest() + u"/Shoot/big.mov"_s).isFile());
    EXPECT_TRUE(QFileInfo(dest() + u"/Grade/c.mov"_s).isFile());
    // The request is used up by the check it ended and does not linger to skip a later wait.
    EXPECT_FALSE(task->skipRequested);
    EXPECT_EQ(task->state(), State::finished());
}

// `to` is the destination folder as rclone reaches it, `onDisk` where its files are on this computer.
void FinishRun::keptFilesAsked(const RemoteLocation& to, const QString& onDisk)
{
    // Five files cover the cases: old.mov predates the task, same.mov is equal on both sides,
    // cut.mov is the pass's own half file, and saved.mov and waited.mov were put there by someone
    // else while the task ran.
    write(source() + u"/Shoot/old.mov"_s, "the user's own");
    write(source() + u"/Shoot/cut.mov"_s, "all of it, every byte");
    write(source() + u"/Shoot/saved.mov"_s, "the whole new take");
    write(source() + u"/Shoot/same.mov"_s, "same");
    write(source() + u"/Shoot/waited.mov"_s, "the take whose line was lost");
    // What was there before the task began, and differs (larger than this computer's).
    write(onDisk + u"/Shoot/old.mov"_s, "an older, longer take");
    // The test's clock stands in March 2025, while the task's start below is taken from the
    // computer's clock, so three days before the former is well before the task began.
    setTime(onDisk + u"/Shoot/old.mov"_s, clock.wall().now().addDays(-3).toSecsSinceEpoch());
    write(onDisk + u"/Shoot/same.mov"_s, "same");
    // The same file on both sides, to the second.
    setTime(source() + u"/Shoot/same.mov"_s, clock.wall().now().addDays(-1).toSecsSinceEpoch());
    setTime(onDisk + u"/Shoot/same.mov"_s, clock.wall().now().addDays(-1).toSecsSinceEpoch());
    // What the task's own cut-off pass left, under the real name, after the task began.
    write(onDisk + u"/Shoot/cut.mov"_s, "all of it");
    // A file someone saved there after the task began (or a camera's clock ahead): smaller, and the
    // user's all the same.
    write(onDisk + u"/Shoot/saved.mov"_s, "short");
    // A file someone saved under a name the pass began, after its connection went: the user's.
    write(onDisk + u"/Shoot/waited.mov"_s, "mine");
    UploadOptions now;
    now.waitUntilQuiet = false;
    now.lastCheck = false;

    QList<LocalItem> items{LocalItem(source() + u"/Shoot"_s, true)};
    auto* task = new UploadTask(UploadSpec(u"Shoot"_s, items, to, now, false, true), State::uploading(1),
                                clock.wall());
    // The task began a minute ago by this computer's clock; its pass began cut.mov and never landed it.
    task->setStartedAt(QDateTime::currentDateTimeUtc().addSecs(-60));
    const QList<Landing> landings{
        Landing{source() + u"/Shoot"_s, u"Shoot"_s, u"Shoot"_s, Landing::Way::note, false}};
    task->setLandings(landings);
    // The half-begun files are filed under the key of their pass's plan, so this plan is made from
    // the same items, destination and landings as the task.
    const JobPlan pass = JobPlanner::uploads(items, to, false, landings, false).first();
    const QDateTime ended = QDateTime::currentDateTimeUtc();
    // Each entry holds the span in which the pass could have written the file. For cut.mov it runs
    // until now, and the file falls inside it. For waited.mov it closes 30 seconds ago, before the
    // file was written, so that file is not the pass's.
    task->halfBegun.insert(Ferrow::UploadPass::planKey(pass),
                           {{u"cut.mov"_s, {*task->startedAt(), ended, {}}},
                            {u"waited.mov"_s, {*task->startedAt(), ended.addSecs(-30), {}}}});
    center.adopt({task});
    // Copies each name over the one on the remote straight away, with the rclone in use, so that
    // the content of cut.mov can be read after the question is asked.
    host.replacing = [this, to](const JobPlan&, const QStringList& names) {
        for (const QString& name : names)
            FerrowTest::runRealRclone(
                config,
                {u"copyto"_s, source() + u"/Shoot/"_s + name, to.child(u"Shoot/"_s + name).argument()},
                program());
    };
    runTask(finisher.askAboutKept(*task), std::chrono::seconds(60));

    // With partial files, rclone writes under another name until a file is whole, so a short
    // cut.mov under the real name is not taken for its leftovers and goes into the question.
    // Without them it can be the task's own and is sent again.
    const bool ownHalfFiles = !host.rclone->settings().features.partialFiles;
    ASSERT_EQ(host.questions.size(), 1);
    const ClashDesk::Question& question = host.questions.first();
    EXPECT_EQ(question.parent, task->id());
    ASSERT_TRUE(question.spec);
    // The task's spec was made with its last flag on; the one handed over with the question has
    // `asksWhenKept` off, so it does not itself call for the same question again.
    EXPECT_FALSE(question.spec->asksWhenKept);
    EXPECT_FALSE(question.job);
    EXPECT_TRUE(question.smaller) << "saved.mov is smaller than its source: keeping is not the default";
    // The order of the names is not part of the promise, so they are sorted before they are
    // compared.
    QStringList names = question.names;
    names.sort();
    if (ownHalfFiles) {
        EXPECT_EQ(names, (QStringList{u"Shoot/old.mov"_s, u"Shoot/saved.mov"_s, u"Shoot/waited.mov"_s}));
        ASSERT_EQ(host.replaced.size(), 1);
        EXPECT_EQ(host.replaced.first().second, QStringList{u"cut.mov"_s});
        EXPECT_EQ(readAll(onDisk + u"/Shoot/cut.mov"_s), "all of it, every byte");
        EXPECT_EQ(journal.named(u"transfer.clash_half_written"_s).size(), 1);
    } else {
        EXPECT_EQ(names, (QStringList{u"Shoot/cut.mov"_s, u"Shoot/old.mov"_s, u"Shoot/saved.mov"_s,
                                      u"Shoot/waited.mov"_s}));
        EXPECT_TRUE(host.replaced.isEmpty());
    }
    EXPECT_EQ(readAll(onDisk + u"/Shoot/saved.mov"_s), "short")
        << "the user's file is never replaced unasked";
    EXPECT_EQ(readAll(onDisk + u"/Shoot/waited.mov"_s), "mine")
        << "a file written after the pass lost its connection is the user's";
    const QList<JournalEvent> found = journal.named(u"upload.clash_found"_s);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(found.first(), u"policy"_s).text(), u"ask"_s);

    // Without a smaller file the question leans to keeping.
    for (const QString& name : {u"cut.mov"_s, u"saved.mov"_s, u"waited.mov"_s}) {
        // Content and time are made equal on both sides, which takes these three out of the
        // question. Only old.mov is left, and it is larger than its source, so `smaller` turns
        // false.
        write(onDisk + u"/Shoot/"_s + name, readAll(source() + u"/Shoot/"_s + name));
        setTime(source() + u"/Shoot/"_s + name, clock.wall().now().addDays(-1).toSecsSinceEpoch());
        setTime(onDisk + u"/Shoot/"_s + name, clock.wall().now().addDays(-1).toSecsSinceEpoch());
    }
    host.questions.clear();
    runTask(finisher.askAboutKept(*task), std::chrono::seconds(60));
    ASSERT_EQ(host.questions.size(), 1);
    EXPECT_EQ(host.questions.first().names, QStringList{u"Shoot/old.mov"_s});
    EXPECT_FALSE(host.questions.first().smaller);

    // A standing answer or a replacing task asks nothing.
    for (const auto& [why, policy] :
         {std::pair{"replace", ClashPolicy::replace}, {"keep", ClashPolicy::keep}}) {
        // The files still differ in both rounds, as the round before showed, so an empty list
        // comes from the policy and not from a lack of clashes.
        SCOPED_TRACE(why);
        host.questions.clear();
        host.policy = policy;
        runTask(finisher.askAboutKept(*task), std::chrono::seconds(60));
        EXPECT_TRUE(host.questions.isEmpty());
    }
    // The policy goes back to asking first, so that only `replacesAll` can be what silences the
    // last round.
    host.policy = ClashPolicy::ask;
    task->replacesAll = true;
    runTask(finisher.askAboutKept(*task), std::chrono::seconds(60));
    EXPECT_TRUE(host.questions.isEmpty());
}

TEST_P(FinishRun, KeptFilesThatDifferMakeOneQuestionAndAHalfFileOfTheTasksOwnIsSentAgain)
{
    keptFilesAsked(destination(), dest());
}

TEST_P(FinishRun, OverSftpTooAHalfFileOfTheTasksOwnIsToldByItsSecond)
{
    const QString served = config.dataFolder() + u"/served"_s;
    QDir().mkpath(served + u"/Backup"_s);
    // The server has to stay up for the whole scenario, so it lives in this test and goes only
    // after the call below returns. The remote sees "Backup" relative to the served folder; the
    // test reaches the same files directly on the disk.
    FerrowTest::ServedSftp sftp(config, served, program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    keptFilesAsked(RemoteLocation(sftp.remote(), u"Backup"_s), served + u"/Backup"_s);
}

TEST_P(FinishRun, AfterACrashOnlyAFileChangedWhileTheCutOffRunRanAndSmallerThanItsSourceGoesUnasked)
{
    // The cut-off run lasted from 600 to 300 seconds ago. A time 120 seconds after its start lies
    // inside that span.
    const QDateTime began = QDateTime::currentDateTimeUtc().addSecs(-600);
    const QDateTime restored = began.addSecs(300);
    const qint64 during = began.addSecs(120).toSecsSinceEpoch();
    struct Row {
        const char* name;
        QByteArray there;
        qint64 changed;
        bool own;
    };
    // Two conditions make a file the task's own: changed inside the span, and smaller than the 22
    // bytes of its source. torn.mov meets both. edited.mov is inside but has 26 bytes; later.mov
    // and before.mov are short but lie 60 seconds outside on either side.
    const Row rows[] = {
        {"torn.mov", "half", during, true},
        {"edited.mov", "edited by hand, and longer", during, false},
        {"later.mov", "short", restored.addSecs(60).toSecsSinceEpoch(), false},
        {"before.mov", "short", began.addSecs(-60).toSecsSinceEpoch(), false},
    };
    for (const Row& row : rows) {
        write(source() + u"/Shoot/"_s + QLatin1StringView(row.name), "every byte of the clip");
        write(dest() + u"/Shoot/"_s + QLatin1StringView(row.name), row.there);
        setTime(dest() + u"/Shoot/"_s + QLatin1StringView(row.name), row.changed);
    }
    UploadOptions now;
    now.waitUntilQuiet = false;
    now.lastCheck = false;
    QList<LocalItem> items{LocalItem(source() + u"/Shoot"_s, true)};
    auto* task = new UploadTask(UploadSpec(u"Shoot"_s, items, destination(), now, false, true),
                                State::uploading(1), clock.wall());
    task->setStartedAt(began);
    task->setLandings(
        QList<Landing>{Landing{source() + u"/Shoot"_s, u"Shoot"_s, u"Shoot"_s, Landing::Way::note, false}});
    // Brought back after a crash; this run's passes began nothing of their own.
    task->cutOffUntil = restored;
    center.adopt({task});
    runTask(finisher.askAboutKept(*task), std::chrono::seconds(60));

    // torn.mov is sent again only by an rclone without partial files; with them it joins the other
    // three in the question.
    const bool ownHalfFiles = !host.rclone->settings().features.partialFiles;
    QStringList asked;
    QStringList replaced;
    for (const Row& row : rows)
        (row.own && ownHalfFiles ? replaced : asked).append(u"Shoot/"_s + QLatin1StringView(row.name));
    ASSERT_EQ(host.questions.size(), 1);
    QStringList names = host.questions.first().names;
    names.sort();
    asked.sort();
    EXPECT_EQ(names, asked);
    EXPECT_TRUE(host.questions.first().smaller);
    // The names are gathered across all calls, so the result does not depend on how many calls
    // they were spread over. At most one file is expected, so the order needs no sorting.
    QStringList sent;
    for (const auto& [plan, files] : host.replaced)
        for (const QString& name : files)
            sent.append(u"Shoot/"_s + name);
    EXPECT_EQ(sent, replaced);
}

FERROW_ON_BOTH_RCLONES(FinishRun);

namespace {

// The report's retries and the notices need no rclone run: the copy to the remote is played by the
// test.
class ReportRetry : public ::testing::Test {
protected:
    // Puts a scripted copy in place of the real one. The service still has to be present, but the
    // copies of the report all arrive at the function set here.
    ReportRetry()
    {
        RcloneSettings settings;
        settings.executable = u"/usr/bin/rclone"_s;
        host.rclone = RcloneService(settings);
        finisher.zone = QTimeZone::utc();
        finisher.putReport = [this](RcloneService, QString local,
                                    RemoteLocation target) -> QCoro::Task<void> {
            // Recorded before the outcome is decided, so `puts` counts tries and not successes.
            puts.append({local, target});
            if (!failures.isEmpty()) {
                // Each call uses up one entry from the front. An empty entry lets that call
                // succeed, and so does an empty list.
                const QString why = failures.takeFirst();
                if (!why.isEmpty())
                    throw RcloneError::failed(1, why);
            }
            co_return;
        };
    }
    // Gives a task that is ready to be finished, not one that has ended: its state is still
    // verifying. Its 3723 seconds show as 1:02:03 and its 1500 bytes as 1.5 KB in the notices.
    UploadTask* finished(QList<LocalItem> items)
    {
        auto* task = new UploadTask(
            UploadSpec(u"Shoot"_s, items, RemoteLocation(u"gdrive"_s, u"Backup"_s), UploadOptions()),
            State::verifying(), clock.wall());
        task->setStartedAt(clock.wall().now().addSecs(-3723));
        PassResult pass;
        pass.transferred = 1;
        pass.bytes = 1500;
        pass.expected = 1;
        task->setSummary(UploadSummary{{pass}});
        center.adopt({task});
        return task;
    }

    QTemporaryDir reports;
    ManualClock clock{QDateTime(QDate(2025, 3, 1), QTime(14, 5), QTimeZone::utc())};
    JournalCapture journal;
    Host host;
    UploadTaskCenter center{clock.wall()};
    UploadFinish finisher{center, host, clock, clock.wall(), reports.path()};
    QList<QPair<QString, RemoteLocation>> puts;
    QStringList failures;
};

const QString rateLimited = u"googleapi: Error 403: User Rate Limit Exceeded, rateLimitExceeded"_s;

} // namespace

TEST_F(ReportRetry, ARateLimitedCopyIsTriedAgainAfter120SecondsAndTheNoteCleared)
{
    UploadTask* task = finished({LocalItem(u"/home/me/a.mov"_s, false)});
    // Two failures mean that the try inside `finish` and the first repeat both fail, and the third
    // succeeds. The task itself counts as finished all along; only its note tells of the missing
    // copy.
    failures = {rateLimited, rateLimited};
    runTask(finisher.finish(*task));

    EXPECT_EQ(task->state(), State::finished());
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().second, RemoteLocation(u"gdrive"_s, u"Backup/"_s + reportName));
    ASSERT_TRUE(task->reportNote());
    EXPECT_EQ(*task->reportNote(),
              u"The report is on this computer but could not be uploaded to Backup: "_s + rateLimited);

    // The wait is pinned from both sides: nothing after 119 seconds, the second try at exactly
    // 120.
    clock.advance(std::chrono::seconds(119));
    EXPECT_EQ(puts.size(), 1);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(puts.size(), 2);
    EXPECT_TRUE(task->reportNote());
    // Enough time for the next repeat; how long that wait is exactly is left open. Its success is
    // what clears the note.
    clock.advance(std::chrono::seconds(600));
    ASSERT_EQ(puts.size(), 3);
    EXPECT_FALSE(task->reportNote());
    const QList<JournalEvent> events = journal.take(u"upload.report"_s);
    // The first event is the upload inside `finish`; the repeats are numbered from 1, so the
    // failed one is try 1 and the successful one try 2.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(FerrowTest::fieldOf(events.at(0), u"step"_s).text(), u"upload"_s);
    EXPECT_EQ(FerrowTest::fieldOf(events.at(1), u"try"_s).toInt(), 1);
    EXPECT_FALSE(FerrowTest::fieldOf(events.at(1), u"ok"_s).toBool());
    EXPECT_EQ(FerrowTest::fieldOf(events.at(2), u"try"_s).toInt(), 2);
    EXPECT_TRUE(FerrowTest::fieldOf(events.at(2), u"ok"_s).toBool());
    // After a success no repeat may be left waiting on the clock.
    clock.advance(std::chrono::seconds(3600));
    EXPECT_EQ(puts.size(), 3);
}

TEST_F(ReportRetry, APermissionErrorIsNotTriedAgainInThisRun)
{
    UploadTask* task = finished({LocalItem(u"/home/me/a.mov"_s, false)});
    // The same error number as the rate limit but another reason. Waiting does not help here, so
    // the wording decides and not the 403.
    failures = {u"Error 403: The user does not have sufficient permissions for this file."_s};
    runTask(finisher.finish(*task));
    clock.advance(std::chrono::seconds(3600));
    EXPECT_EQ(puts.size(), 1);
    ASSERT_TRUE(task->reportNote());
    EXPECT_TRUE(task->reportNote()->startsWith(
        u"The report is on this computer but could not be uploaded to Backup: "_s));
    EXPECT_TRUE(QFileInfo(*task->reportPath()).isFile());
}

TEST_F(ReportRetry, ASecondReportOfTheMinuteTakesTheNextNameHereAndOnTheRemote)
{
    UploadTask* first = finished({LocalItem(u"/home/me/a.mov"_s, false)});
    UploadTask* second = finished({LocalItem(u"/home/me/b.mov"_s, false)});
    runTask(finisher.finish(*first));
    // The clock has not moved, so both reports want the name with 1405. The second gets " 2"
    // before the extension, and the remote copy follows the local name, so neither overwrites the
    // other.
    runTask(finisher.finish(*second));
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(QFileInfo(*second->reportPath()).fileName(),
              u"!UPLOAD FINISHED REPORT 2025-03-01 1405 2.txt"_s);
    EXPECT_EQ(puts.at(1).second.name(), u"!UPLOAD FINISHED REPORT 2025-03-01 1405 2.txt"_s);
}

TEST_F(ReportRetry, TheEndStateAndItsNoticeFollowTheLastPass)
{
    // `last` changes the final pass of an otherwise clean task, and the rest of the row is what
    // must come of it. An empty notice means that nothing may be posted.
    struct Row {
        const char* name;
        std::function<void(PassResult&)> last;
        bool goodNews;
        State state;
        std::optional<SystemNotice> notice;
    };
    // A failed or incomplete pass fails the task, with its problem line as the reason, or "It did
    // not finish." when an incomplete pass has none. Problem lines alone leave the task finished
    // but still bring a problem notice, whether or not good news is wanted.
    const Row rows[] = {
        {"clean, good news wanted", [](PassResult&) {}, true, State::finished(),
         SystemNotice{SystemNotice::Kind::goodNews, u"Upload finished"_s,
                      u"Shoot: 1 file, 1.5 KB in 1:02:03"_s}},
        {"clean, good news not wanted", [](PassResult&) {}, false, State::finished(), std::nullopt},
        {"failed",
         [](PassResult& p) {
             p.failed = true;
             p.problems = {u"Stopped."_s};
         },
         false, State::failed(u"Stopped."_s),
         SystemNotice{SystemNotice::Kind::problem, u"Upload failed"_s, u"Shoot: Stopped."_s}},
        {"incomplete",
         [](PassResult& p) {
             p.incomplete = true;
             p.problems = {u"disk full"_s};
         },
         false, State::failed(u"Not every file arrived. disk full"_s),
         SystemNotice{SystemNotice::Kind::problem, u"Upload failed"_s,
                      u"Shoot: Not every file arrived. disk full"_s}},
        {"incomplete without a line", [](PassResult& p) { p.incomplete = true; }, true,
         State::failed(u"Not every file arrived. It did not finish."_s),
         SystemNotice{SystemNotice::Kind::problem, u"Upload failed"_s,
                      u"Shoot: Not every file arrived. It did not finish."_s}},
        {"problems but finished", [](PassResult& p) { p.problems = {u"permission denied"_s}; }, false,
         State::finished(),
         SystemNotice{SystemNotice::Kind::problem, u"Upload finished with problems"_s,
                      u"Shoot: 1 file, 1.5 KB in 1:02:03"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Notices of the row before must go, since the first one posted is taken as this row's.
        host.posted.clear();
        host.goodNews = row.goodNews;
        UploadTask* task = finished({LocalItem(u"/home/me/a.mov"_s, false)});
        UploadSummary summary = task->summary();
        // The change is made on a copy of the summary, which reaches the task only with the
        // `setSummary` after it. It needs at least one pass, which `finished` provides.
        row.last(summary.passes.last());
        task->setSummary(summary);
        runTask(finisher.finish(*task));
        EXPECT_EQ(task->state(), row.state);
        EXPECT_EQ(task->finishedAt(), clock.wall().now());
        EXPECT_EQ(host.posted.isEmpty() ? std::nullopt : std::optional(host.posted.first()), row.notice);
        // A failed task still leaves its report.
        EXPECT_TRUE(task->reportPath());
    }
}

TEST_F(ReportRetry, OnlyOurOwnReportFilesAreEverSentAgainAtLaunch)
{
    QTemporaryDir elsewhere;
    // The one path that may be sent: a report's name, a regular file, directly in the reports
    // folder. Each of the others breaks one of these.
    const QString own = QDir(reports.path()).filePath(reportName);
    write(own, "report");
    const QString outside = QDir(elsewhere.path()).filePath(reportName);
    write(outside, "someone's secret");
    const QString linked = QDir(reports.path()).filePath(u"!UPLOAD FINISHED REPORT 2025-03-01 1406.txt"_s);
    // Name and folder are right, but the link leads to a file outside, whose content would be
    // uploaded if links were followed.
    ASSERT_TRUE(QFile::link(outside, linked));
    const QString oddName = QDir(reports.path()).filePath(u"notes.txt"_s);
    write(oddName, "x");
    // Begins with the reports folder's path as text yet leads into the neighbouring temporary
    // folder, so comparing the beginning of the path would not be enough to turn it down.
    const QString climbing =
        reports.path() + u"/../"_s + QFileInfo(elsewhere.path()).fileName() + u'/' + reportName;

    struct Row {
        const char* name;
        QString path;
        bool own;
    };
    const Row rows[] = {
        {"a report in the folder", own, true},
        {"a report elsewhere", outside, false},
        {"a link in the folder", linked, false},
        {"another name in the folder", oddName, false},
        {"a path that climbs out", climbing, false},
        {"nothing there", QDir(reports.path()).filePath(u"!UPLOAD FINISHED REPORT 2025-03-01 1407.txt"_s),
         false},
    };
    QList<UploadTask*> owed;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rule is checked on its own first, then once more through the launch below, where all
        // the paths are handed in together.
        EXPECT_EQ(UploadFinish::isOwnReport(row.path, reports.path()), row.own);
        UploadTask* task = finished({LocalItem(u"/home/me/a.mov"_s, false)});
        task->setState(State::finished());
        task->setReportPath(row.path);
        owed.append(task);
    }
    finisher.retryAtLaunch(owed);
    // The copies owed at launch are due within a minute of the test's clock. One put then shows
    // that the other five tasks were passed over.
    clock.advance(std::chrono::seconds(60));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().first, own);
}

TEST_F(ReportRetry, NoCheckRunsAfterAFailedPassWithoutPassesOrWithoutTheReport)
{
    struct Row {
        const char* name;
        std::function<void(UploadTask&)> change;
    };
    // Each row takes away one thing the check depends on: a last pass that went through, any pass
    // at all, or an rclone to run it with.
    const Row rows[] = {
        {"the last pass failed",
         [](UploadTask& t) {
             UploadSummary s = t.summary();
             s.passes.last().failed = true;
             t.setSummary(s);
         }},
        {"no pass", [](UploadTask& t) { t.setSummary(UploadSummary{}); }},
        {"no rclone", [this](UploadTask&) { host.rclone.reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadTask* task = finished({LocalItem(u"/home/me/a.mov"_s, false)});
        // Set back from verifying, so that an unchanged state shows the check was turned down
        // before it touched the task.
        task->setState(State::uploading(1));
        row.change(*task);
        runTask(finisher.verify(*task));
        EXPECT_EQ(task->state(), State::uploading(1));
        EXPECT_FALSE(task->checksum());
        EXPECT_FALSE(task->checkedFiles);
    }
    // With the report switched off, neither a checksum nor a report is made, on this computer or
    // on the remote, even though `finish` runs to its end.
    UploadOptions off;
    off.report = false;
    auto* quiet = new UploadTask(UploadSpec(u"x"_s, {LocalItem(u"/home/me/a.mov"_s, false)},
                                            RemoteLocation(u"gdrive"_s, u"Backup"_s), off),
                                 State::uploading(1), clock.wall());
    center.adopt({quiet});
    runTask(finisher.verify(*quiet));
    runTask(finisher.finish(*quiet));
    EXPECT_FALSE(quiet->checksum());
    EXPECT_FALSE(quiet->reportPath());
    EXPECT_TRUE(puts.isEmpty());
}
