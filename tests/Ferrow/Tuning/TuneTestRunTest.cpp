// The speed test as the settings window drives it: which places are tested in which order, why a test
// may not start, and what each pass leaves behind (records, failure sentences, the journal, the meter),
// with a scripted runner in place of rclone.
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Tuning/TuneModel.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::JournalCapture;

namespace {

class Host final : public TuneHost {
public:
    Host() : m_settings(std::make_shared<MemoryStore>()) {}
    AppSettings& settings() const override { return m_settings; }
    const QList<Remote>& remotes() const override { return list; }
    std::optional<RcloneService> service() const override
    {
        if (!hasService)
            return std::nullopt;
        RcloneSettings settings;
        settings.executable = u"/usr/bin/rclone"_s;
        return RcloneService(settings);
    }
    bool clientSwitchRunning() const override { return switchRunning; }
    const QSet<QString>& switching() const override { return switched; }
    int activeTransfers() const override { return transfers; }
    int pendingUploads() const override { return uploads; }
    QString label(const QString& remote) const override { return remote.toUpper(); }
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC); }
    qint64 memoryBudget() const override { return TuneRules::GiB; }
    void countTune(const QString& remote, qint64 up, qint64 down) override
    {
        counted.append({remote, up, down});
    }
    void refreshPower() override { ++powerRefreshes; }
    TaskOwner& tasks() override { return owner; }

    struct Counted {
        QString remote;
        qint64 up = 0;
        qint64 down = 0;
        bool operator==(const Counted&) const = default;
    };
    QList<Remote> list;
    bool hasService = true;
    bool switchRunning = false;
    QSet<QString> switched;
    int transfers = 0;
    int uploads = 0;
    QList<Counted> counted;
    int powerRefreshes = 0;
    TaskOwner owner;

private:
    mutable AppSettings m_settings;
};

SpeedRecord placed(const QString& remote, const QString& path)
{
    SpeedRecord r{4};
    r.place = SpeedPlace{remote, path};
    return r;
}

// An outcome of a clean ladder at 2 and 4 files at once, which earns a record.
TuneOutcome measured(TuneBackend backend, qint64 up)
{
    TuneOutcome o(backend, TuneRules::GiB);
    o.steps = {StepResult{2, 64 << 20, 2.0}, StepResult{4, 64 << 20, 1.0}};
    o.singles = {StepResult{1, 32 << 20, 1.0}};
    o.stopReason = StopReason::flat;
    o.uploaded = up;
    o.downloaded = up / 2;
    return o;
}

void waitUntilIdle(const TuneModel& model)
{
    QTRY_VERIFY_WITH_TIMEOUT(!model.state().isRunning(), 20000);
}

} // namespace

TEST(TuneTestRun, PassesTakeTheOpenPlaceFirstThenRecordsByKeySkippingStaleOnes)
{
    Host host;
    host.list = {{u"gd2"_s, u"drive"_s, {}},
                 {u"box"_s, u"dropbox"_s, {}},
                 {u"nas"_s, u"sftp"_s, {}},
                 {u"was-sftp"_s, u"s3"_s, {}},
                 {u"gd"_s, u"drive"_s, {}}};
    host.settings().setLastRemote(u"gd2"_s);
    host.settings().setLastPath(u"Work/Now"_s);
    host.settings().setSpeedRecords(toJson(SpeedRecords{
        {u"remote:nas"_s, placed(u"nas"_s, u"srv"_s)},
        {u"kind:drive"_s, placed(u"gd"_s, u"Old"_s)}, // the open Drive remote wins
        {u"kind:dropbox"_s, placed(u"box"_s, u"Team"_s)},
        {u"remote:gone"_s, placed(u"gone"_s, u"x"_s)},         // its remote was removed
        {u"remote:was-sftp"_s, placed(u"was-sftp"_s, u"y"_s)}, // a remote of the kind other keeps its own key
        {u"remote:moved"_s, placed(u"gd"_s, u"z"_s)},          // its remote is a Drive remote now
        {u"remote:bare"_s, SpeedRecord{4}},                    // no place
    }));
    const QList<TuneModel::Pass> got = TuneModel::passes(host);
    const QList<TuneModel::Pass> want{
        {u"kind:drive"_s, {u"gd2"_s, u"Work/Now"_s}, TuneBackend::drive},
        {u"kind:dropbox"_s, {u"box"_s, u"Team"_s}, TuneBackend::dropbox},
        {u"remote:nas"_s, {u"nas"_s, u"srv"_s}, TuneBackend::sftp},
        {u"remote:was-sftp"_s, {u"was-sftp"_s, u"y"_s}, TuneBackend::other},
    };
    EXPECT_EQ(got, want);

    host.settings().setLastRemote(u"unlisted"_s);
    ASSERT_FALSE(TuneModel::passes(host).isEmpty());
    EXPECT_EQ(TuneModel::passes(host).first().key, u"kind:drive"_s)
        << "an unlisted last remote gives no first pass";
    EXPECT_EQ(TuneModel::passes(host).first().place, (SpeedPlace{u"gd"_s, u"Old"_s}));
}

