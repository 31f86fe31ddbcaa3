// The owner's page steering uploads on this computer through the stand-in cloud: the test writes the
// page's commands and the real root model carries them out with a real rclone (Debian's and the
// newest) into a served SFTP remote; the refusals with their sentences; the list of web uploads.

#include "Ferrow/WebControl/WebControlModel.h"

#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Async/Clock.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/SecretsOutOfJournal.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"
#include "support/WebAppStand.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;
using FerrowTest::write;

namespace {

// Initialising a namespace-scope variable registers the environment before main runs, so it is in
// place before the first test. GoogleTest takes ownership of the object, which is why nothing here
// deletes it; the pointer exists to give the call a place to run.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new FerrowTest::SecretsOutOfJournal);

// Ids are compared as text with record keys and with the remembered list, and those comparisons
// are case-sensitive. QUuid prints lower case in braces, so both the braces and the case have to
// change before a lookup such as contains() can match.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The fixture gives a test a running app with one allowed folder, Shoot, and one served remote,
// with web control on and the remotes already published. A test plays the page by writing commands
// through send() and reading records through status(), or it asks the model directly through
// web->web().
class WebActions : public FerrowTest::BothRclones {
protected:
    // The order matters: environment variables first so child processes inherit them, then the
    // server, then the app, and the web switch last. The final wait lets a test look up the
    // remote's id straight away.
    void SetUp() override
    {
        BothRclones::SetUp();
        // A fatal failure or a skip in the base's SetUp returns from that function alone, so it
        // has to be checked again here before anything is built on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(runtime.isValid());
        // The XDG base directory specification wants the runtime directory open to its owner
        // alone, mode 0700.
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // rclone reads its cache folder from this variable. Pointing it into the temporary config
        // folder keeps the user's own cache out of the test.
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        // The folder has to exist before the server starts, since it is what the server serves.
        QDir().mkpath(served(QString()));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, served(QString()), program());
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
        write(mine(u"Shoot/a.mov"_s), "first take");
        write(mine(u"Shoot/Stills/b.jpg"_s), "a still");
        // Slow enough under the limit below to be stopped while it runs.
        write(mine(u"Big/film.mov"_s), QByteArray(4 * 1024 * 1024, 'x'));

        AppModel::Options options;
        options.home = config.folder();
        // The list holds just the rclone under test, so the app has no other candidate to pick
        // from it.
        options.candidates = QStringList{program()};
        options.clock = std::make_shared<BootClock>();
        options.wallClock = std::make_shared<SystemWallClock>();
        // These three options are turned off and handed to the settings before the app starts. The
        // tests wait at most 90 seconds for an upload to end.
        UploadOptions quick;
        quick.waitUntilQuiet = false;
        quick.lastCheck = false;
        quick.report = false;
        // rclone reads 20k as 20 KiB a second. The 4 MiB film therefore needs 4194304 / 20480,
        // about 205 seconds, well beyond the 30 seconds the tests wait for a job to be seen
        // running, while the files of a few bytes are hardly slowed.
        web =
            std::make_unique<FerrowTest::WebAppStand>(u"owner-1"_s, std::move(options),
                                                      QVariantHash{{u"configPath"_s, config.configPath()},
                                                                   {u"detectAccounts"_s, false},
                                                                   {u"rcloneOptions"_s, u"--bwlimit 20k"_s}});
        web->settings().setLaterOptions(quick);
        FerrowTest::runTask(web->app->start(), 60s);
        ASSERT_EQ(web->app->phase(), AppModel::Phase::ready);
        // An empty optional means the folder was accepted; otherwise it would carry the reason.
        ASSERT_EQ(web->web().addFolder(mine(u"Shoot"_s)), std::nullopt);
        // Two steps are needed: the setting stores the choice, and switchChanged() makes the model
        // act on it.
        web->settings().setWebControlOn(true);
        web->web().switchChanged();
        ASSERT_TRUE(web->reach(WebControlState::online()));
        // Being online does not yet mean the remotes are published. Without this wait a test could
        // read an empty id and send it as its destination.
        ASSERT_TRUE(spinUntil([&] { return !remoteID(sftp->remote()).isEmpty(); }, 20s));
    }
    // GoogleTest calls TearDown even when SetUp failed or skipped, so the stand or its app may not
    // exist here.
    void TearDown() override
    {
        if (web && web->app) {
            web->app->queue().stopAll();
            // idle() counts a waiting task as unfinished, so a task due in an hour would hold the
            // wait below for its full 20 seconds if it were not cancelled first.
            for (UploadTask* task : web->app->uploads().tasks())
                web->app->uploads().cancel(*task);
            spinUntil([&] { return idle(); }, 20s);
        }
        // The app goes before the server it uploads to, and the environment variables go last,
        // once neither is left to use them.
        web.reset();
        sftp.reset();
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("RCLONE_CACHE_DIR");
    }

    // Local sources live under mine/ and the server's files under served/. Uploading Shoot to the
    // path "in" on the remote should thus show up as served("in/Shoot/...").
    QString mine(const QString& name) const { return config.dataFolder() + u"/mine/"_s + name; }
    QString served(const QString& name) const { return config.dataFolder() + u"/served/"_s + name; }
    // Idle needs both lists settled: no active job in the queue, and no task that is still waiting
    // or running.
    bool idle() const
    {
        for (const auto& job : web->app->queue().jobs())
            if (job->isActive())
                return false;
        for (const UploadTask* task : web->app->uploads().tasks())
            if (!task->state().isEnded())
                return false;
        return true;
    }

