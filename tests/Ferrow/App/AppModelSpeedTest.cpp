// The speed plan every job of the queue runs with: from the remote's record, its pin or the kind's
// start, the user's own option words over it, within the memory budget; the pins set from the
// sidebar and the folders remembered for the speed test.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "support/FakeRclone.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::JournalCapture;
using Kind = JobPlan::Kind;
using Source = SpeedPlan::Source;
using TuneRules::GiB;

namespace {

// The remote is the destination of an upload and the source of a download or deletion; the other
// side is the local path. So plan(Kind::upload, "gd") copies /tmp/none/here to gd:Backup, and
// plan(Kind::download, "gd") copies gd:Photos to /tmp/none/here.
JobPlan plan(Kind kind, const QString& remote, const QString& local = u"/tmp/none/here"_s)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"job"_s;
    p.source = kind == Kind::upload ? local : remote + u":Photos"_s;
    p.destination = kind == Kind::upload ? remote + u":Backup"_s : local;
    // A deletion's command takes one path only, so the destination is added just for the copies,
    // even though the field itself is filled for all kinds.
    p.arguments = {kind == Kind::delete_ ? u"delete"_s : u"copy"_s, p.source};
    if (kind != Kind::delete_)
        p.arguments << p.destination;
    return p;
}

// The arguments of a running process, as the system holds them.
QStringList argvOf(qint64 pid)
{
    // Linux lists the arguments here with a NUL after each one, so "rclone\0copy\0" splits into
    // rclone, copy and an empty last word, which is dropped. A process that is gone or has no
    // arguments to show gives an empty list, and the tests wait on exactly that.
    QFile file(u"/proc/"_s + QString::number(pid) + u"/cmdline"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out = QString::fromUtf8(file.readAll()).split(QChar(u'\0'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// The words that follow `flag`, or none.
std::optional<QString> after(const QStringList& argv, const QString& flag)
{
    // Only the form of two separate words is found, not --flag=value. A flag that is the last word
    // has no value and gives none, just like an absent one.
    const qsizetype at = argv.indexOf(flag);
    return at < 0 || at + 1 >= argv.size() ? std::nullopt : std::optional<QString>(argv.at(at + 1));
}

// Stands in for the reading of the computer's memory, so the budget does not depend on the machine
// the tests run on.
std::function<quint64()> memory(quint64 bytes)
{
    return [bytes] { return bytes; };
}

// A model over Debian's rclone on a configuration of one remote of each kind, the computer's memory
// 16 GiB (a 4 GiB budget), its remotes loaded.
struct Planned {
    // The constructor runs start() to its end, because the tests read the remotes and the service
    // straight away. The configuration has to be written before that, since start() loads the
    // remotes from it.
    Planned()
    {
        config.addRemote(u"gd"_s, u"drive"_s);
        config.addRemote(u"db"_s, u"dropbox"_s);
        config.addRemote(u"s"_s, u"sftp"_s, {{u"host"_s, u"127.0.0.1"_s}});
        config.addRemote(u"bucket"_s, u"s3"_s);
        config.addRemote(u"loc"_s, u"local"_s);
        AppModel::Options options;
        options.home = config.folder();
        // A single candidate leaves no choice of program, so the remotes are read by this rclone
        // and not by another one installed on the machine.
        options.candidates = QStringList{FerrowTest::realRclone()};
        options.physicalMemory = memory(16 * quint64(GiB));
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                                               QVariantHash{{u"configPath"_s, config.configPath()}})),
                                           std::nullopt, options);
        FerrowTest::runTask(model->start());
    }
    AppSettings& settings() { return model->settings(); }

    // Declared before the model, so it is destroyed after it and the configuration file outlives
    // the model that points to it.
    FerrowTest::TempRcloneConfig config;
    std::unique_ptr<AppModel> model;
};

} // namespace