TEST(TuneTestRun, WhyNotAnswersTheFirstReasonThatApplies)
{
    Host host;
    TuneModel model(host);
    host.switchRunning = true;
    host.hasService = false;
    host.transfers = 1;
    const auto step = [&] { return model.whyNot().value_or(u"(none)"_s); };
    EXPECT_EQ(step(), u"Wait until the client ID switch ends."_s);
    host.switchRunning = false;
    host.switched = {u"gd"_s};
    EXPECT_EQ(step(), u"Wait until the client ID switch ends."_s);
    host.switched.clear();
    EXPECT_EQ(step(), u"rclone was not found, so there is nothing to test with."_s);
    host.hasService = true;
    EXPECT_EQ(step(), u"Add a remote first, then open a folder on it. The test runs there."_s);
    host.list = {{u"nas"_s, u"sftp"_s, {}}};
    EXPECT_EQ(step(), u"Open a folder on a remote first. The test runs there."_s);
    host.settings().setLastRemote(u"nas"_s);
    EXPECT_EQ(step(), u"Wait for the transfers to finish. The test needs the whole line."_s);
    host.transfers = 0;
    host.uploads = 1;
    EXPECT_EQ(step(), u"Wait for the transfers to finish. The test needs the whole line."_s);
    host.uploads = 0;
    EXPECT_EQ(model.whyNot(), std::nullopt);
}

