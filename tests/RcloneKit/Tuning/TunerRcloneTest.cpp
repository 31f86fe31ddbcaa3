// Speed test passes carried out by the real rclone programs on a throw-away configuration: a local
// remote slowed by --bwlimit and SFTP served on 127.0.0.1, with small test files. What each pass
// measures and reports, that it leaves nothing behind whatever stops it, the sweep of earlier passes'
// folders, and that the user's own options never turn a try into something that measures nothing.

#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/Tuner.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"
#include "support/ServedSftp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/time.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = KiB * 1024;

// Small files that still take a measurable while at a few MiB per second.
TuneSizes slowSizes()
{
    // At the few MiB a second used here, six seconds' worth is more than these largest sizes, so
    // the files soon reach 1 MiB and the big file 2 MiB. A try shorter than three seconds is then
    // kept, because nothing bigger can be sent, and the tests stay quick.
    return TuneSizes(256 * KiB, MiB, MiB, 2 * MiB);
}

// A file so small that a local copy is over before rclone's first statistics tick.
TuneSizes tinySizes()
{
    // Least and largest are the same, so a try that was too short has no bigger size to move on
    // to.
    return TuneSizes(16 * KiB, 16 * KiB, 16 * KiB, 16 * KiB);
}

Tuner::Hooks roomy()
{
    // Reports 900 GiB free for any path, so the disk of the machine running the tests never
    // decides whether a pass may start.
    Tuner::Hooks hooks;
    hooks.freeBytes = [](const QString&) { return std::optional<qint64>(qint64(900) << 30); };
    return hooks;
}

void setAge(const QString& path, qint64 seconds)
{
    // Access and modification time are both set. Call this after a folder has been filled, since
    // creating an entry in it would bring its modification time back to now.
    struct timeval times[2]{};
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

// What a pass measured, for the message of a failed expectation.
std::string describe(const TuneOutcome& outcome)
{
    QString text = u"stop "_s + (outcome.stopReason ? QString(wordChars(*outcome.stopReason)) : u"none"_s);
    const auto tries = [&](const QList<StepResult>& list, const QString& name) {
        for (const StepResult& s : list)
            text += u"; %1 %2: %3 B in %4 s, %5 errors%6%7"_s.arg(name)
                        .arg(s.step)
                        .arg(s.bytes)
                        .arg(s.seconds)
                        .arg(s.errors)
                        .arg(s.cut ? u", cut"_s : QString())
                        .arg(s.rateLimited ? u", rate-limited"_s : QString());
    };
    tries(outcome.steps, u"step"_s);
    tries(outcome.singles, u"single"_s);
    text += u"; %1 variants"_s.arg(outcome.streams.size());
    return text.toStdString();
}

bool hasPhase(const QList<TuneProgress>& seen, TunePhase::Kind kind)
{
    // Compares the kind alone and ignores the number some phases carry, such as the step of a
    // files phase.
    return std::any_of(seen.begin(), seen.end(), [&](const TuneProgress& p) { return p.phase.kind == kind; });
}

// Gives each test a "place" folder on the local remote as the target, a scratch path for the
// pass's own files, and a journal to read events from. Tests set up the rclone settings first,
// build a tuner from them, run it through pass(), and then look at the outcome, the reports kept
// in seen and what is left on disk. The reports pile up over several passes, so a test that loops
// clears them itself.
class TunerOnRealRclone : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        // The base class may have skipped or failed the test, and returning from its SetUp does
        // not end this one. Without the check the lines below would go on with a configuration
        // that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Just the path is set here; the folder itself is not made.
        scratch = config.folder() + u"/scratch"_s;
        QDir().mkpath(data(u"place"_s));
    }

    Tuner tuner(TuneBackend backend, TuneSizes sizes, qint64 limit, int topStep, Tuner::Hooks hooks = roomy(),
                std::optional<RemoteLocation> place = std::nullopt) const
    {
        // The service is built from settings at this point, so flags and executable have to be
        // changed before the call. Note the order: the constructor takes the top step before the
        // limit, this helper the other way round.
        return Tuner(RcloneService(settings), place.value_or(RemoteLocation(u"local"_s, data(u"place"_s))),
                     backend, scratch, topStep, limit, TuneRules::GiB, sizes, std::move(hooks));
    }

    // Runs one pass, keeping every report; rethrows what the pass threw.
    TuneOutcome pass(const Tuner& t, std::function<void(const TuneProgress&)> also = {},
                     CancelToken token = {})
    {
        return runTask(t.run(
                           [this, also](const TuneProgress& p) {
                               // The report is stored before the test's own callback runs, so it
                               // is kept even if that callback cancels the pass.
                               seen.append(p);
                               if (also)
                                   also(p);
                           },
                           token),
                       90s);
    }

    // The test folders left in a local folder.
    static QStringList leftIn(const QString& folder)
    {
        // The test folders start with a dot, so without QDir::Hidden the list would be empty and
        // every check for leftovers would pass.
        return QDir(folder).entryList({u".ferrow-tune-*"_s},
                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // What is left of the pass's local scratch folders.
    QStringList scratchLeft() const
    {
        QStringList out;
        // Walks the whole tree, hidden entries included, so a single file deep down shows up by
        // its path. A scratch folder that does not exist yields an empty list, which counts as
        // nothing left.
        QDirIterator it(scratch, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next().mid(scratch.size() + 1));
        return out;
    }

    // Every file under the pass's remote test folder, right now.
    QStringList remoteFiles() const
    {
        // Meant to be called from a progress callback while the pass is running, as the folder is
        // purged by the end. Just the file names are kept, because the folder's own name differs
        // between passes, and they are sorted because the iterator promises no order.
        QStringList out;
        for (const QString& folder : leftIn(data(u"place"_s))) {
            QDirIterator it(data(u"place/"_s) + folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                out.append(QFileInfo(it.next()).fileName());
        }
        out.sort();
        return out;
    }

    // Holds for passes that threw as well as for those that finished: the first report is always
    // preparing and the last cleaning. It looks in "place" alone, so a test with another target
    // has to check that one itself, and seen may hold the reports of one pass only.
    void expectNothingLeft()
    {
        EXPECT_EQ(leftIn(data(u"place"_s)), QStringList());
        EXPECT_EQ(scratchLeft(), QStringList());
        EXPECT_TRUE(journal.named(u"transfer.tune_left"_s).isEmpty());
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.first().phase, TunePhase::preparing());
        EXPECT_EQ(seen.last().phase, TunePhase::cleaning());
    }

    QString scratch;
    // Filled by pass() and never emptied by it.
    QList<TuneProgress> seen;
    JournalCapture journal;
};

} // namespace