// Each row stores its own settings, asks the model for the service of the job's next leg and
// compares that with the base service. The rows cover where the number can come from: the kind's
// start, a tested record, a pin and the user's own words.
TEST(AppModelSpeed, EveryLegGetsThePlanOfItsRemote)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    Planned p;
    ASSERT_EQ(p.model->remotes().size(), 7) << "besides the two of every test configuration";
    // The tested record asks for 8 files at once and 4 streams. Stored under kind:drive, it
    // applies to the remote gd by its kind, and the row expects --multi-thread-streams 4 with
    // Source::test.
    SpeedRecord tested{8};
    tested.testedAt = QDateTime::currentDateTimeUtc();
    tested.downloadStreams = 4;
    struct Row {
        const char* name;
        JobPlan plan;
        // The user's general, upload and download option words.
        QStringList options;
        SpeedRecords records;
        QMap<QString, int> pins;
        // -1: the base service and no plan.
        int transfers;
        // Only the flags the plan itself contributes are listed here. The number of files at once
        // is checked apart, through transfers.
        QStringList flags;
        Source source = Source::rule;
    };
    // Three empty lines in the order the loop reads them: general, upload, download.
    const QStringList none{{}, {}, {}};
    // Typed words replace just the value they name: with --transfers=3 the Drive upload runs 3
    // files at once and still gets its 64M chunk. A pin of 64 on SFTP comes down to 8, and its
    // source is still the pin.
    const Row rows[] = {
        {"a deletion", plan(Kind::delete_, u"gd"_s), none, {}, {}, -1, {}},
        {"a remote no longer listed", plan(Kind::upload, u"gone"_s), none, {}, {}, -1, {}},
        {"an upload to Drive with nothing known",
         plan(Kind::upload, u"gd"_s),
         none,
         {},
         {},
         4,
         {u"--drive-chunk-size"_s, u"64M"_s}},
        {"the user's --transfers",
         plan(Kind::upload, u"gd"_s),
         {u"-v --transfers=3"_s, {}, {}},
         {},
         {},
         3,
         {u"--drive-chunk-size"_s, u"64M"_s},
         Source::typed},
        {"a Drive download with a tested record",
         plan(Kind::download, u"gd"_s),
         none,
         {{u"kind:drive"_s, tested}},
         {},
         8,
         {u"--multi-thread-streams"_s, u"4"_s},
         Source::test},
        {"a pin past SFTP's top", plan(Kind::upload, u"s"_s), none, {}, {{u"s"_s, 64}}, 8, {}, Source::pin},
        {"download options count for a download",
         plan(Kind::download, u"loc"_s),
         {{}, {}, u"--transfers 2"_s},
         {},
         {},
         2,
         {},
         Source::typed},
        {"download options do not count for an upload",
         plan(Kind::upload, u"loc"_s),
         {{}, {}, u"--transfers 2"_s},
         {},
         {},
         4,
         {}},
        {"a Dropbox upload chunk typed",
         plan(Kind::upload, u"db"_s),
         {{}, u"--dropbox-chunk-size 48M"_s, {}},
         {},
         {},
         4,
         {u"--dropbox-chunk-size"_s, u"48M"_s},
         Source::typed},
    };
    // All five settings are written for every row, also the empty ones, so that no pin, record or
    // option of one row leaks into the next.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        p.settings().setRcloneOptions(r.options.at(0));
        p.settings().setUploadOptions(r.options.at(1));
        p.settings().setDownloadOptions(r.options.at(2));
        p.settings().setSpeedPins(r.pins);
        p.settings().setSpeedRecords(toJson(r.records));
        // Taken after the settings are stored, so the base already carries this row's option words
        // and differs from the leg's service by the plan alone.
        const RcloneService base = *p.model->service();
        const TransferJob job(r.plan);
        const TransferJob::NextLeg leg = p.model->jobService(job, base);
        // A deletion and a remote that is not in the list run with the base service untouched and
        // carry no plan.
        if (r.transfers < 0) {
            EXPECT_EQ(leg.service.settings(), base.settings());
            EXPECT_FALSE(leg.plan);
            continue;
        }
        ASSERT_TRUE(leg.plan);
        EXPECT_EQ(leg.plan->filesAtOnce, r.transfers);
        EXPECT_EQ(leg.plan->source, r.source);
        EXPECT_EQ(leg.service.settings().transfers, r.transfers);
        EXPECT_EQ(leg.service.settings().speedFlags, r.flags);
        // The two fields the plan may change are put back to the base's values, and then the whole
        // settings are compared. A field added to the settings later is covered without a new line
        // here, as long as their comparison includes it.
        RcloneSettings rest = leg.service.settings();
        rest.transfers = base.settings().transfers;
        rest.speedFlags = base.settings().speedFlags;
        EXPECT_EQ(rest, base.settings()) << "nothing else of the service changes";
    }
}