    // The page's side: the published records and the commands it writes.
    QJsonObject status(const QString& member) const
    {
        // A record not published yet reads as an empty object rather than an error, so callers can
        // poll this until the key they want appears.
        return web->stand.cloud.value(web->devicePath(u"status/"_s + member)).toObject();
    }
    // Records are keyed by ids the page uses in its commands, while a test knows the visible name,
    // found under "n" or "l". The comparison is exact, case included. With two records of one name
    // the first in key order wins, and an empty string means there is none.
    QString keyNamed(const QString& member, const QString& name) const
    {
        const QJsonObject records = status(member);
        for (auto it = records.begin(); it != records.end(); ++it)
            if (it.value().toObject().value(u"n"_s).toString() == name ||
                it.value().toObject().value(u"l"_s).toString() == name)
                return it.key();
        return {};
    }
    QString remoteID(const QString& label) const { return keyNamed(u"remotes"_s, label); }
    // Plays one round of the page: stamp the request, write it under a fresh command id, then wait
    // for a final result. If none comes within 20 seconds, whatever is there is returned, so the
    // caller's check of "state" or "msg" fails instead of the test hanging.
    QJsonObject send(QJsonObject request)
    {
        // The counter is padded to four digits, so the first command of a test is c0001 and the
        // tenth c0010, and text order matches sending order.
        const QString id = u"c%1"_s.arg(++commands, 4, 10, QChar(u'0'));
        // The page stamps commands in the cloud's time, so the engine's offset is added to this
        // computer's clock. Milliseconds since 1970 fit a double exactly, which is what a JSON
        // number holds.
        const double serverNow =
            double(QDateTime::currentMSecsSinceEpoch()) + web->web().engine()->offsetMs();
        request.insert(u"issuedAt"_s, serverNow);
        const QString at = web->devicePath(u"commands/"_s + id);
        web->stand.cloud.setValue(at + u"/request"_s, request);
        spinUntil(
            [&] {
                // An empty state means no result has been written yet and "running" means the work
                // is under way. Anything else, refusal included, ends the wait.
                const QString state = web->stand.cloud.value(at + u"/result/state"_s).toString();
                return !state.isEmpty() && state != u"running"_s;
            },
            20s);
        return web->stand.cloud.value(at + u"/result"_s).toObject();
    }
    // Picks the task with the latest creation time, or null when there are none. On equal times
    // the earlier one in the list stays, because the comparison is strict. Call it right after the
    // command that should have made the task.
    UploadTask* newest() const
    {
        UploadTask* out = nullptr;
        for (UploadTask* task : web->app->uploads().tasks())
            if (!out || task->createdAt() > out->createdAt())
                out = task;
        return out;
    }
    // Waits for any ending and then asks which one it was, so a failed or cancelled task gives
    // false at once instead of using up the 90 seconds.
    bool finished(const UploadTask* task) const
    {
        return spinUntil([&] { return task->state().isEnded(); }, 90s) &&
               task->state().is == UploadTask::State::Case::finished;
    }

    // Members are destroyed in reverse order, so the config, whose folders the server and the app
    // use, is declared first and outlives both.
    FerrowTest::TempRcloneConfig config;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    QTemporaryDir runtime;
    std::unique_ptr<FerrowTest::WebAppStand> web;
    int commands = 0;
};