TEST_P(TunerOnRealRclone, AnOtherPassClimbsTheLadderSendsTheBigFileFetchesItBackAndCleansUp)
{
    // rclone reads 2M as 2 MiB a second. The limit is shared by all files sent at once, so a local
    // disk behaves like a slow line and the tries last long enough to be measured.
    settings.extraFlags = {u"--bwlimit"_s, u"2M"_s};
    const TuneOutcome outcome = pass(tuner(TuneBackend::other, slowSizes(), 16 * MiB, 4));
    SCOPED_TRACE(describe(outcome));

    ASSERT_FALSE(outcome.steps.isEmpty());
    EXPECT_EQ(outcome.steps.first().step, 1);
    for (const StepResult& step : outcome.steps)
        EXPECT_TRUE(step.clean()) << step.step;
    // Just the presence of a reason is checked: whether a second step comes out a tenth faster
    // depends on timing.
    ASSERT_TRUE(outcome.stopReason.has_value());
    ASSERT_EQ(outcome.singles.size(), 1);
    EXPECT_TRUE(outcome.singles.first().clean());
    // At about 2 MiB/s six seconds would ask for some 12 MiB, which the largest big file of
    // slowSizes() cuts to 2 MiB.
    EXPECT_EQ(outcome.singles.first().bytes, 2 * MiB);
    // With the line held to 2 MiB/s a measured rate is near it, not the disk's.
    EXPECT_LT(outcome.singles.first().rate(), 4.0 * MiB);
    QList<int> streams;
    for (const VariantResult& v : outcome.streams) {
        streams.append(v.value);
        EXPECT_EQ(v.bytes, 2 * MiB);
        EXPECT_EQ(v.errors, 0);
    }
    EXPECT_EQ(streams, (QList<int>{1, 4, 8}));
    // The big file is fetched once for each of the three stream counts, which makes 6 MiB.
    EXPECT_EQ(outcome.downloaded, 3 * 2 * MiB);
    EXPECT_GT(outcome.uploaded, 2 * MiB);
    EXPECT_TRUE(SpeedBook::record(outcome, std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt));

    // Phases in the kind's order: ladder steps, then the big file, then the streams, each try closed
    // with a report of 1.0, and no fraction before it beyond 0.96.
    qsizetype firstSingle = -1;
    qsizetype firstStreams = -1;
    qsizetype lastFiles = -1;
    // Notes the last ladder report and the first ones of the single and streams phases. Comparing
    // these three positions is enough to show that the phases do not overlap in the wrong order.
    for (qsizetype i = 0; i < seen.size(); ++i) {
        const TuneProgress& p = seen.at(i);
        if (p.phase.kind == TunePhase::Kind::files)
            lastFiles = i;
        if (p.phase.kind == TunePhase::Kind::single && firstSingle < 0)
            firstSingle = i;
        if (p.phase.kind == TunePhase::Kind::streams && firstStreams < 0)
            firstStreams = i;
        // A running try stops at 0.96, so 1.0 can be relied on as the sign that a try has closed.
        // Other tests here wait for exactly that value.
        EXPECT_TRUE(p.fraction <= 0.96 || p.fraction == 1.0) << p.fraction;
    }
    EXPECT_LT(lastFiles, firstSingle);
    EXPECT_LT(firstSingle, firstStreams);
    // The ASSERT on one single above does not cover the reports, but the order checks do:
    // firstSingle is greater than lastFiles, which is never below -1, so the index is valid.
    EXPECT_EQ(seen.at(firstSingle).phase, TunePhase::single(2));
    expectNothingLeft();

    const auto tries = journal.named(u"transfer.tune_try"_s);
    // Every try is journaled, including the ones too short to keep.
    EXPECT_GE(tries.size(), outcome.steps.size() + 1 + 3);
    // The first journaled try is a ladder step and the last one a download, in step with the order
    // of the phases.
    EXPECT_EQ(FerrowTest::fieldOf(tries.first(), u"backend"_s).text(), u"other"_s);
    EXPECT_EQ(FerrowTest::fieldOf(tries.last(), u"kind"_s).text(), u"download"_s);
}