// The rows fit a quarter of the memory held between 1 and 8 GiB: 3.9 GiB would give 0.975 and is
// raised to 1, 16 gives 4, and 64 would give 16 and is cut to 8.
TEST(AppModelSpeed, TheMemoryBudgetFollowsTheComputersMemory)
{
    const std::pair<double, qint64> rows[] = {{2, GiB}, {3.9, GiB}, {16, 4 * GiB}, {64, 8 * GiB}};
    for (const auto& [gib, budget] : rows) {
        AppModel::Options options;
        options.home = QDir::tempPath();
        // No program is offered and the model is not started, so this test needs no rclone.
        options.candidates = QStringList{};
        options.physicalMemory = memory(static_cast<quint64>(gib * double(GiB)));
        AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
        EXPECT_EQ(model.memoryBudget(), budget) << gib << " GiB";
    }
}

// Walks one remote through pin, same pin, new pin, unpin and a second unpin, then pins a name that
// is not in the configuration. The setting is checked after every step, the journal only for real
// changes.
TEST(AppModelSpeed, APinIsStoredEveryTimeAndJournaledOncePerChange)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    Planned p;
    JournalCapture journal;
    // Writes an event as key=value words in the order of its fields, integers as digits and the
    // rest as text, so one string checks names, values and order together.
    const auto fieldsOf = [](const JournalEvent& e) {
        QStringList out;
        for (const JournalField& f : e.fields)
            out << f.key + u'=' +
                       (f.value.kind() == JournalValue::Kind::integer ? QString::number(f.value.toInt())
                                                                      : f.value.text());
        return out.join(u' ');
    };
    // An empty `to` takes the pin away, and an empty `event` means the step must leave no line in
    // the journal.
    struct Step {
        QString remote;
        std::optional<int> to;
        std::optional<QString> event;
    };
    // In the journal 0 stands for no pin, on either side: the first pin goes from=0 to=8, the
    // unpin from=4 to=0. An unknown remote is pinned all the same and journaled with kind=other.
    const Step steps[] = {
        {u"gd"_s, 8, u"remote=gd kind=drive from=0 to=8 why=pinned"_s},
        {u"gd"_s, 8, std::nullopt},
        {u"gd"_s, 4, u"remote=gd kind=drive from=8 to=4 why=pinned"_s},
        {u"gd"_s, std::nullopt, u"remote=gd kind=drive from=4 to=0 why=unpinned"_s},
        {u"gd"_s, std::nullopt, std::nullopt},
        {u"gone"_s, 2, u"remote=gone kind=other from=0 to=2 why=pinned"_s},
    };
    for (const Step& s : steps) {
        p.model->pin(s.remote, s.to);
        const QMap<QString, int> pins = p.settings().speedPins();
        // Asks contains() first, because value() alone would give 0 for a remote without a pin and
        // hide the difference between a removed pin and a stored 0.
        EXPECT_EQ(pins.contains(s.remote) ? std::optional<int>(pins.value(s.remote)) : std::nullopt, s.to);
        // The steps share one journal and each expects at most its own event, so take() has to
        // hand over only what came since the step before.
        const QList<JournalEvent> events = journal.take(u"setting.speed_pin"_s);
        if (!s.event) {
            EXPECT_TRUE(events.isEmpty()) << s.remote.toStdString();
            continue;
        }
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(fieldsOf(events[0]), *s.event);
    }
}