// One long story on a single app: later steps name tasks made by earlier ones, and the counts
// checked along the way include them, so steps cannot be moved freely.
TEST_P(WebActions, ThePageSchedulesRunsAgainStartsCancelsAndStopsRealWork)
{
    const QString folderID = keyNamed(u"from"_s, u"Shoot"_s);
    ASSERT_FALSE(folderID.isEmpty());
    EXPECT_TRUE(remoteID(u"local"_s).isEmpty()) << "this computer's own disk is no destination";
    const QString to = remoteID(sftp->remote());

    // An allowed folder, now: a real task runs to its end and is remembered as the page's.
    QJsonObject answer = send({{u"type"_s, u"scheduleUpload"_s},
                               {u"fromId"_s, folderID},
                               {u"toId"_s, to},
                               {u"toPath"_s, u"in"_s},
                               {u"delaySec"_s, 0}});
    ASSERT_EQ(answer.value(u"state"_s).toString(), u"done"_s)
        << answer.value(u"msg"_s).toString().toStdString();
    // The task already exists when the command's result says done, so no wait is needed before
    // fetching it.
    UploadTask* first = newest();
    ASSERT_NE(first, nullptr);
    // A delay of 0 leaves the task without a date at all, rather than with one set to the present.
    EXPECT_EQ(first->fireDate(), std::nullopt);
    EXPECT_TRUE(first->spec().keepsExisting);
    // The remembered ids are in upper case without braces, the form idText() gives.
    EXPECT_EQ(web->settings().webUploadIDs(), QStringList{idText(first->id())});
    ASSERT_TRUE(finished(first)) << first->state().name().toStdString() << " "
                                 << first->state().text.toStdString();
    // The folder keeps its own name under the chosen path, and its subfolder is kept too.
    QFile landed(served(u"in/Shoot/Stills/b.jpg"_s));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), "a still");
    // The ended task must reach the page's records as well, since the page can only run again what
    // it can see.
    ASSERT_TRUE(spinUntil([&] { return status(u"tasks"_s).contains(idText(first->id())); }, 10s));

    // Run again in an hour: a new task waits, counts as a waiting web upload, and starts now.
    answer = send(
        {{u"type"_s, u"runAgain"_s}, {u"taskId"_s, idText(first->id()).toLower()}, {u"delaySec"_s, 3600}});
    // The command carried the task's id in lower case although the records hold it in upper case,
    // so this answer also shows that the lookup ignores case.
    ASSERT_EQ(answer.value(u"state"_s).toString(), u"done"_s);
    UploadTask* again = newest();
    // Running again must make a second task and leave the ended one as it is.
    ASSERT_NE(again, first);
    // Guards the dereference on the next line.
    ASSERT_TRUE(again->fireDate());
    // The minute of tolerance covers the time spent in send(), which may wait up to 20 seconds,
    // and the whole seconds secsTo() counts in.
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*again->fireDate())), 3600, 60);
    EXPECT_TRUE(again->spec().keepsExisting);
    // The first upload has ended, so just the new one counts.
    EXPECT_EQ(web->web().webUploadsWaiting(), 1);
    answer = send({{u"type"_s, u"startNow"_s}, {u"taskId"_s, idText(again->id())}});
    ASSERT_EQ(answer.value(u"state"_s).toString(), u"done"_s);
    EXPECT_TRUE(finished(again));
    EXPECT_EQ(web->web().webUploadsWaiting(), 0);
    // The task has run to its end, so a second start has nothing to act on. A refusal arrives as a
    // final result as well, with its sentence in "msg".
    answer = send({{u"type"_s, u"startNow"_s}, {u"taskId"_s, idText(again->id())}});
    EXPECT_EQ(answer.value(u"msg"_s).toString(), u"That upload is not waiting"_s);

    // Another, cancelled from the page; a second cancel is refused.
    answer = send({{u"type"_s, u"runAgain"_s}, {u"taskId"_s, idText(first->id())}, {u"delaySec"_s, 3600}});
    // Fetched before the cancel command, so the pointer is surely the task that runAgain has just
    // made.
    UploadTask* cancelled = newest();
    answer = send({{u"type"_s, u"cancelTask"_s}, {u"taskId"_s, idText(cancelled->id())}});
    ASSERT_EQ(answer.value(u"state"_s).toString(), u"done"_s);
    EXPECT_EQ(cancelled->state().is, UploadTask::State::Case::cancelled);
    answer = send({{u"type"_s, u"cancelTask"_s}, {u"taskId"_s, idText(cancelled->id())}});
    EXPECT_EQ(answer.value(u"msg"_s).toString(), u"That upload is not pending"_s);
    // The first upload, its second run and the cancelled one: an id stays in the list after its
    // task has ended.
    EXPECT_EQ(web->settings().webUploadIDs().size(), 3);

    // The ended tasks cleared: their ids leave the list with the next web upload.
    web->app->uploads().clearFinished();
    // Clearing alone does not shorten the list of ids; it is pruned when this new web upload is
    // remembered, which leaves one id out of four. The task pointers taken above are not used
    // after the clearing.
    answer = send({{u"type"_s, u"scheduleUpload"_s},
                   {u"fromId"_s, folderID},
                   {u"toId"_s, to},
                   {u"toPath"_s, u"later"_s},
                   {u"delaySec"_s, 3600}});
    ASSERT_EQ(answer.value(u"state"_s).toString(), u"done"_s);
    EXPECT_EQ(web->settings().webUploadIDs(), QStringList{idText(newest()->id())});

    // A real rclone job into the served remote, stopped from the page.
    JobPlan plan;
    // This plan goes straight into the queue, without an upload task, because stopTransfer names a
    // job by its plan's id.
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::upload;
    plan.title = u"Big"_s;
    plan.source = mine(u"Big"_s);
    plan.destination = sftp->remote() + u":copied"_s;
    plan.arguments = {u"copy"_s, plan.source, plan.destination};
    const std::shared_ptr<TransferJob> job = web->app->queue().add({plan}).first();
    // Stopping is tested on a job in progress, so it has to be seen running first. The bandwidth
    // limit keeps it there.
    ASSERT_TRUE(spinUntil([&] { return job->state().is == TransferJob::State::Case::running; }, 30s));
    answer = send({{u"type"_s, u"stopTransfer"_s}, {u"transferId"_s, idText(plan.id)}});
    ASSERT_EQ(answer.value(u"state"_s).toString(), u"done"_s);
    // The command is answered when the stop has been asked for; the rclone process may take longer
    // to end, hence the second wait.
    EXPECT_TRUE(spinUntil([&] { return job->state().is == TransferJob::State::Case::stopped; }, 30s));
    answer = send({{u"type"_s, u"stopTransfer"_s}, {u"transferId"_s, idText(plan.id)}});
    EXPECT_EQ(answer.value(u"msg"_s).toString(), u"That transfer is not running"_s);
}