TEST_P(TunerOnRealRclone, AnSftpPassRunsOverServedSftpAndLeavesTheServedFolderAsItWas)
{
    const QString served = data(u"served"_s);
    // The pass works in a folder below the served root, so the path handling of a remote with a
    // subfolder is exercised too.
    QDir().mkpath(served + u"/Work"_s);
    FerrowTest::ServedSftp sftp(config, served, program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    settings.extraFlags = {u"--bwlimit"_s, u"1M"_s};
    // A top step of 1 leaves a ladder of one rung, which keeps the pass short; the big file and
    // the streams still follow.
    const Tuner t =
        tuner(TuneBackend::sftp, slowSizes(), 6 * MiB, 1, roomy(), RemoteLocation(sftp.remote(), u"Work"_s));
    const TuneOutcome outcome = pass(t);
    SCOPED_TRACE(describe(outcome));

    ASSERT_FALSE(outcome.steps.isEmpty());
    EXPECT_TRUE(outcome.steps.first().clean());
    ASSERT_EQ(outcome.singles.size(), 1);
    EXPECT_TRUE(outcome.singles.first().clean());
    EXPECT_FALSE(outcome.streams.isEmpty());
    EXPECT_TRUE(hasPhase(seen, TunePhase::Kind::streams));
    // The target is the served folder and not "place", so the leftovers are checked here one by
    // one instead of through expectNothingLeft().
    EXPECT_EQ(leftIn(served + u"/Work"_s), QStringList());
    EXPECT_EQ(scratchLeft(), QStringList());
    EXPECT_TRUE(journal.named(u"transfer.tune_left"_s).isEmpty());

    // A test folder that was never made is gone already.
    const bool gone = runTask(Tuner::purge(RemoteLocation(sftp.remote(), u"Work/.ferrow-tune-0badf00d"_s),
                                           RcloneService(settings), TuneBackend::sftp));
    // Purging counts as success when the folder is not there, and nothing is journaled as left
    // behind. A clean-up can therefore run whether or not the first try got as far as making the
    // folder.
    EXPECT_TRUE(gone);
    EXPECT_TRUE(journal.named(u"transfer.tune_left"_s).isEmpty());
}

TEST_P(TunerOnRealRclone, ATryCutByItsTimeLimitIsACutStepNotAFailure)
{
    // Step 1 sends two files of 1 MiB, which takes about eight seconds at 256 KiB/s. The hook
    // allows one second, so the cut is certain and does not hang on timing.
    settings.extraFlags = {u"--bwlimit"_s, u"256k"_s};
    Tuner::Hooks hooks = roomy();
    hooks.safetySeconds = [](double) { return 1; };
    const TuneOutcome outcome =
        pass(tuner(TuneBackend::other, TuneSizes(MiB, 4 * MiB, MiB, 4 * MiB), 16 * MiB, 4, std::move(hooks)));

    // The cut try is kept as a step but ends the pass, so neither another step nor the big file
    // follows, and the speed book refuses the outcome.
    ASSERT_EQ(outcome.steps.size(), 1);
    EXPECT_TRUE(outcome.steps.first().cut);
    EXPECT_EQ(outcome.stopReason, StopReason::cut);
    EXPECT_TRUE(outcome.singles.isEmpty());
    EXPECT_FALSE(SpeedBook::record(outcome, std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt));
    const auto tries = journal.named(u"transfer.tune_try"_s);
    ASSERT_EQ(tries.size(), 1);
    // 1.60.1 ends a run at its limit with status 7, newer programs with 10.
    const qint64 status = FerrowTest::fieldOf(tries.first(), u"status"_s).toInt();
    EXPECT_TRUE(status == 7 || status == 10) << status;
    expectNothingLeft();
}

TEST_P(TunerOnRealRclone, TheUsersDryRunAndCapsNeverReachATry)
{
    // rclone also takes options from RCLONE_ variables, so the unwanted ones are set by every
    // route a user has: the environment, the extra flags and the upload flags.
    const FerrowTest::ScopedVariable dry("RCLONE_DRY_RUN", "true");
    const FerrowTest::ScopedVariable cap("RCLONE_MAX_TRANSFER", "1K");
    // Short and bundled spellings count too: -n is --dry-run, and -vn hides it behind -v. The
    // bandwidth limit has to get through all the same, as it is what makes the try measurable.
    settings.extraFlags = {u"--dry-run"_s, u"-vn"_s, u"--max-transfer"_s, u"1K"_s, u"--stats-one-line"_s,
                           u"--bwlimit"_s, u"2M"_s};
    settings.uploadFlags = {u"--max-duration"_s, u"1ms"_s, u"-n"_s};
    QStringList landedRemotely;
    const TuneOutcome outcome =
        pass(tuner(TuneBackend::other, slowSizes(), 8 * MiB, 1), [&](const TuneProgress& p) {
            // Looks once, when the first try closes. Later the folder is purged, and from the
            // outside a dry run would leave the same empty place as a real pass.
            if (p.phase.kind == TunePhase::Kind::files && p.fraction == 1.0 && landedRemotely.isEmpty())
                landedRemotely = remoteFiles();
        });
    // The files were really sent: they stood in the remote test folder after the first try.
    EXPECT_EQ(landedRemotely, (QStringList{u"f000.bin"_s, u"f001.bin"_s}));
    ASSERT_FALSE(outcome.steps.isEmpty());
    EXPECT_TRUE(outcome.steps.first().clean());
    // The first try of two 256 KiB files is over in about a quarter of a second, so it is redone
    // with files of 1 MiB. The step that is kept therefore holds 2 MiB.
    EXPECT_EQ(outcome.steps.first().bytes, 2 * MiB);
    EXPECT_TRUE(SpeedBook::record(outcome, std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt));
    expectNothingLeft();
}

TEST_P(TunerOnRealRclone, ATryWhoseBytesNeverShowedMovingGivesNoVerdict)
{
    // One small file alone is sent before rclone's first statistics tick: its "rate" is a guess that
    // would otherwise be recorded as a slow line.
    const TuneOutcome outcome = pass(tuner(TuneBackend::dropbox, tinySizes(), 8 * MiB, 1));
    // Dropbox starts with a single file, here of 16 KiB. The try is clean and is kept, but the
    // pass ends on it without a stop reason, and an outcome without one is not recorded.
    ASSERT_EQ(outcome.singles.size(), 1);
    EXPECT_TRUE(outcome.singles.first().clean());
    EXPECT_EQ(outcome.singles.first().bytes, 16 * KiB);
    EXPECT_FALSE(outcome.stopReason.has_value());
    EXPECT_FALSE(SpeedBook::record(outcome, std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt));
    EXPECT_TRUE(outcome.streams.isEmpty());
    expectNothingLeft();
}

TEST_P(TunerOnRealRclone, ACancelStillPurgesTheRemoteFolder)
{
    // The last row cancels once the measuring is over and the purge has begun. The pass then
    // returns its outcome as usual, while a cancel before that point throws.
    const struct {
        const char* moment;
        std::function<bool(const TuneProgress&)> when;
        bool throws;
    } rows[] = {
        {"while writing the piece", [](const TuneProgress& p) { return p.phase == TunePhase::preparing(); },
         true},
        {"during a try",
         [](const TuneProgress& p) { return p.phase.kind == TunePhase::Kind::files && p.fraction > 0.1; },
         true},
        {"during the purge", [](const TuneProgress& p) { return p.phase == TunePhase::cleaning(); }, false},
    };
    // Two files of 1 MiB at 1 MiB/s take about two seconds, which leaves room to cancel in the
    // middle of a try.
    settings.extraFlags = {u"--bwlimit"_s, u"1M"_s};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.moment);
        seen.clear();
        journal.clear();
        // Made anew for each row, since a token cancelled by one row would stop the next pass at
        // once. pass() takes it by value, so the cancel in the callback reaches the pass through
        // state that the copies share.
        CancelToken token;
        bool sawFiles = false;
        const Tuner t = tuner(TuneBackend::other, TuneSizes(MiB, MiB, MiB, MiB), 8 * MiB, 1);
        const auto cancelWhen = [&](const TuneProgress& p) {
            // Looks at the remote folder before the cancel below. If no file had arrived yet,
            // finding nothing left afterwards would prove little about the purge.
            if (p.phase.kind == TunePhase::Kind::files && p.fraction > 0 && !remoteFiles().isEmpty())
                sawFiles = true;
            if (row.when(p))
                token.cancel();
        };
        if (row.throws) {
            EXPECT_THROW(pass(t, cancelWhen, token), CancellationError);
        } else {
            EXPECT_NO_THROW(pass(t, cancelWhen, token));
        }
        if (row.throws && std::string(row.moment) == "during a try") {
            EXPECT_TRUE(sawFiles);
        }
        expectNothingLeft();
    }
}