TEST(TuneTestRun, ACancelDuringTheSecondOfThreePassesKeepsTheFirstRecordAndEndsCancelled)
{
    JournalCapture journal;
    Host host;
    host.list = {{u"gd"_s, u"drive"_s, {}}, {u"box"_s, u"dropbox"_s, {}}, {u"nas"_s, u"sftp"_s, {}}};
    host.settings().setLastRemote(u"gd"_s);
    host.settings().setLastPath(u"Tests"_s);
    host.settings().setSpeedRecords(toJson(SpeedRecords{{u"kind:dropbox"_s, placed(u"box"_s, u"T"_s)},
                                                        {u"remote:nas"_s, placed(u"nas"_s, u"n"_s)}}));
    TuneModel model(host);
    QList<QString> ran;
    QList<QString> titles;
    model.setRunner(
        [&](TuneModel::PassJob job, TuneModel::Progress progress, CancelToken) -> QCoro::Task<TuneOutcome> {
            ran.append(job.location.remote);
            titles.append(model.runningTitle());
            if (job.location.remote == u"box") {
                // What the pass reported from its own thread before the cancel reached it.
                TuneProgress p;
                p.outcome = TuneOutcome(TuneBackend::dropbox, TuneRules::GiB);
                p.outcome.uploaded = 5000;
                p.outcome.downloaded = 0;
                std::thread([&] { progress(p); }).join();
                model.cancel();
                throw CancellationError();
            }
            co_return measured(job.backend, 1000);
        });
    model.start();
    waitUntilIdle(model);

    EXPECT_EQ(ran, (QList<QString>{u"gd"_s, u"box"_s}));
    EXPECT_EQ(titles, (QList<QString>{u"Testing Google Drive, 1 of 3"_s, u"Testing Dropbox, 2 of 3"_s}));
    EXPECT_EQ(model.state(), TuneModel::State::idle());
    const SpeedRecords records = speedRecords(host.settings().speedRecords());
    EXPECT_TRUE(records.value(u"kind:drive"_s).isTested());
    EXPECT_FALSE(records.value(u"kind:dropbox"_s).isTested());
    EXPECT_TRUE(model.failures().isEmpty()) << "a cancelled pass leaves no sentence";
    EXPECT_EQ(host.counted, (QList<Host::Counted>{{u"gd"_s, 1000, 500}, {u"box"_s, 5000, 0}}))
        << "a cancelled pass still counts what it moved";
    EXPECT_GE(host.powerRefreshes, 2);

    const auto ends = journal.named(u"transfer.tune_end"_s);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(JournalCapture::field(ends[0], u"state"_s)->text(), u"cancelled"_s);
    EXPECT_EQ(JournalCapture::field(ends[0], u"passes"_s)->toInt(), 3);
    EXPECT_EQ(JournalCapture::field(ends[0], u"finished"_s)->toInt(), 1);
    const auto passEnds = journal.named(u"transfer.tune_pass_end"_s);
    ASSERT_EQ(passEnds.size(), 2);
    EXPECT_EQ(JournalCapture::field(passEnds[0], u"state"_s)->text(), u"done"_s);
    EXPECT_EQ(JournalCapture::field(passEnds[0], u"from"_s)->toInt(), rules(TuneBackend::drive).start);
    EXPECT_EQ(JournalCapture::field(passEnds[1], u"state"_s)->text(), u"cancelled"_s);
    EXPECT_EQ(JournalCapture::field(passEnds[1], u"up"_s)->toInt(), 5000);
}

TEST(TuneTestRun, AFailedPassLeavesItsSentenceForgetsARefusedPlaceAndTheNextPassRuns)
{
    JournalCapture journal;
    Host host;
    host.list = {{u"nas"_s, u"sftp"_s, {}}, {u"bucket"_s, u"s3"_s, {}}};
    host.settings().setLastRemote(u"bucket"_s);
    host.settings().setSpeedRecords(toJson(SpeedRecords{{u"remote:nas"_s, placed(u"nas"_s, u"ro"_s)}}));
    TuneModel model(host);
    ASSERT_TRUE(model.rows().size() == 1) << "an untested other remote has no row before it fails";
    model.setRunner([&](TuneModel::PassJob job, TuneModel::Progress,
                        CancelToken) -> QCoro::Task<TuneOutcome> {
        if (job.location.remote == u"bucket")
            throw TuneError::rcloneFailed(RcloneError::failed(1, u"ERROR : Failed to copy: ACCESS DENIED"_s));
        throw TuneError::rcloneFailed(RcloneError::failed(1, u"Failed to mkdir: Permission denied"_s));
        co_return TuneOutcome();
    });
    model.start();
    waitUntilIdle(model);
    EXPECT_EQ(model.state(), TuneModel::State::done());
    EXPECT_FALSE(speedRecords(host.settings().speedRecords()).contains(u"remote:nas"_s))
        << "an untested record of a refused place goes";
    const auto failed = journal.named(u"transfer.tune_failed"_s);
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(JournalCapture::field(failed[0], u"cause"_s)->text(), u"rclone_failed"_s);
    EXPECT_TRUE(JournalCapture::field(failed[0], u"forgot"_s)->toBool());
    EXPECT_TRUE(JournalCapture::field(failed[1], u"forgot"_s)->toBool());
    const QList<TuneModel::Row> rows = model.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].title, u"bucket"_s);
    ASSERT_TRUE(rows[1].failure);
    EXPECT_TRUE(rows[1].failure->startsWith(u"The test could not send files here. rclone said: "_s));
    EXPECT_TRUE(rows[1].tip.endsWith(u" The numbers from before stay."_s));
}