// Most checks here ask the model directly, without a command through the cloud, so that many cases
// can run against one app and the exact sentence can be compared.
TEST_P(WebActions, RefusalsSayWhyInTheirOwnWords)
{
    WebControlModel& model = web->web();
    const QString to = sftp->remote();
    // An allowed folder deleted since; a folder never allowed.
    QDir().mkpath(mine(u"Gone"_s));
    // The folder must exist to be accepted. Deleting it afterwards shows that being on the list is
    // not enough once the folder is gone.
    ASSERT_EQ(model.addFolder(mine(u"Gone"_s)), std::nullopt);
    QDir(mine(u"Gone"_s)).removeRecursively();
    QDir().mkpath(mine(u"Other"_s));
    // A name long enough that the upload check's sentence runs to 250 characters.
    const QString longName = QString(164, u'n');
    // Two folders in different places share one name, so both would land in the same folder under
    // "in". That clash is what the upload check objects to.
    QDir().mkpath(mine(u"one/"_s) + longName);
    QDir().mkpath(mine(u"two/"_s) + longName);
    ASSERT_EQ(model.addFolder(mine(u"two/"_s) + longName), std::nullopt);
    // Takes the name at the destination by scheduling the first folder an hour ahead, so it is
    // still waiting when the second is checked. It goes through the task center and not the page,
    // so it is no web upload.
    ASSERT_NE(web->app->uploads().schedule(
                  UploadSpec(std::nullopt, {LocalItem(mine(u"one/"_s) + longName, true)},
                             RemoteLocation(to, u"in"_s, false), UploadOptions(), true, false),
                  3600.0),
              nullptr);
    // A link that leads to the root is as wide as the root.
    QFile::link(u"/"_s, mine(u"toRoot"_s));
    write(mine(u"note.txt"_s), "call the lab");

    using Upload = WebAction::ScheduleUpload;
    using Item = WebAction::ScheduleUploadItem;
    // An empty refusal means the action is allowed. The flag says whether every file may be
    // browsed while the row is checked, and is off unless a row sets it.
    struct Row {
        const char* name;
        WebAction action;
        std::optional<QString> refusal;
        bool allFiles = false;
    };
    const QString notAllowed = u"That folder is not on the allowed list"_s;
    const QString noDestination = u"That destination is not set up on this computer"_s;
    const QString tooWide = u"That folder is too wide to upload"_s;
    const QString itemGone = u"That item is not on this computer any more"_s;
    // Keeping 200 characters leaves the 164 of the name and the next 36, so the expected text ends
    // at "to go to that folder".
    const QString clipped =
        (longName + u" is already set to go to that folder, so wait for that upload or stop it first."_s)
            .left(200);
    // The flag inside an item says whether the page took it for a folder, and a mismatch with the
    // disk is refused as if the item were gone. The same note.txt appears with every file off and
    // then on, so the switch alone decides between those two rows.
    const Row rows[] = {
        {"an allowed folder", Upload{mine(u"Shoot"_s), to, u"in"_s, 0}, std::nullopt},
        {"an allowed folder deleted since", Upload{mine(u"Gone"_s), to, u"in"_s, 0}, notAllowed},
        {"a folder never allowed", Upload{mine(u"Other"_s), to, u"in"_s, 0}, notAllowed},
        {"a remote known only by another case", Upload{mine(u"Shoot"_s), to.toUpper(), u"in"_s, 0},
         noDestination},
        {"this computer's own disk", Upload{mine(u"Shoot"_s), u"local"_s, u"/tmp"_s, 0}, noDestination},
        {"the upload check's sentence, clipped", Upload{mine(u"two/"_s) + longName, to, u"in"_s, 0}, clipped},
        {"an item while every file is off", Item{mine(u"note.txt"_s), false, to, u"in"_s, 0},
         u"Allow every file and folder is off on this computer"_s},
        {"an item", Item{mine(u"note.txt"_s), false, to, u"in"_s, 0}, std::nullopt, true},
        {"a file said to be a folder", Item{mine(u"note.txt"_s), true, to, u"in"_s, 0}, itemGone, true},
        {"a folder said to be a file", Item{mine(u"Shoot"_s), false, to, u"in"_s, 0}, itemGone, true},
        {"a path that is not a full one", Item{u"note.txt"_s, false, to, u"in"_s, 0}, itemGone, true},
        {"the home folder", Item{QDir::homePath(), true, to, u"in"_s, 0}, tooWide, true},
        {"the root", Item{u"/"_s, true, to, u"in"_s, 0}, tooWide, true},
        {"the users' folder with a trailing slash", Item{u"/home/"_s, true, to, u"in"_s, 0}, tooWide, true},
        {"a link to the root", Item{mine(u"toRoot"_s), true, to, u"in"_s, 0}, tooWide, true},
        {"an item into this computer's own disk", Item{mine(u"note.txt"_s), false, u"local"_s, u"/tmp"_s, 0},
         noDestination, true},
    };
    for (const Row& row : rows) {
        // The rows share one model, so the switch is set for each of them; otherwise a row would
        // inherit the state of the one before.
        model.setAllFiles(row.allFiles, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(model.refusal(row.action), row.refusal) << row.name;
    }
    // left() returns a shorter text whole, so this proves that the expected sentence really
    // reaches the limit.
    EXPECT_EQ(clipped.size(), 200);

    // Refused by the task center when it is scheduled: a failed task with the reason, not remembered.
    const qsizetype before = web->app->uploads().tasks().size();
    // perform() is called without asking refusal() first, so the request gets as far as the task
    // center, which turns it down there.
    EXPECT_FALSE(model.perform(Upload{mine(u"two/"_s) + longName, to, u"in"_s, 0}));
    ASSERT_EQ(web->app->uploads().tasks().size(), before + 1);
    EXPECT_EQ(newest()->state().is, UploadTask::State::Case::failed);
    EXPECT_TRUE(web->settings().webUploadIDs().isEmpty());
    // The folder scheduled above is still waiting, but it did not come from the page and is not
    // counted.
    EXPECT_EQ(model.webUploadsWaiting(), 0);
}

// Only a remote whose whole chain ends off this computer is a destination: an alias, a wrapper or a
// chain of them that ends on a local path, an unnamed local remote or a local remote is neither
// published nor uploaded into, while the same wrappers over the served remote are both.
TEST_P(WebActions, RemotesWhoseChainEndsOnThisComputerAreNeitherShownNorUploadedInto)
{
    // The path is only named in the remotes' settings; this test copies nothing.
    const QString disk = config.dataFolder() + u"/elsewhere"_s;
    const QString far = sftp->remote();
    // "here" marks a remote that must be neither published nor accepted as a destination.
    struct Row {
        QString name;
        QString type;
        QList<QPair<QString, QString>> keys;
        bool here;
    };
    // Chains are followed to their end: cryptDisk leads to aliasChain, then aliasOfDisk, then
    // plainDisk, which is local. For a union or combine a single local upstream is enough to rule
    // it out. A loop and a remote that does not exist have no end that can be shown to be
    // elsewhere, so they count as here too.
    const QList<Row> rows{
        {u"plainDisk"_s, u"local"_s, {}, true},
        {u"aliasPath"_s, u"alias"_s, {{u"remote"_s, disk}}, true},
        {u"aliasUnnamed"_s, u"alias"_s, {{u"remote"_s, u":local:"_s + disk}}, true},
        {u"aliasUnnamedOptions"_s, u"alias"_s, {{u"remote"_s, u":local,links=true:"_s + disk}}, true},
        {u"aliasRelative"_s, u"alias"_s, {{u"remote"_s, u"./-x"_s}}, true},
        {u"aliasOfDisk"_s, u"alias"_s, {{u"remote"_s, u"plainDisk:sub"_s}}, true},
        {u"aliasChain"_s, u"alias"_s, {{u"remote"_s, u"aliasOfDisk:deeper"_s}}, true},
        {u"cryptDisk"_s, u"crypt"_s, {{u"remote"_s, u"aliasChain:vault"_s}}, true},
        {u"hasherDisk"_s, u"hasher"_s, {{u"remote"_s, disk}}, true},
        {u"chunkerDisk"_s, u"chunker"_s, {{u"remote"_s, u":local:"_s + disk}}, true},
        {u"compressDisk"_s, u"compress"_s, {{u"remote"_s, u"plainDisk:"_s}}, true},
        {u"unionMixed"_s, u"union"_s, {{u"upstreams"_s, far + u":a \""_s + disk + u":ro\""_s}}, true},
        {u"combineMixed"_s,
         u"combine"_s,
         {{u"upstreams"_s, u"docs="_s + far + u":d here=aliasPath:"_s}},
         true},
        {u"aliasLoop"_s, u"alias"_s, {{u"remote"_s, u"aliasLoop:x"_s}}, true},
        {u"aliasNowhere"_s, u"alias"_s, {{u"remote"_s, u"ghost:x"_s}}, true},
        {u"aliasFar"_s, u"alias"_s, {{u"remote"_s, far + u":in"_s}}, false},
        {u"cryptFar"_s, u"crypt"_s, {{u"remote"_s, u"aliasFar:vault"_s}}, false},
        {u"unionFar"_s, u"union"_s, {{u"upstreams"_s, far + u":a aliasFar:b:nc"_s}}, false},
        {u"combineFar"_s,
         u"combine"_s,
         {{u"upstreams"_s, u"docs="_s + far + u":d pics=aliasFar:p"_s}},
         false},
    };
    // All remotes are written before the one reload, so no chain is read while a link of it is
    // still absent.
    for (const Row& row : rows)
        config.addRemote(row.name, row.type, row.keys);
    FerrowTest::runTask(web->app->reloadRemotes(), 60s);
    // Waits for a remote that must appear. Checking at once that the others are absent would pass
    // simply because the new list had not been published yet.
    ASSERT_TRUE(spinUntil([&] { return !remoteID(u"combineFar"_s).isEmpty(); }, 20s));

    const QString noDestination = u"That destination is not set up on this computer"_s;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(remoteID(row.name).isEmpty(), row.here);
        // The model is asked by name as well, since keeping a remote out of the published list
        // does not by itself stop an upload that names it.
        const std::optional<QString> refusal =
            web->web().refusal(WebAction::ScheduleUpload{mine(u"Shoot"_s), row.name, u"in"_s, 0});
        EXPECT_EQ(refusal, row.here ? std::optional(noDestination) : std::nullopt);
    }
}