TEST_P(TunerOnRealRclone, TooLittleRoomOrAFailingRandomSourceEndsThePassBeforeAnyTry)
{
    const struct {
        const char* what;
        std::function<void(Tuner::Hooks&)> change;
        const char* word;
    } rows[] = {
        {"one byte below 1 GiB free",
         [](Tuner::Hooks& h) {
             // One byte short of 1 GiB, to pin the boundary itself.
             h.freeBytes = [](const QString&) { return std::optional<qint64>((1 << 30) - 1); };
         },
         "no_room"},
        {"room for the pass but not for a step's file and the spare room beside it",
         [](Tuner::Hooks& h) {
             // The first question gets 2 GiB and each later one 256 MiB, so the pass is let in and
             // then stopped at a step's file. The counter sits behind a shared_ptr because the
             // lambda's call operator is const and copies of the hook have to count together.
             h.freeBytes = [calls = std::make_shared<int>(0)](const QString&) {
                 return std::optional<qint64>(++*calls == 1 ? qint64(2) << 30 : qint64(256) << 20);
             };
         },
         "no_room"},
        {"a failing random source",
         [](Tuner::Hooks& h) { h.random = [](std::span<std::byte>) { return false; }; }, "could_not_prepare"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        seen.clear();
        journal.clear();
        Tuner::Hooks hooks = roomy();
        row.change(hooks);
        try {
            pass(tuner(TuneBackend::other, slowSizes(), 8 * MiB, 1, std::move(hooks)));
            // Reached only if nothing was thrown; without it a pass that went on would leave the
            // catch block unused and the row would succeed.
            ADD_FAILURE() << "the pass went on";
        } catch (const TuneError& e) {
            EXPECT_EQ(e.word(), QString::fromUtf8(row.word));
        }
        EXPECT_TRUE(journal.named(u"transfer.tune_try"_s).isEmpty());
        // Exactly preparing and cleaning: no try reported anything, yet the clean-up still ran.
        EXPECT_EQ(seen.size(), 2);
        expectNothingLeft();
    }
}

TEST_P(TunerOnRealRclone, TheSweepPurgesOnlyOldTestFoldersAndPurgeRefusesAnyOtherFolder)
{
    const QString place = data(u"place"_s);
    // Just two of the four names have the full form, a leading dot and eight hex digits after the
    // prefix. One of these is seven hours old and the other a minute. The remaining two are old as
    // well, so it is their names alone that keep them.
    for (const QString& name : {u".ferrow-tune-1a2b3c4d"_s, u".ferrow-tune-x"_s, u"ferrow-tune-keep"_s,
                                u".ferrow-tune-0badf00d"_s}) {
        FerrowTest::write(place + u'/' + name + u"/t1/f000.bin"_s, "data");
        // Has to follow the write, which creates t1 inside the folder and so renews its
        // modification time.
        setAge(place + u'/' + name, name == u".ferrow-tune-0badf00d"_s ? 60 : 7 * 3600);
    }
    const auto names = [&] {
        QStringList found =
            QDir(place).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        return found;
    };

    runTask(tuner(TuneBackend::other, slowSizes(), 8 * MiB, 1).sweepLeftovers());
    EXPECT_EQ(names(), (QStringList{u".ferrow-tune-0badf00d"_s, u".ferrow-tune-x"_s, u"ferrow-tune-keep"_s}));

    // Six hours on, the folder that was in use is a leftover too.
    Tuner::Hooks later = roomy();
    // Moves the tuner's clock instead of the folder's age: the folder of a minute ago is now just
    // over seven hours old.
    later.now = [] { return QDateTime::currentDateTimeUtc().addSecs(7 * 3600); };
    runTask(tuner(TuneBackend::other, slowSizes(), 8 * MiB, 1, later).sweepLeftovers());
    EXPECT_EQ(names(), (QStringList{u".ferrow-tune-x"_s, u"ferrow-tune-keep"_s}));

    const RcloneService service(settings);
    // The place itself and an empty path are among the refused ones, because purging either would
    // delete the user's own files. The refusal shows as false, and the names are compared again
    // afterwards to make sure that nothing was touched.
    for (const RemoteLocation& refused :
         {RemoteLocation(u"local"_s, place), RemoteLocation(u"local"_s, QString()),
          RemoteLocation(u"local"_s, place + u"/.ferrow-tune-x"_s),
          RemoteLocation(u"local"_s, place + u"/ferrow-tune-keep"_s)})
        EXPECT_FALSE(runTask(Tuner::purge(refused, service, TuneBackend::other)))
            << refused.path.toStdString();
    EXPECT_EQ(names(), (QStringList{u".ferrow-tune-x"_s, u"ferrow-tune-keep"_s}));
    EXPECT_TRUE(journal.named(u"transfer.tune_left"_s).isEmpty());
}

TEST_P(TunerOnRealRclone, ATryRcloneRefusesOrCannotStartFailsThePassWithItsCause)
{
    FerrowTest::write(data(u"place/file.txt"_s), "a file, not a folder");
    const QString program = settings.executable;
    // The two rows fail at different points. In the first rclone runs and ends with an error, so
    // the try closes with a 1.0 report; in the second no process starts, so there is no such
    // report.
    const struct {
        const char* what;
        QString executable;
        RemoteLocation place;
        const char* word;
        // The try ran and closed with a report of its own before the clean-up.
        bool closedTry;
    } rows[] = {
        // Nothing can be made below a file: rclone fails the try without landing anything.
        {"a place rclone cannot write to", program, RemoteLocation(u"local"_s, data(u"place/file.txt"_s)),
         "rclone_failed", true},
        {"an rclone that is not there", config.folder() + u"/no-rclone"_s,
         RemoteLocation(u"local"_s, data(u"place"_s)), "could_not_start", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        seen.clear();
        // tuner() builds its service from settings, so the row's program has to be in place before
        // the call below.
        settings.executable = row.executable;
        try {
            pass(tuner(TuneBackend::other, slowSizes(), 8 * MiB, 1, roomy(), row.place));
            ADD_FAILURE() << "the pass went on";
        } catch (const TuneError& e) {
            EXPECT_EQ(e.word(), QString::fromUtf8(row.word));
        }
        const bool closed = std::any_of(seen.begin(), seen.end(), [](const TuneProgress& p) {
            return p.phase == TunePhase::files(1) && p.fraction == 1.0;
        });
        // Tells the two causes apart by the reports as well as by the error's word.
        EXPECT_EQ(closed, row.closedTry);
        ASSERT_FALSE(seen.isEmpty());
        // The clean-up phase comes last even when there was no rclone to start, and the local
        // scratch files are gone in both rows.
        EXPECT_EQ(seen.last().phase, TunePhase::cleaning());
        EXPECT_EQ(scratchLeft(), QStringList());
    }
    settings.executable = program;
}

// Tests written with TEST_P run only once their fixture is instantiated with parameters, so
// without this line none of the above would be carried out.
FERROW_ON_BOTH_RCLONES(TunerOnRealRclone);