// Places reach the speed records by three roads here: a direct call, the browser's navigation and
// an upload added to the queue. Drive and Dropbox keep one place per kind, SFTP one per remote.
TEST(AppModelSpeed, FoldersOpenedOnDriveDropboxAndSftpAreRememberedForTheTest)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    Planned p;
    // Shows each record as key=remote:path in the order of the map's keys, which is why
    // kind:dropbox appears before remote:s below although it was added later.
    const auto places = [&] {
        QStringList out;
        const SpeedRecords records = speedRecords(p.settings().speedRecords());
        for (auto it = records.begin(); it != records.end(); ++it)
            out << it.key() + u'=' + it->place.value_or(SpeedPlace{}).remote + u':' +
                       it->place.value_or(SpeedPlace{}).path;
        return out;
    };
    p.model->rememberPlace(u"bucket"_s, u"x"_s);
    p.model->rememberPlace(u"loc"_s, u"/tmp"_s);
    p.model->rememberPlace(u"gone"_s, u"x"_s);
    EXPECT_TRUE(places().isEmpty()) << "other kinds and unknown remotes keep nothing";

    // The browser remembers where it goes, never under Shared with me.
    BrowserListers listers = BrowserListers::standard();
    // The listing answers at once with an empty folder, so moving the browser runs no rclone.
    listers.remote = [](RcloneService, RemoteLocation, CancelToken) -> QCoro::Task<QList<RemoteEntry>> {
        co_return QList<RemoteEntry>();
    };
    BrowserModel browser(*p.model, BrowserModel::Side::remote, listers);
    browser.go(RemoteLocation(u"gd"_s, u"Film"_s, false), true);
    // This visit is under Shared with me and comes after Film, yet the Drive record below must
    // still say gd:Film.
    browser.go(RemoteLocation(u"gd"_s, u"From Ann"_s, true), true);
    browser.go(RemoteLocation(u"s"_s, u"upload"_s, false), true);
    EXPECT_EQ(places(), (QStringList{u"kind:drive=gd:Film"_s, u"remote:s=s:upload"_s}));

    // An upload queued remembers where it lands.
    JobPlan upload = plan(Kind::upload, u"db"_s);
    // The plan helper leaves this list empty, so the test names the folder the upload lands in
    // itself.
    upload.refresh = {RemoteLocation(u"db"_s, u"Backup"_s, false)};
    // A held queue starts nothing, so the place has to be remembered when the job is added, not
    // when it runs.
    p.model->queue().setHeld(true);
    p.model->queue().add({upload});
    EXPECT_EQ(places(),
              (QStringList{u"kind:drive=gd:Film"_s, u"kind:dropbox=db:Backup"_s, u"remote:s=s:upload"_s}));
    p.model->queue().stopAll();

    // The spy is made after all the earlier writes, so it sees only what the repeated visit does.
    QSignalSpy changes(&p.settings(), &AppSettings::changed);
    p.model->rememberPlace(u"gd"_s, u"Film"_s);
    EXPECT_TRUE(changes.isEmpty()) << "a repeated visit writes nothing";
}

// With 2 GiB of memory the budget is 1 GiB, and eight jobs at once leave 128 MiB for each. Four
// files with 64 MiB chunks would take 256 MiB, while 32 MiB chunks take exactly 128, so the chunk
// is halved and the number of files stays at 4.
TEST(AppModelSpeed, ADriveUploadOfEightJobsHalvesItsChunkWithinOneGibibyte)
{
    FerrowTest::FakeRclone fake;
    FerrowTest::TempRcloneConfig config;
    const char* stats = R"({"level":"warning","msg":"stats","stats":{"bytes":0,"checks":0,"deletes":0,)"
                        R"("elapsedTime":0.5,"errors":0,"speed":0,"totalBytes":1000,"totalChecks":0,)"
                        R"("totalTransfers":1,"transfers":0},"time":"2025-03-05T09:07:00.000000+00:00"})";
    // Opening for append creates the file if it is not there and leaves any content alone; the
    // temporary QFile closes it again at the end of the statement.
    QFile(config.configPath()).open(QIODevice::Append);
    // The fake program answers each command from this script: its version, the configuration's
    // path, a dump with a single Drive remote, and a copy that prints one stats line and then
    // hangs so that its arguments can be read.
    fake.scenario(u"version v1.60.1\ncommand file\nstdout "_s + config.configPath() +
                  u"\ncommand dump\nstdout {\"gd\":{\"type\":\"drive\"}}\ncommand copy\nstderr "_s +
                  QString::fromLatin1(stats) + u"\nhang\n"_s);
    fake.exportEnvironment();
    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{FerrowTest::FakeRclone::program()};
    options.physicalMemory = memory(2 * quint64(GiB));
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                       QVariantHash{{u"configPath"_s, config.configPath()}, {u"simultaneousJobs"_s, 8}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    ASSERT_EQ(model.remotes().size(), 1);
    // One job is enough: the memory is shared out by the setting of eight, not by how many jobs
    // are running.
    const auto job = model.queue().add({plan(Kind::upload, u"gd"_s)}).value(0);
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return job->processId() > 0 && !argvOf(job->processId()).isEmpty(); }));
    // Read from the running process, so this checks what rclone was really started with and not
    // just what the plan says.
    const QStringList argv = argvOf(job->processId());
    EXPECT_EQ(after(argv, u"--transfers"_s), u"4"_s);
    EXPECT_EQ(after(argv, u"--drive-chunk-size"_s), u"32M"_s) << argv.join(u' ').toStdString();
    ASSERT_TRUE(job->speed);
    // The note keeps the size before the cut as a plain number of MiB, together with the reason
    // for it.
    EXPECT_EQ(job->speed->notes.chunkWas, 64);
    EXPECT_EQ(job->speed->notes.chunkWhy, SpeedWhy::memory);
    // Kept before stopAll(), so the kill does not depend on what a job being stopped still reports
    // as its process.
    const qint64 pid = job->processId();
    model.queue().stopAll();
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // The queue has to notice the end of the process while the model and the fake's files still
    // exist.
    FerrowTest::spinUntil([&] { return model.queue().runningCount() == 0; });
}