// rclone lays the options of a connection string over the remote it names, "type" and "remote"
// among them, and makes ":type,…" remotes from their own: each remote here is given a real copy by
// this rclone, and none the page may reach leaves anything on this computer's disk. The remotes the
// reader must not be fooled by are checked to really land on the disk, so the copy shows the fault.
TEST_P(WebActions, NoRemoteThePageReachesLandsOnThisComputerThroughConnectionStrings)
{
    const QString disk = config.dataFolder() + u"/disk"_s;
    // rclone stores crypt passwords in its own obscured form, so the program under test makes one.
    const FerrowTest::RcloneAnswer obscured =
        FerrowTest::runRealRclone(config, {u"obscure"_s, u"vault"_s}, program());
    ASSERT_EQ(obscured.status, 0);
    const QString password = QString::fromUtf8(obscured.output).trimmed();
    // "here" is what the app must conclude from the settings; "lands" is what this rclone really
    // does with a file. Keeping them apart shows which side is wrong when a row fails.
    struct Row {
        QString name;
        QString type;
        QList<QPair<QString, QString>> keys;
        bool here;
        // Lands on the disk with this rclone: the reader must not take it for a far remote.
        bool lands;
    };
    // In "mem,type=local:" plus a path, the option replaces the type of mem, so the path is on the
    // disk. In "typeLocal,remote='mem:':" the option replaces the target, so a remote that lands
    // here now leads to memory. ":memory,type=local:" takes its backend from the name after the
    // first colon, so the type option changes nothing and the file stays in memory.
    const QList<Row> rows{
        {u"amem"_s, u"alias"_s, {{u"remote"_s, u"mem:"_s}}, false, false},
        {u"typeLocal"_s, u"alias"_s, {{u"remote"_s, u"mem,type=local:"_s + disk}}, true, true},
        {u"aliasOfTypeLocal"_s, u"alias"_s, {{u"remote"_s, u"typeLocal:sub"_s}}, true, true},
        {u"cryptTypeLocal"_s,
         u"crypt"_s,
         {{u"remote"_s, u"mem,type=local:"_s + disk}, {u"password"_s, password}},
         true,
         true},
        {u"hasherRemoteLocal"_s, u"hasher"_s, {{u"remote"_s, u"amem,remote="_s + disk + u":"_s}}, true, true},
        {u"quotedTypeLocal"_s, u"alias"_s, {{u"remote"_s, u"mem,type='local':"_s + disk}}, true, true},
        {u"onTheFlyAliasHere"_s,
         u"alias"_s,
         {{u"remote"_s, u":alias,remote='mem,type=local:"_s + disk + u"':"_s}},
         true,
         true},
        {u"typeMemory"_s, u"alias"_s, {{u"remote"_s, u"mem,type=memory:"_s + disk}}, false, false},
        {u"hasherRemoteFar"_s, u"hasher"_s, {{u"remote"_s, u"amem,remote='mem:x':"_s}}, false, false},
        {u"overDiskToMemory"_s, u"alias"_s, {{u"remote"_s, u"typeLocal,remote='mem:':"_s}}, false, false},
        {u"onTheFlyAliasFar"_s, u"alias"_s, {{u"remote"_s, u":alias,remote='mem:x':y"_s}}, false, false},
        {u"onTheFlyTypedMemory"_s,
         u"alias"_s,
         {{u"remote"_s, u":memory,type=local:"_s + disk}},
         false,
         false},
    };
    for (const Row& row : rows)
        config.addRemote(row.name, row.type, row.keys);
    FerrowTest::runTask(web->app->reloadRemotes(), 60s);
    // amem must be published, so its arrival shows that the reloaded list has reached the page and
    // the absence of others means something.
    ASSERT_TRUE(spinUntil([&] { return !remoteID(u"amem"_s).isEmpty(); }, 20s));

    write(mine(u"marker.txt"_s), "nothing of the page's on this disk");
    const QString noDestination = u"That destination is not set up on this computer"_s;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // Cleared before every row, so a file left by the previous remote is not counted against
        // this one.
        QDir(disk).removeRecursively();
        // The cache folder is given outright and lies outside the watched folder, so files rclone
        // keeps for itself are not mistaken for the copy.
        const FerrowTest::RcloneAnswer copied =
            FerrowTest::runRealRclone(config,
                                      {u"--cache-dir"_s, config.folder() + u"/cache"_s, u"copyto"_s,
                                       mine(u"marker.txt"_s), row.name + u":in/marker.txt"_s},
                                      program());
        // A failed copy would leave the disk empty too and look like a remote that ends elsewhere.
        EXPECT_EQ(copied.status, 0) << copied.errors.toStdString();
        // A folder that was never created counts as empty. Hidden and system entries are included,
        // so whatever rclone leaves there is noticed.
        const bool landed =
            !QDir(disk).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        const bool reached = !remoteID(row.name).isEmpty();
        // This is the rule itself; the two checks after it pin down each side, so that a row
        // cannot pass by being wrong on both.
        EXPECT_FALSE(reached && landed) << "the page may upload into a remote that writes here";
        EXPECT_EQ(landed, row.lands);
        EXPECT_EQ(reached, !row.here);
        const std::optional<QString> refusal =
            web->web().refusal(WebAction::ScheduleUpload{mine(u"Shoot"_s), row.name, u"in"_s, 0});
        EXPECT_EQ(refusal, row.here ? std::optional(noDestination) : std::nullopt);
    }
}