// rclone's words end without a full stop: the tip ends their sentence before its own.
TEST(TuneTestRun, AFailureTipEndsItsSentenceBeforeTheNumbersStay)
{
    const std::pair<QString, QString> rows[] = {
        {u"The test could not send files here. rclone said: Failed to copy: ACCESS DENIED"_s,
         u"The test could not send files here. rclone said: Failed to copy: ACCESS DENIED. The numbers from "
         u"before stay."_s},
        {u"The test took too long."_s, u"The test took too long. The numbers from before stay."_s},
        {u"Is the place full? "_s, u"Is the place full? The numbers from before stay."_s},
    };
    for (const auto& [failure, tip] : rows)
        EXPECT_EQ(TuneModel::tip(std::nullopt, failure), tip);
}

TEST(TuneTestRun, FailureSentencesAndRefusedFolders)
{
    const auto rcloneSaid = [](const QString& message) {
        return std::make_exception_ptr(TuneError::rcloneFailed(RcloneError::failed(1, message)));
    };
    const QString longMessage(200, u'x');
    const QString said = TuneModel::words(rcloneSaid(longMessage));
    EXPECT_EQ(said, u"The test could not send files here. rclone said: "_s + QString(150, u'x') + u"..."_s);
    EXPECT_EQ(TuneModel::words(std::make_exception_ptr(TuneError::noRoom())),
              u"There is not enough free space on this computer for the test."_s);
    EXPECT_EQ(TuneModel::words(std::make_exception_ptr(std::runtime_error("x"))),
              u"The test stopped before it finished."_s);
    EXPECT_EQ(TuneModel::cause(std::make_exception_ptr(std::runtime_error("x"))), u"stopped"_s);

    struct Case {
        QString message;
        bool refused;
    };
    const QList<Case> cases{
        {u"Failed to copy: ACCESS DENIED"_s, true},
        {u"googleapi: Error 403: insufficientFilePermissions"_s, true},
        {u"directory not found"_s, true},
        // Drive may not list the folder it has just made; that says nothing about the place.
        {u"error reading source root directory: directory not found: T/.ferrow-tune-0a1b2c3d"_s, false},
        {u"couldn't connect: connection refused"_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TuneModel::folderRefused(rcloneSaid(c.message)), c.refused) << c.message.toStdString();
    EXPECT_TRUE(TuneModel::folderRefused(std::make_exception_ptr(TuneError::couldNotWrite())));
    EXPECT_FALSE(
        TuneModel::folderRefused(std::make_exception_ptr(TuneError::rcloneFailed(RcloneError::offline()))));
}

TEST(TuneTestRun, CarryOnceWaitsForRemotesAndKeepsStoredRecords)
{
    auto store = std::make_shared<MemoryStore>();
    store->set(StoredValue(qint64(12)), u"transfers"_s);
    AppSettings settings(store);
    ASSERT_TRUE(settings.hadOldTransfers());
    SpeedRecord tested{6};
    tested.testedAt = QDateTime::currentDateTimeUtc();
    settings.setSpeedRecords(toJson(SpeedRecords{{u"kind:drive"_s, tested}}));
    TuneModel::carryOnce(settings, {});
    EXPECT_FALSE(settings.speedCarried()) << "no remotes yet: the next load tries again";
    TuneModel::carryOnce(settings, {{u"gd"_s, u"drive"_s, {}}, {u"nas"_s, u"sftp"_s, {}}});
    EXPECT_TRUE(settings.speedCarried());
    const SpeedRecords records = speedRecords(settings.speedRecords());
    EXPECT_EQ(records.value(u"kind:drive"_s), tested);
    ASSERT_TRUE(records.contains(u"remote:nas"_s));
    EXPECT_TRUE(records.value(u"remote:nas"_s).carried.value_or(false));
}
