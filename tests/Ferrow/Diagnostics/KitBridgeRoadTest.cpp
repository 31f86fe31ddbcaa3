#include "Ferrow/Diagnostics/LogShare.h"

#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Journal/Journal.h"
#include "VeyLogKit/Recorder.h"
#include "support/FakeIntake.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::FakeIntake;
using VeyLogKit::VeyLog;

namespace {

// The steps of every record the intake has received, in order.
QStringList stepsAt(const FakeIntake& intake)
{
    QStringList steps;
    for (qsizetype i = 0; i < intake.count(); ++i)
        for (const QJsonValue record : intake.body(i).value(u"r"_s).toArray())
            if (record[u"k"_s].toString() == u"step"_s || record[u"k"_s].toString() == u"error"_s)
                steps.append(record[u"n"_s].toString());
    return steps;
}

QJsonObject recordOf(const FakeIntake& intake, const QString& step)
{
    for (qsizetype i = 0; i < intake.count(); ++i)
        for (const QJsonValue record : intake.body(i).value(u"r"_s).toArray())
            if (record[u"n"_s].toString() == step)
                return record.toObject();
    return {};
}

} // namespace

// The kit keeps one recorder for the whole process, so the road's whole life is one test: the journal
// of a launch, the bridge with a day near its rest edge, the kit recording under the development slug,
// nothing sent while sending is off, then the records at the intake stand-in, within their pots and
// without a name, path or address in the clear.
TEST(KitBridgeRoadTest, JournalEventsReachTheIntakeThroughTheKitWithinTheirPots)
{
    QTemporaryDir dir;
    FakeIntake intake;
    auto writer =
        std::make_shared<JournalWriter>(dir.filePath(u"journal"_s), JournalWriter::Limits(), false,
                                        dir.filePath(u"home"_s), dir.filePath(u"run"_s), "test-key");
    Journal::install(writer);

    DoorDay day;
    day.day = QDateTime::currentMSecsSinceEpoch() / 86'400'000;
    day.rest = 7998;
    const auto store = std::make_shared<MemoryDayStore>(day);
    LogShare::Options options;
    options.store = store;
    options.kit = {QFile::encodeName(dir.filePath(u"kit"_s)).toStdString(), false};
    options.sending = false;
    options.endpoint = intake.endpoint();
    const auto bridge = LogShare::start(*writer, std::nullopt, QProcessEnvironment(), options);
    EXPECT_FALSE(VeyLog::recorder()) << "the kit starts at the first output, never at set-up";
    AppSettings settings(std::make_shared<MemoryStore>());
    settings.setSendLog(false);
    LogShare::follow(settings);

    Journal::setTables({{u"zanzibar"_s, u"sftp"_s}}, {{u"zanzibar"_s, u"secret-host.example.org:2222"_s}});
    Journal::beginRun(u"a1b2c3d4"_s, {{u"app"_s, JournalValue::word(u"1.2.3"_s)}});
    const QUuid job = QUuid::createUuid();
    const QString home = dir.filePath(u"home"_s);
    Journal::info(JournalArea::ui, u"sheet"_s, {{u"kind"_s, JournalValue::word(u"rename"_s)}});
    Journal::info(JournalArea::ui, u"sheet"_s, {{u"kind"_s, JournalValue::word(u"rename"_s)}});
    Journal::info(JournalArea::transfer, u"start"_s,
                  {{u"id"_s, JournalValue::id(job)},
                   {u"src"_s, JournalValue::location(home + u"/Confidential Plans/budget.pdf"_s)},
                   {u"dst"_s, JournalValue::location(u"zanzibar:Vault/Secret Project"_s)}});
    Journal::info(JournalArea::transfer, u"file"_s,
                  {{u"id"_s, JournalValue::id(job)},
                   {u"file"_s, JournalValue::location(home + u"/Confidential Plans/budget.pdf"_s)},
                   {u"ms"_s, JournalValue::integer(120)}});
    Journal::error(
        JournalArea::transfer, u"problem"_s,
        {{u"id"_s, JournalValue::id(job)},
         {u"msg"_s, JournalValue::message(u"dial tcp secret-host.example.org:2222: no such host"_s)}});
    Journal::info(JournalArea::transfer, u"end"_s, {{u"id"_s, JournalValue::id(job)}});
    // Both real rclones list a folder (a quick success, a debug event) and a missing one (a warning).
    FerrowTest::TempRcloneConfig config;
    int rclones = 0;
    for (const FerrowTest::RealRclone which :
         {FerrowTest::RealRclone::debian, FerrowTest::RealRclone::newest}) {
        RcloneSettings engine;
        engine.executable = FerrowTest::rcloneProgram(which);
        if (engine.executable.isEmpty())
            continue;
        engine.configPath = config.configPath();
        const RcloneService service(engine);
        FerrowTest::runTask(service.run({u"lsjson"_s, u"local:"_s + config.dataFolder()}));
        EXPECT_THROW(
            FerrowTest::runTask(service.run({u"lsjson"_s, u"local:"_s + config.dataFolder() + u"/gone"_s})),
            RcloneError);
        ++rclones;
    }
    EXPECT_GE(rclones, 1);
    Journal::flush();

    VeyLogKit::Recorder* recorder = VeyLog::recorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->config().app, "ferrow-mac-dev");
    EXPECT_EQ(recorder->config().channel, VeyLogKit::Channel::dev);
    recorder->waitForQueue();
    EXPECT_EQ(intake.count(), 0) << "sending is off: the records wait in the kit's store";

    settings.setSendLog(true);
    EXPECT_TRUE(recorder->sendingAllowed());
    recorder->onQueue([recorder] { recorder->sendNow("send"); });
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return intake.count() >= 1 && !recorder->sendingState().inFlight; }));

    // Launch and the first sheet fill the rest pot to its edge; past it the second sheet is refused,
    // the transfer's start, end and server pass, a warning or error always does, and so does the
    // first late minute summary of the day.
    const QStringList steps = stepsAt(intake);
    EXPECT_EQ(steps,
              (QStringList{u"ferrow.app.launch"_s, u"ferrow.ui.sheet"_s, u"ferrow.transfer.start"_s,
                           u"ferrow.remote.server"_s, u"ferrow.transfer.file"_s, u"ferrow.transfer.problem"_s,
                           u"ferrow.transfer.minute"_s, u"ferrow.transfer.end"_s} +
               QStringList(2 * rclones, u"ferrow.rclone.cmd"_s)))
        << steps.join(u' ').toStdString();
    EXPECT_EQ(store->kept()->rest, 8005 + rclones);
    EXPECT_EQ(store->kept()->debug, rclones);
    EXPECT_EQ(store->kept()->file, 1);
    EXPECT_EQ(store->kept()->dropped, 1);

    // Under the development slug the kit takes no server field, so the server travels as a reference.
    const QJsonObject server = recordOf(intake, u"ferrow.remote.server"_s)[u"f"_s].toObject();
    EXPECT_EQ(server[u"kind"_s].toString(), u"sftp"_s);
    EXPECT_TRUE(server[u"server_ref"_s].toString().startsWith(u'#'))
        << server[u"server_ref"_s].toString().toStdString();
    EXPECT_FALSE(server.contains(u"server"_s));
    const QJsonObject problem = recordOf(intake, u"ferrow.transfer.problem"_s);
    EXPECT_EQ(problem[u"k"_s].toString(), u"error"_s);
    EXPECT_EQ(problem[u"en"_s].toString(), u"Ferrow.transfer"_s);
    EXPECT_EQ(problem[u"ec"_s].toInteger(), DoorError::codeOf("ferrow.transfer.problem"));
    EXPECT_EQ(problem[u"f"_s][u"cause"_s].toString(), u"offline"_s);
    const QJsonObject start = recordOf(intake, u"ferrow.transfer.start"_s)[u"f"_s].toObject();
    EXPECT_EQ(start[u"src_at"_s].toString(), u"home"_s);
    EXPECT_EQ(start[u"src_ext"_s].toString(), u"pdf"_s);
    EXPECT_EQ(start[u"dst_kind"_s].toString(), u"sftp"_s);

    const QJsonObject failed = recordOf(intake, u"ferrow.rclone.cmd"_s);
    EXPECT_EQ(failed[u"f"_s][u"verb"_s].toString(), u"lsjson"_s);

    for (qsizetype i = 0; i < intake.count(); ++i) {
        const QByteArray body = intake.request(i).body;
        EXPECT_FALSE(body.contains(QFile::encodeName(config.folder()))) << body.toStdString();
        for (const char* secret : {"zanzibar", "secret-host", "Confidential", "budget", "Vault",
                                   "Secret Project", "home/", "2222", "test-key"})
            EXPECT_FALSE(body.contains(secret)) << secret << " in " << body.toStdString();
    }
    Journal::uninstall();
}