// A task or a job of the user's own that writes onto this computer's disk is neither published to
// the page nor started, run again, cancelled or stopped from it; the same kinds into the served
// remote are, and a download, which writes here by its nature, stays the page's to see.
TEST_P(WebActions, TasksAndJobsThatWriteHereAreNeitherOfferedNorActedOn)
{
    config.addRemote(u"aliasDisk"_s, u"alias"_s, {{u"remote"_s, config.dataFolder() + u"/elsewhere"_s}});
    FerrowTest::runTask(web->app->reloadRemotes(), 60s);
    // The app's own list is watched here, not the page's, because an alias of the disk is never
    // published and waiting for its id would time out.
    ASSERT_TRUE(spinUntil(
        [&] {
            const QList<Remote>& remotes = web->app->remotes();
            return std::any_of(remotes.begin(), remotes.end(),
                               [](const Remote& remote) { return remote.name == u"aliasDisk"; });
        },
        20s));
    const QString far = sftp->remote();
    UploadTaskCenter& center = web->app->uploads();
    // Schedules directly in the task center, as the user would, an hour ahead, so the task stays
    // waiting until the test acts on it.
    const auto later = [&](const QString& remote, const QString& path) {
        UploadTask* task =
            center.schedule(UploadSpec(std::nullopt, {LocalItem(mine(u"Shoot"_s), true)},
                                       RemoteLocation(remote, path, false), UploadOptions(), true, false),
                            3600.0);
        EXPECT_NE(task, nullptr);
        return task;
    };
    UploadTask* waitingHere = later(u"local"_s, config.dataFolder() + u"/a"_s);
    UploadTask* waitingAlias = later(u"aliasDisk"_s, u"b"_s);
    UploadTask* endedHere = later(u"local"_s, config.dataFolder() + u"/c"_s);
    UploadTask* waitingFar = later(far, u"d"_s);
    UploadTask* endedFar = later(far, u"e"_s);
    ASSERT_TRUE(waitingHere && waitingAlias && endedHere && waitingFar && endedFar);
    // Cancelling gives ended tasks without running an upload; the page can ask for those to be run
    // again.
    center.cancel(*endedHere);
    center.cancel(*endedFar);

    const auto plan = [&](JobPlan::Kind kind, const QString& source, const QString& destination) {
        JobPlan out;
        out.id = QUuid::createUuid();
        out.kind = kind;
        out.title = u"Big"_s;
        out.source = source;
        out.destination = destination;
        out.arguments = {u"copy"_s, source, destination};
        return out;
    };
    // The order is relied on below: plans 0 and 1 write to this disk, 2 goes to the served remote,
    // and 3 is a download. jobs holds them in the same order.
    const QList<JobPlan> plans{
        plan(JobPlan::Kind::upload, mine(u"Big"_s), u"local:"_s + config.dataFolder() + u"/copied"_s),
        plan(JobPlan::Kind::upload, mine(u"Big"_s), u"aliasDisk:copied"_s),
        plan(JobPlan::Kind::upload, mine(u"Big"_s), far + u":copied"_s),
        plan(JobPlan::Kind::download, far + u":in"_s, config.dataFolder() + u"/fetched"_s),
    };
    const QList<std::shared_ptr<TransferJob>> jobs = web->app->queue().add(plans);
    ASSERT_EQ(jobs.size(), 4);
    const auto progress = [&] { return web->stand.cloud.value(web->devicePath(u"progress"_s)).toObject(); };
    // Both waits are for records that must appear. Once they have, the absence of the ones that
    // write here can be checked.
    ASSERT_TRUE(spinUntil([&] { return progress().contains(idText(plans[2].id)); }, 30s));
    ASSERT_TRUE(spinUntil([&] { return status(u"tasks"_s).contains(idText(endedFar->id())); }, 30s));

    const QString taskHere = u"That upload writes to this computer's own disk"_s;
    const QString jobHere = u"That transfer writes to this computer's own disk"_s;
    // Tasks are published under status and transfers under progress. One copy of each is taken, so
    // the checks below look at the same moment.
    const QJsonObject tasks = status(u"tasks"_s);
    const QJsonObject transfers = progress();
    for (const UploadTask* task : {waitingHere, waitingAlias, endedHere})
        EXPECT_FALSE(tasks.contains(idText(task->id()))) << "a task that writes here is published";
    EXPECT_TRUE(tasks.contains(idText(waitingFar->id())));
    EXPECT_FALSE(transfers.contains(idText(plans[0].id)));
    EXPECT_FALSE(transfers.contains(idText(plans[1].id)));
    EXPECT_TRUE(transfers.contains(idText(plans[3].id))) << "a download is shown";

    const qsizetype before = center.tasks().size();
    // The refused commands come first and the allowed ones last. An empty refusal means that the
    // command must be answered with done.
    const struct {
        const char* what;
        QJsonObject command;
        std::optional<QString> refusal;
    } rows[] = {
        {"start a task that writes here",
         {{u"type"_s, u"startNow"_s}, {u"taskId"_s, idText(waitingHere->id())}},
         taskHere},
        {"start one into an alias of the disk",
         {{u"type"_s, u"startNow"_s}, {u"taskId"_s, idText(waitingAlias->id())}},
         taskHere},
        {"run one again",
         {{u"type"_s, u"runAgain"_s}, {u"taskId"_s, idText(endedHere->id())}, {u"delaySec"_s, 0}},
         taskHere},
        {"cancel one", {{u"type"_s, u"cancelTask"_s}, {u"taskId"_s, idText(waitingAlias->id())}}, taskHere},
        {"stop a job that writes here",
         {{u"type"_s, u"stopTransfer"_s}, {u"transferId"_s, idText(plans[0].id)}},
         jobHere},
        {"stop one into an alias of the disk",
         {{u"type"_s, u"stopTransfer"_s}, {u"transferId"_s, idText(plans[1].id)}},
         jobHere},
        {"cancel a far one",
         {{u"type"_s, u"cancelTask"_s}, {u"taskId"_s, idText(waitingFar->id())}},
         std::nullopt},
        {"run a far one again",
         {{u"type"_s, u"runAgain"_s}, {u"taskId"_s, idText(endedFar->id())}, {u"delaySec"_s, 3600}},
         std::nullopt},
        {"stop a far job",
         {{u"type"_s, u"stopTransfer"_s}, {u"transferId"_s, idText(plans[2].id)}},
         std::nullopt},
    };
    for (const auto& row : rows) {
        const QJsonObject answer = send(row.command);
        if (row.refusal)
            EXPECT_EQ(answer.value(u"msg"_s).toString(), *row.refusal) << row.what;
        else
            EXPECT_EQ(answer.value(u"state"_s).toString(), u"done"_s)
                << row.what << ": " << answer.value(u"msg"_s).toString().toStdString();
    }
    // Two rows ask to run a task again, endedHere and endedFar, and one of them is refused, so the
    // list grows by one.
    EXPECT_EQ(center.tasks().size(), before + 1) << "only the far task was run again";
    // A refusal's sentence is not enough: these checks show that the refused commands changed
    // nothing, with both tasks still waiting and both jobs still active.
    EXPECT_TRUE(waitingHere->state().isWaitingToStart());
    EXPECT_TRUE(waitingAlias->state().isWaitingToStart());
    EXPECT_EQ(waitingFar->state().is, UploadTask::State::Case::cancelled);
    EXPECT_TRUE(jobs[0]->state().isActive());
    EXPECT_TRUE(jobs[1]->state().isActive());
}

