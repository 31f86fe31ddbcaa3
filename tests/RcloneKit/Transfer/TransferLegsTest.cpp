// A long upload in legs with a scripted tuner: on both real rclone programs (1.60.1 ends a leg at its
// time limit with status 7 and its limit lines, newer ones with 10), and on the fake for what real
// soft cut-offs cannot show (a cut in the middle of files) and for the other ways a leg ends.

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "support/FakeRclone.h"
#include "support/JobStatePrinter.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;
using State = TransferJob::State;

namespace {

using FerrowTest::write;

// A tuner that answers from a script and counts what it was asked; its samplers measure the bytes
// of their leg over its statistics lines.
class ScriptedTuner final : public LiveTuner {
public:
    // Keeps only the first and the last statistics line of its leg. The first serves just to show
    // that one was seen; the figures come from the last, as the bytes in a statistics line are a
    // running count.
    class Sampler final : public LiveSampler {
    public:
        explicit Sampler(int step) : m_step(step) {}
        void see(const TransferStats& line, bool) override
        {
            if (!m_first)
                m_first = line;
            m_last = line;
        }
        void note(LiveTune::Signal) override {}
        void noteWait() override {}
        std::optional<LiveTune::Window> window() override
        {
            // A leg that printed no statistics has no window. The job then writes -1 for mbps and
            // 0 for secs, which OtherEndsOfALimitedLeg checks.
            if (!m_first)
                return std::nullopt;
            LiveTune::Window w;
            w.step = m_step;
            w.bytes = m_last->bytes;
            // Half a second is the least a window may last, so a line with an elapsed time of 0
            // still gives a span that can be divided by. The 1 second in statsLine passes through
            // unchanged.
            w.seconds = std::max(m_last->elapsedTime, 0.5);
            return w;
        }

    private:
        int m_step;
        std::optional<TransferStats> m_first;
        std::optional<TransferStats> m_last;
    };

    // Called once for each leg, before it runs. steps and limits grow together, so entry i of both
    // describes the same leg; a limit of nullopt is a leg that runs to the end.
    std::unique_ptr<LiveSampler> sampler(int step, std::optional<int> limit, const LiveTune::Limits&) override
    {
        steps.append(step);
        limits.append(limit);
        return std::make_unique<Sampler>(step);
    }
    Decision decide(const LiveTune::Course& course, TuneBackend, const LiveTune::Left& left,
                    const LiveTune::Limits&) override
    {
        asked.append(course);
        lefts.append(left);
        // The course is appended first, so asked.size() - 1 is the index of this very question:
        // the first one reads script[0]. A question past the end of the script gets a hold at 1,
        // so an empty script is valid.
        return script.value(asked.size() - 1, Decision{LiveTune::Move::hold(1), SpeedWhy::settled});
    }
    // Gives a record only once the course holds a number. The 12 mbps is a fixed answer and not
    // measured, so tests should look at filesAtOnce and at how often a record is written.
    std::optional<SpeedRecord> learned(const LiveTune::Course& course, const std::optional<SpeedRecord>&,
                                       TuneBackend, const QDateTime&, const LiveTune::Limits&) override
    {
        if (!course.held)
            return std::nullopt;
        SpeedRecord record;
        record.filesAtOnce = *course.held;
        record.learned = true;
        record.mbps = 12;
        return record;
    }
    // No output line counts as a signal here, so the decisions come from the script alone.
    std::optional<LiveTune::Signal> signal(const QString&) override { return std::nullopt; }

    QList<Decision> script;
    QList<LiveTune::Course> asked;
    QList<LiveTune::Left> lefts;
    QList<int> steps;
    QList<std::optional<int>> limits;
};

// Keeps the raw pointer written inside live.write, so the list must outlive the job. The tuner is
// shared: the test holds its own pointer and reads what was asked after the run.
LiveSetup setup(std::shared_ptr<ScriptedTuner> tuner, QList<SpeedRecord>* written, int firstSeconds = 2)
{
    LiveSetup live;
    live.backend = TuneBackend::other;
    live.open = true;
    // The length of the first leg in seconds, which comes back as the first entry of
    // ScriptedTuner::limits: 2 by default, 300 in FakeLegs.
    live.limits.firstSeconds = firstSeconds;
    live.limits.probeSeconds = firstSeconds;
    live.write = [written](const SpeedRecord& r) { written->append(r); };
    live.tuner = std::move(tuner);
    return live;
}

// The plan a job starts from: one file at once, chosen by rule. The nextLeg hook below reuses it
// and overwrites both fields for a leg the tuner has picked.
SpeedPlan onePerLeg()
{
    SpeedPlan plan;
    plan.filesAtOnce = 1;
    plan.source = SpeedPlan::Source::rule;
    return plan;
}

class LegsOnRealRclone : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before the settings are touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Matches onePerLeg, so the number the program is given and the number the job notes for
        // its first leg agree.
        settings.transfers = 1;
    }

    ManualClock clock;
    JournalCapture journal;
};

} // namespace