namespace {

// Adds nothing to the fixture; it gives the parameterised test below a suite name of its own.
class PinnedUpload : public FerrowTest::BothRclones {};

} // namespace

// Copies a real file with a real rclone and reads the order of its arguments: the plan's number,
// then the general options, then the upload options. When rclone is given such a flag twice the
// last one counts, so the user's words must come after the plan's.
TEST_P(PinnedUpload, RcloneRunsWithThePinnedNumberBeforeTheUsersOwnOptions)
{
    FerrowTest::TempRcloneConfig config;
    config.addRemote(u"loc"_s, u"local"_s);
    const QString source = config.dataFolder() + u"/source"_s;
    QDir().mkpath(source);
    QFile big(source + u"/big.bin"_s);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 4 MiB at the 10 KiB/s set below would take almost seven minutes, far longer than the test
    // needs the process alive.
    big.write(QByteArray(4 << 20, 'x'));
    big.close();
    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{program()};
    // The user's own limit keeps the copy running while its arguments are read.
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                                  {u"rcloneOptions"_s, u"--bwlimit 10k"_s},
                                                                  {u"uploadOptions"_s, u"--checkers 3"_s}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    ASSERT_EQ(model.remotes().size(), 3) << "besides the two of every test configuration";
    model.pin(u"loc"_s, 3);
    JobPlan upload = plan(Kind::upload, u"loc"_s, source);
    upload.destination = u"loc:"_s + config.dataFolder() + u"/dest"_s;
    // The helper has already copied its paths into the arguments, so they must be built again
    // after the destination changes or rclone would get the old one.
    upload.arguments = {u"copy"_s, upload.source, upload.destination};
    const auto job = model.queue().add({upload}).value(0);
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return job->processId() > 0 && !argvOf(job->processId()).isEmpty(); }));
    const QStringList argv = argvOf(job->processId());
    const qsizetype transfers = argv.indexOf(u"--transfers"_s);
    ASSERT_GE(transfers, 0) << argv.join(u' ').toStdString();
    EXPECT_EQ(argv.value(transfers + 1), u"3"_s);
    // An absent flag has index -1, which is below the index before it, so these two comparisons
    // also fail when one of the user's options does not reach the command line.
    EXPECT_LT(transfers, argv.indexOf(u"--bwlimit"_s));
    EXPECT_LT(argv.indexOf(u"--bwlimit"_s), argv.indexOf(u"--checkers"_s));
    EXPECT_EQ(argv.count(u"--transfers"_s), 1);
    ASSERT_TRUE(job->speed);
    EXPECT_EQ(job->speed->source, Source::pin);
    model.queue().stopAll();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model.queue().runningCount() == 0; }));
}

// A TEST_P suite has no tests of its own until it is instantiated, so the suite depends on this
// line to run.
FERROW_ON_BOTH_RCLONES(PinnedUpload);