// The page goes from the starting places to Home and then to Trip, taking the id for each step
// from the listing before, and finally sends Trip's id as the source of an upload.
TEST_P(WebActions, AnItemThePageBrowsedIsUploadedWhileEveryFileMayBeBrowsed)
{
    // A home of the test's own, so the page's starting places lead to its folders.
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    // Qt takes the home path from HOME, so changing it in this process is enough to move the Home
    // entry.
    qputenv("HOME", QFile::encodeName(home.path()));
    write(home.path() + u"/Trip/day1.jpg"_s, "sunrise");
    // The command's result only says that it was done; the listing itself is written to
    // browse/res. That one place serves all listings, so it is read before another is asked for.
    const auto browse = [&](QJsonObject request) {
        request.insert(u"type"_s, u"browse"_s);
        const QJsonObject answer = send(request);
        EXPECT_EQ(answer.value(u"state"_s).toString(), u"done"_s)
            << answer.value(u"msg"_s).toString().toStdString();
        return web->stand.cloud.value(web->devicePath(u"browse/res"_s)).toObject();
    };
    // Finds the id under which the listing holds an entry of this name, or an empty string when it
    // is not there.
    const auto entryNamed = [](const QJsonObject& listing, const QString& name) {
        const QJsonObject entries = listing.value(u"ents"_s).toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it.value().toObject().value(u"n"_s).toString() == name)
                return it.key();
        return QString();
    };

    // Sent without the helper above, because that one expects done and this request has to be
    // refused while the switch is off.
    QJsonObject answer = send({{u"type"_s, u"browse"_s}, {u"op"_s, u"roots"_s}});
    EXPECT_EQ(answer.value(u"msg"_s).toString(), u"Allow every file and folder is off on this computer"_s);

    web->web().setAllFiles(true, QDateTime::currentDateTimeUtc());
    // Switching on already sets a time of last use, which is the baseline for the check after the
    // listings.
    const QDateTime switchedOn = web->web().allFilesLastUse();
    const QString homeID = entryNamed(browse({{u"op"_s, u"roots"_s}}), u"Home"_s);
    ASSERT_FALSE(homeID.isEmpty());
    const QJsonObject inHome = browse({{u"op"_s, u"open"_s}, {u"ref"_s, homeID}});
    EXPECT_EQ(inHome.value(u"p"_s).toString(), home.path());
    const QString tripID = entryNamed(inHome, u"Trip"_s);
    ASSERT_FALSE(tripID.isEmpty());
    // Equal times are accepted, since both may fall within the same millisecond.
    EXPECT_GE(web->web().allFilesLastUse(), switchedOn) << "each listing is a use";

    // The source id comes from a listing this time, not from the allowed folders under "from", and
    // scheduleUpload takes it in the same field.
    answer = send({{u"type"_s, u"scheduleUpload"_s},
                   {u"fromId"_s, tripID},
                   {u"toId"_s, remoteID(sftp->remote())},
                   {u"toPath"_s, u"in"_s},
                   {u"delaySec"_s, 0}});
    // HOME can go back now, as the task holds the full path of the folder, which the check of its
    // items below confirms.
    qputenv("HOME", realHome);
    ASSERT_EQ(answer.value(u"state"_s).toString(), u"done"_s)
        << answer.value(u"msg"_s).toString().toStdString();
    UploadTask* task = newest();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->spec().items, QList<LocalItem>{LocalItem(home.path() + u"/Trip"_s, true)});
    ASSERT_TRUE(finished(task));
    QFile landed(served(u"in/Trip/day1.jpg"_s));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), "sunrise");
}

// A TEST_P suite runs nothing until it is instantiated with its parameters, so without this line
// none of the tests above would run.
FERROW_ON_BOTH_RCLONES(WebActions);

} // namespace