TEST_P(LegsOnRealRclone, AFirstLegEndsAtItsLimitAndTheNextRunsAtTheTunersNumberToTheEnd)
{
    // A handful of files: before 1.64.0 a soft cut-off with many files queued may hang.
    qint64 total = 0;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        // At 250 KiB a second, each file takes about 1.2 seconds and all four nearly 5. The limit
        // of 2 seconds therefore falls inside the run, after the first file and well before the
        // last.
        write(data(u"up/Folder/"_s + QString::fromLatin1(name)), QByteArray(300'000, 'x'));
        total += 300'000;
    }
    QDir().mkpath(data(u"remote"_s));
    settings.extraFlags = {u"--bwlimit"_s, u"250k"_s};
    const QList<JobPlan> plans =
        JobPlanner::uploads({LocalItem(data(u"up/Folder"_s), true)},
                            RemoteLocation(u"local"_s, data(u"remote"_s)), false, {}, false);
    ASSERT_EQ(plans.size(), 1);
    auto tuner = std::make_shared<ScriptedTuner>();
    // One answer is enough: only the limited first leg leads to a question, and a hold at 3 makes
    // the second leg the last one.
    tuner->script = {{LiveTune::Move::hold(3), SpeedWhy::best}};
    QList<SpeedRecord> written;
    TransferJob job(plans[0], TransferJob::Clocks{&clock.wall(), &clock});
    job.live = setup(tuner, &written);
    job.speed = onePerLeg();
    qint64 counted = 0;
    // Adds up what the hook is handed. The sum matches the files' size only if the hook gets
    // increments, and if the second leg doesn't report the first leg's bytes again.
    job.hooks.onBytes = [&](qint64 n) { counted += n; };
    QList<int> transfersSeen;
    // Runs between two legs and supplies the service and the plan for the next one. The job's
    // figures at this moment are those of the first leg, which is why the transfers are noted
    // here.
    job.hooks.nextLeg = [&]() -> TransferJob::NextLeg {
        transfersSeen.append(job.stats().transfers);
        RcloneSettings next = settings;
        next.transfers = job.liveNumber().value_or(1);
        SpeedPlan plan = onePerLeg();
        // The plan has to carry the same number as the settings, since the journal's at_once and
        // files_at_once are checked against 3 below.
        plan.filesAtOnce = next.transfers;
        plan.source = SpeedPlan::Source::live;
        return {RcloneService(next), plan};
    };
    job.begin();
    runTask(job.run(RcloneService(settings)), 60s);

    EXPECT_EQ(job.state(), State::done()) << job.problems().join(u" | ").toStdString();
    EXPECT_TRUE(job.problems().isEmpty()) << "the limit's own lines are no problems";
    EXPECT_EQ(job.legCount(), 2);
    EXPECT_EQ(tuner->steps, (QList<int>{1, 3})) << "the next leg runs at the tuner's number";
    // The second entry is empty because a held number needs no further measuring, so that leg gets
    // no time limit.
    EXPECT_EQ(tuner->limits, (QList<std::optional<int>>{2, std::nullopt}));
    ASSERT_EQ(tuner->asked.size(), 1);
    ASSERT_EQ(transfersSeen.size(), 1);
    // With a soft cut-off the exact count depends on timing, so the test asks only for a range: 1
    // to 3 of the 4 files.
    EXPECT_GE(transfersSeen[0], 1) << "the first leg finished the files it had under way";
    EXPECT_LT(transfersSeen[0], 4);
    EXPECT_EQ(job.stats().transfers, 4) << "figures go on from the first leg's";
    EXPECT_EQ(counted, total) << "no byte counted twice";
    EXPECT_EQ(job.course().held, 3);
    EXPECT_EQ(job.legWhy(), u"hold"_s);
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"})
        EXPECT_TRUE(QFile::exists(data(u"remote/Folder/"_s + QString::fromLatin1(name))));

    const auto legs = journal.named(u"transfer.leg"_s);
    ASSERT_EQ(legs.size(), 2);
    // Compares the whole list of keys, so adding, dropping or renaming a journal field means
    // changing this test too.
    EXPECT_EQ(JournalCapture::keys(legs[0]),
              (QStringList{u"id"_s, u"leg"_s, u"files_at_once"_s, u"why"_s, u"limited"_s, u"mbps"_s,
                           u"secs"_s, u"clean"_s, u"too_many"_s, u"void"_s}));
    EXPECT_EQ(JournalCapture::field(legs[0], u"why"_s)->text(), u"first"_s);
    EXPECT_TRUE(JournalCapture::field(legs[0], u"limited"_s)->toBool());
    EXPECT_EQ(JournalCapture::field(legs[0], u"void"_s)->text(), u"no"_s);
    EXPECT_EQ(JournalCapture::field(legs[1], u"leg"_s)->toInt(), 2);
    EXPECT_EQ(JournalCapture::field(legs[1], u"files_at_once"_s)->toInt(), 3);
    EXPECT_FALSE(JournalCapture::field(legs[1], u"limited"_s)->toBool());
    const auto speeds = journal.named(u"transfer.speed"_s);
    ASSERT_EQ(speeds.size(), 2);
    EXPECT_EQ(JournalCapture::keys(speeds[1]),
              (QStringList{u"id"_s, u"at_once"_s, u"was"_s, u"source"_s, u"why"_s, u"leg"_s, u"mbps"_s}));
    // The second speed entry marks the change between legs: from 1 to 3 files at once, with the
    // reason taken from the script's SpeedWhy::best.
    EXPECT_EQ(JournalCapture::field(speeds[1], u"at_once"_s)->toInt(), 3);
    EXPECT_EQ(JournalCapture::field(speeds[1], u"was"_s)->toInt(), 1);
    EXPECT_EQ(JournalCapture::field(speeds[1], u"why"_s)->text(), u"best"_s);
    EXPECT_EQ(JournalCapture::field(speeds[1], u"source"_s)->text(), u"live"_s);
    EXPECT_EQ(JournalCapture::field(speeds[1], u"leg"_s)->toInt(), 2);
    EXPECT_TRUE(journal.named(u"transfer.problem"_s).isEmpty());
    // One window measured: nothing learned while holding, the end of a done run learns once.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].filesAtOnce, 3);
    EXPECT_EQ(journal.named(u"transfer.speed_learned"_s).size(), 1);
}

// A TEST_P runs only for a suite that has been instantiated, so without this line the test above
// would not run on either program.
FERROW_ON_BOTH_RCLONES(LegsOnRealRclone);

// --- The fake: the ways a leg ends that real runs cannot show.

namespace {

// Builds one statistics line as rclone's JSON log prints it. A name in moving adds a file under
// way that has sent the same number of bytes as the whole leg; without one the transferring list
// is empty.
QString statsLine(qint64 bytes, qint64 transfers, const QString& moving = {})
{
    QString transferring;
    if (!moving.isEmpty())
        transferring = uR"({"name":"%1","bytes":%2,"size":1000000})"_s.arg(moving).arg(bytes);
    // Has to stay on one line, because a scenario is read line by line after its "stdout" word.
    // The transferring text is filled in last, so that a marker such as %1 inside it can't be
    // taken for one of this template's own.
    return uR"({"level":"info","msg":"stats","stats":{"bytes":%1,"totalBytes":4000000,"transfers":%2,"totalTransfers":4,"checks":0,"totalChecks":0,"deletes":0,"errors":0,"elapsedTime":1,"speed":1000,"transferring":[%3]},"time":"2025-03-05T09:07:01.0+00:00"})"_s
        .arg(bytes)
        .arg(transfers)
        .arg(transferring);
}

class FakeLegs : public ::testing::Test {
protected:
    void SetUp() override { fake.exportEnvironment(); }

    // The version given here is repeated in the "version" line of each scenario below; change them
    // together.
    RcloneService service() const
    {
        RcloneSettings settings = FerrowTest::FakeRclone::settings(config.configPath(), u"1.75.2"_s);
        return RcloneService(settings);
    }

    // A job ready for begin and run. The 300 seconds never pass in a test: the scenario's exit
    // status decides when a leg ends. The source path need not exist, as it is only handed on as
    // an argument.
    std::unique_ptr<TransferJob> job()
    {
        JobPlan p;
        p.id = QUuid::createUuid();
        p.kind = JobPlan::Kind::upload;
        p.title = u"job"_s;
        p.source = u"/tmp/none/src"_s;
        p.destination = u"remote:Backup"_s;
        p.arguments = {u"copy"_s, p.source, p.destination};
        auto made = std::make_unique<TransferJob>(p, TransferJob::Clocks{&clock.wall(), &clock});
        made->live = setup(tuner, &written, 300);
        made->speed = onePerLeg();
        return made;
    }

    ManualClock clock;
    JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    FerrowTest::FakeRclone fake;
    std::shared_ptr<ScriptedTuner> tuner = std::make_shared<ScriptedTuner>();
    // Written through a raw pointer that the job keeps. The jobs are locals of the test bodies and
    // go before the fixture, so the pointer holds.
    QList<SpeedRecord> written;
};

} // namespace

TEST_F(FakeLegs, ACutInTheMiddleOfAFileEndsTheTimeLimitsWithoutAskingTheTuner)
{
    // The limited leg ends at its limit with a file half sent; the leg after it has no limit.
    fake.scenario(u"version v1.75.2\ncommand --max-duration\nstdout "_s + statsLine(400'000, 1, u"b.bin"_s) +
                  u"\nexit 10\ncommand *\nstdout "_s + statsLine(3'000'000, 3) + u"\nexit 0\n"_s);
    // The scenario tells the legs apart by their arguments: a command with --max-duration is the
    // limited one and exits with 10, any other command is the leg after it. No nextLeg hook is
    // set, and the run still goes on.
    auto legs = job();
    legs->begin();
    runTask(legs->run(service()));
    EXPECT_EQ(legs->state(), State::done());
    EXPECT_TRUE(legs->noMoreLimits());
    EXPECT_TRUE(tuner->asked.isEmpty()) << "a cut never reaches the tuner";
    EXPECT_EQ(tuner->limits, (QList<std::optional<int>>{300, std::nullopt}));
    const auto cut = journal.named(u"transfer.leg_cut"_s);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(JournalCapture::keys(cut[0]), (QStringList{u"id"_s, u"leg"_s, u"again"_s, u"unlanded"_s}));
    // The bytes of b.bin, the file under way when the leg ended. They had been sent, but the file
    // had not landed.
    EXPECT_EQ(JournalCapture::field(cut[0], u"unlanded"_s)->toInt(), 400'000);
    EXPECT_EQ(JournalCapture::field(cut[0], u"leg"_s)->toInt(), 1);
    const auto speeds = journal.named(u"transfer.speed"_s);
    ASSERT_EQ(speeds.size(), 2);
    EXPECT_EQ(JournalCapture::field(speeds[1], u"why"_s)->text(), u"cut"_s);
    // 400,000 from the first leg plus 3,000,000 from the second, although the second program
    // started counting at 0.
    EXPECT_EQ(legs->stats().bytes, 3'400'000) << "the second leg's figures go on from the first";
}

TEST_F(FakeLegs, OtherEndsOfALimitedLeg)
{
    struct Row {
        const char* name;
        QString scenario;
        State::Case ends;
        int legs;
    };
    const Row rows[] = {
        {"status 7 without the limit line fails", u"version v1.75.2\ncommand *\nexit 7\n"_s,
         State::Case::failed, 1},
        {"status 0 ends the run",
         u"version v1.75.2\ncommand *\nstdout "_s + statsLine(10, 1) + u"\nexit 0\n"_s, State::Case::done, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.scenario(row.scenario);
        // The tuner is shared by all rows. Only asked is cleared, so steps and limits go on
        // growing from row to row.
        tuner->asked.clear();
        auto legs = job();
        legs->begin();
        runTask(legs->run(service()));
        EXPECT_EQ(legs->state().is, row.ends) << legs->state().text.toStdString();
        EXPECT_EQ(legs->legCount(), row.legs);
        EXPECT_TRUE(tuner->asked.isEmpty());
    }
    // The leg that saw no statistics closed without a window.
    const auto first = journal.named(u"transfer.leg"_s).value(0);
    // Here -1 stands for "not measured", unlike the 0 at the end of this test, which is a measured
    // speed too small to show.
    EXPECT_EQ(JournalCapture::field(first, u"mbps"_s)->toInt(), -1);
    EXPECT_EQ(JournalCapture::field(first, u"secs"_s)->toInt(), 0);
    EXPECT_FALSE(JournalCapture::field(first, u"clean"_s)->toBool());
    EXPECT_EQ(JournalCapture::field(first, u"void"_s)->text(), u"none"_s);
    // Tells how the leg was started and not how it ended: it is true even though the program left
    // at once with status 7.
    EXPECT_TRUE(JournalCapture::field(first, u"limited"_s)->toBool());

    // A stop during a leg.
    fake.scenario(u"version v1.75.2\ncommand *\nstdout "_s + statsLine(10, 0) + u"\nhang\n"_s);
    auto stopping = job();
    TransferJob* held = stopping.get();
    // The scenario hangs after its statistics line, so this stop is what ends the run. It comes
    // from inside the job's own hook, as soon as the 10 bytes are counted. The raw pointer is
    // valid because stopping owns the job to the end of the test.
    held->hooks.onBytes = [held](qint64) { held->stop(); };
    held->begin();
    runTask(held->run(service()));
    EXPECT_EQ(held->state(), State::stopped());
    const auto leg = journal.named(u"transfer.leg"_s).constLast();
    // 10 bytes in 1 second round down to 0. The leg did see statistics, so it has a window and is
    // not -1.
    EXPECT_EQ(JournalCapture::field(leg, u"mbps"_s)->toInt(), 0);
}
