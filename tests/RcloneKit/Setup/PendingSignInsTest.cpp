#include "RcloneKit/Setup/PendingSignIns.h"

#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"
#include "RcloneKit/Setup/SignInRun.h"
#include "support/FakeSignIn.h"
#include "support/JournalCapture.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using PendingSignIns::Record;

namespace {

// Set in the copy of this program that the crash test starts and kills: the rclone program, the
// configuration, the pending file and the file the copy writes its sign-in's link and pid into.
constexpr const char* kChild = "FERROW_PENDING_SIGN_IN_CHILD";

Record record(const QString& name, NewRemoteKind kind, qint64 pid = 0)
{
    return {name, kind, QDateTime(QDate(2026, 12, 20), QTime(1, 2, 3), QTimeZone::utc()), pid, std::nullopt};
}

TEST(PendingSignInRecords, AreAddedReplacedAndDroppedWithTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(PendingSignIns::fileName());
    EXPECT_TRUE(PendingSignIns::read(path).isEmpty());

    Record drive = record(u"Google Drive"_s, NewRemoteKind::googleDrive, 41);
    drive.clientId = u"own.apps.example"_s;
    const Record box = record(u"Dropbox"_s, NewRemoteKind::dropbox, 42);
    EXPECT_EQ(PendingSignIns::add(path, drive), std::nullopt);
    EXPECT_EQ(PendingSignIns::add(path, box), std::nullopt);
    Record again = drive;
    again.pid = 43;
    EXPECT_EQ(PendingSignIns::add(path, again), std::nullopt);
    EXPECT_EQ(PendingSignIns::read(path), (QList<Record>{box, again}));
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    EXPECT_EQ(PendingSignIns::remove(path, u"Dropbox"_s), std::nullopt);
    EXPECT_EQ(PendingSignIns::remove(path, u"absent"_s), std::nullopt);
    EXPECT_EQ(PendingSignIns::read(path), QList<Record>{again});
    EXPECT_EQ(PendingSignIns::remove(path, u"Google Drive"_s), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));

    // An SFTP change keeps what undoes it, and of the stored password only a print.
    Record server = record(u"nas"_s, NewRemoteKind::server, 44);
    server.server = PendingSignIns::ServerChange{PendingSignIns::ServerChange::Is::edit,
                                                 {u"host=old.example"_s, u"port="_s},
                                                 true,
                                                 PendingSignIns::passwordPrint(u"OBSCURED"_s)};
    EXPECT_EQ(PendingSignIns::add(path, server), std::nullopt);
    EXPECT_EQ(PendingSignIns::read(path), QList<Record>{server});
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_FALSE(written.readAll().contains("OBSCURED"));
    EXPECT_EQ(server.server->passwordBefore.size(), 64);
    EXPECT_EQ(PendingSignIns::passwordPrint(QString()), QString());
    EXPECT_EQ(PendingSignIns::remove(path, u"nas"_s), std::nullopt);

    // A server record without its change, or one without a name, is nothing to undo.
    QFile odd(path);
    ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
    odd.write(R"([{"name":"s","kind":"server","pid":1},{"kind":"dropbox"},{"name":"d","kind":"dropbox"}])");
    odd.close();
    EXPECT_EQ(PendingSignIns::read(path).size(), 1);
}

// The copy that is killed: it notes its sign-in as the model does, starts it and waits for the user.
TEST(PendingSignInChild, SignsInUntilKilled)
{
    const QStringList parts = qEnvironmentVariable(kChild).split(u'\n');
    if (parts.size() != 4)
        GTEST_SKIP() << "only in the copy the crash test starts";
    RcloneSettings settings;
    settings.executable = parts.at(0);
    settings.configPath = parts.at(1);
    const QString name = u"Google Drive"_s;
    Record noted = record(name, NewRemoteKind::googleDrive, ::getpid());
    noted.started = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(PendingSignIns::add(parts.at(2), noted), std::nullopt);
    auto run = runTask(
        RemoteSetup::startSignIn(RcloneService(settings), name, NewRemoteKind::googleDrive, std::nullopt));
    const auto waitForUser = [&]() -> QCoro::Task<void> {
        while (const auto event = co_await run->next()) {
            if (!event->asLink())
                continue;
            QFile out(parts.at(3));
            if (out.open(QIODevice::WriteOnly))
                out.write(QByteArray::number(run->process().processIdentifier()) + '\n');
        }
    };
    runTask(waitForUser(), 120s);
}

class PendingRecovery : public FerrowTest::RcloneRuns {
protected:
    RcloneService service() const { return RcloneService(settings); }
    QStringList names() const
    {
        QStringList out = runTask(RemoteSetup::names(service()));
        out.sort();
        return out;
    }
};

// A Ferrow killed while its sign-in waits leaves rclone's half-made section and its note; the next
// launch removes that section, while a remote someone else made under a noted name stays.
TEST_P(PendingRecovery, ALaunchAfterAKillRemovesOnlyWhatTheSignInWrote)
{
    ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    FerrowTest::FakeSignIn fake;
    QTemporaryDir dir;
    const QString pending = dir.filePath(PendingSignIns::fileName());
    const QString said = dir.filePath(u"child"_s);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild),
               QStringList{program(), *settings.configPath, pending, said}.join(u'\n'));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=PendingSignInChild.SignsInUntilKilled"_s});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(FerrowTest::waitFor([&] { return FerrowTest::pidIn(said) > 0; }, 60s));
    const qint64 rclonePid = FerrowTest::pidIn(said);

    const QList<Record> noted = PendingSignIns::read(pending);
    ASSERT_EQ(noted.size(), 1);
    EXPECT_TRUE(PendingSignIns::writerRuns(noted.first()));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    // rclone follows its parent out, and leaves the section it wrote first.
    EXPECT_TRUE(FerrowTest::waitUntilGone(rclonePid, 10000));
    EXPECT_FALSE(PendingSignIns::writerRuns(noted.first()));
    ASSERT_TRUE(names().contains(u"Google Drive"_s));

    // Meanwhile another note's name was taken by a remote of someone else's.
    const auto made =
        FerrowTest::runRealRclone(config, {u"config"_s, u"create"_s, u"Dropbox"_s, u"local"_s}, program());
    ASSERT_EQ(made.status, 0);
    ASSERT_EQ(PendingSignIns::add(pending, record(u"Dropbox"_s, NewRemoteKind::dropbox, 0)), std::nullopt);
    ASSERT_EQ(PendingSignIns::add(pending, record(u"Gone"_s, NewRemoteKind::dropbox, 0)), std::nullopt);

    FerrowTest::JournalCapture journal;
    const PendingSignIns::Recovery done = runTask(PendingSignIns::recover(service(), pending));
    EXPECT_EQ(done.removed, 1);
    EXPECT_EQ(done.leftAlone, 1);
    EXPECT_EQ(done.kept, 0);
    EXPECT_EQ(names(), (QStringList{u"Dropbox"_s, u"local"_s, u"mem"_s}));
    EXPECT_FALSE(QFile::exists(pending));
    EXPECT_EQ(journal.named(u"remote.setup_recovered"_s).size(), 1);

    // Nothing noted: nothing to do and nothing journaled.
    EXPECT_EQ(runTask(PendingSignIns::recover(service(), pending)).removed, 0);
    EXPECT_EQ(journal.named(u"remote.setup_recovered"_s).size(), 1);
}

// A sign-in through the own client writes its section in steps (made, then given the client through
// the menu, then signed in): a launch after a kill at any step removes it, and leaves alone a section
// that holds another client or anything else.
TEST_P(PendingRecovery, AnOwnClientsSectionGoesAtEveryStepItWasLeftAt)
{
    const QString own = u"own-1234.apps.example"_s;
    const QHash<QString, QString> made{{u"scope"_s, u"drive"_s}, {u"client_id"_s, own}};
    QHash<QString, QString> keyed = made;
    keyed.insert(u"client_secret"_s, u"GOCSPX-x"_s);
    QHash<QString, QString> signedIn = keyed;
    signedIn.insert(u"token"_s, uR"({"access_token":"a","token_type":"Bearer"})"_s);
    QHash<QString, QString> otherClient = keyed;
    otherClient.insert(u"client_id"_s, u"other.apps.example"_s);
    QHash<QString, QString> named = signedIn;
    named.insert(u"description"_s, u"Mine"_s);
    const struct {
        QString name;
        QHash<QString, QString> section;
        bool removed;
    } rows[] = {
        {u"made"_s, made, true},          {u"keyed"_s, keyed, true},  {u"signed"_s, signedIn, true},
        {u"other"_s, otherClient, false}, {u"named"_s, named, false},
    };
    QTemporaryDir dir;
    const QString pending = dir.filePath(PendingSignIns::fileName());
    for (const auto& row : rows) {
        QList<std::pair<QString, QString>> keys;
        for (auto it = row.section.cbegin(); it != row.section.cend(); ++it)
            keys.append({it.key(), it.value()});
        config.addRemote(row.name, u"drive"_s, keys);
        Record noted = record(row.name, NewRemoteKind::googleDrive);
        noted.clientId = own;
        ASSERT_EQ(PendingSignIns::add(pending, noted), std::nullopt);
    }
    const PendingSignIns::Recovery done = runTask(PendingSignIns::recover(service(), pending));
    EXPECT_EQ(done.removed, 3);
    EXPECT_EQ(done.leftAlone, 2);
    const QStringList left = names();
    for (const auto& row : rows)
        EXPECT_EQ(left.contains(row.name), !row.removed) << row.name.toStdString();
}

// A noted SFTP add whose section holds more than the add wrote (someone changed it since) stays.
TEST_P(PendingRecovery, AServerAddChangedSinceIsLeftAlone)
{
    QTemporaryDir dir;
    const QString pending = dir.filePath(PendingSignIns::fileName());
    const ServerRemote remote{u"h"_s, QString(), u"u"_s, ServerAuth::keyFile(u"/k"_s), true};
    config.addRemote(u"nas"_s, u"sftp"_s,
                     {{u"description"_s, u"NAS"_s},
                      {u"host"_s, u"h"_s},
                      {u"user"_s, u"u"_s},
                      {u"key_file"_s, u"/k"_s},
                      {u"shell_type"_s, u"unix"_s}});
    Record noted = record(u"nas"_s, NewRemoteKind::server);
    noted.server = PendingSignIns::ServerChange{PendingSignIns::ServerChange::Is::add,
                                                SetupCommands::createServer(u"nas"_s, u"NAS"_s, remote),
                                                false, QString()};
    ASSERT_EQ(PendingSignIns::add(pending, noted), std::nullopt);
    const PendingSignIns::Recovery done = runTask(PendingSignIns::recover(service(), pending));
    EXPECT_EQ(done.leftAlone, 1);
    EXPECT_EQ(done.removed, 0);
    EXPECT_TRUE(names().contains(u"nas"_s));
    EXPECT_FALSE(QFile::exists(pending));
}

// A note whose remote rclone cannot be asked about stays for the next launch.
TEST_P(PendingRecovery, ANoteStaysWhileRcloneCannotAnswer)
{
    QTemporaryDir dir;
    const QString pending = dir.filePath(PendingSignIns::fileName());
    ASSERT_EQ(PendingSignIns::add(pending, record(u"gd"_s, NewRemoteKind::googleDrive)), std::nullopt);
    RcloneSettings broken = settings;
    broken.executable = dir.filePath(u"no-rclone"_s);
    EXPECT_EQ(runTask(PendingSignIns::recover(RcloneService(broken), pending)).kept, 1);
    EXPECT_EQ(PendingSignIns::read(pending).size(), 1);
}

// rclone saves by moving the configuration aside and the new text into its place; a Ferrow killed
// between the two moves leaves no configuration. The launch puts rclone's copy back, then undoes the
// noted edit as usual; anything else it leaves where it is.
TEST_P(PendingRecovery, AConfigurationMovedAsideByACutOffSaveGoesBack)
{
    const QString conf = config.configPath();
    const QDir folder = QFileInfo(conf).dir();
    const QByteArray lastSaved =
        "[keep]\ntype = local\n\n[nas]\ntype = sftp\nhost = new.example\nuser = olduser\n";
    const QByteArray newText =
        "[keep]\ntype = local\n\n[nas]\ntype = sftp\nhost = new.example\nuser = newuser\n";
    const QByteArray other = "[other]\ntype = local\n";
    enum class At { nothing, otherFile };
    struct Case {
        const char* what;
        const char* copy;
        At at;
        bool asLink;
        bool emptyCopy;
        qint64 startedIn; // seconds from now
        bool putBack;
    };
    const Case cases[] = {
        {"rclone 1.60's copy", ".old", At::nothing, false, false, -60, true},
        {"a later rclone's copy", ".old1015272147", At::nothing, false, false, -60, true},
        {"a file at the place", ".old", At::otherFile, false, false, -60, false},
        {"a link", ".old", At::nothing, true, false, -60, false},
        {"an empty copy", ".old260723460", At::nothing, false, true, -60, false},
        {"a copy older than the cut-off run", ".old", At::nothing, false, false, 3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& entry : folder.entryList(QDir::Files | QDir::System | QDir::Hidden))
            if (entry.startsWith(QFileInfo(conf).fileName()))
                QFile::remove(folder.filePath(entry));
        QTemporaryDir dir;
        const QString pending = dir.filePath(PendingSignIns::fileName());
        const QString copy = conf + QString::fromLatin1(c.copy);
        const QByteArray copied = c.emptyCopy ? QByteArray() : lastSaved;
        if (c.asLink) {
            FerrowTest::write(dir.filePath(u"elsewhere"_s), copied);
            ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), copy));
        } else {
            FerrowTest::write(copy, copied);
        }
        // Newer rclones make the empty file they move onto before moving; the new text waits beside.
        FerrowTest::write(conf + u".old42"_s, QByteArray());
        FerrowTest::write(conf + u"1843486294"_s, newText);
        if (c.at == At::otherFile)
            FerrowTest::write(conf, other);
        Record noted = record(u"nas"_s, NewRemoteKind::server);
        noted.started = QDateTime::currentDateTimeUtc().addSecs(c.startedIn);
        noted.server = PendingSignIns::ServerChange{PendingSignIns::ServerChange::Is::edit,
                                                    {u"host=old.example"_s, u"user=olduser"_s},
                                                    false,
                                                    QString()};
        ASSERT_EQ(PendingSignIns::add(pending, noted), std::nullopt);

        FerrowTest::JournalCapture journal;
        const PendingSignIns::Recovery done = runTask(PendingSignIns::recover(service(), pending));
        EXPECT_EQ(done.configPutBack, c.putBack);
        EXPECT_EQ(journal.named(u"remote.config_put_back"_s).size(), c.putBack ? 1 : 0);
        for (const auto& seen : journal.named(u"remote.config_put_back"_s))
            EXPECT_TRUE(seen.fields.isEmpty());
        if (c.putBack) {
            EXPECT_FALSE(QFileInfo::exists(copy));
            EXPECT_EQ(done.putBack, 1);
            EXPECT_FALSE(QFile::exists(pending));
            const auto dump = FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, program());
            const QJsonObject all = QJsonDocument::fromJson(dump.output).object();
            EXPECT_EQ(all.keys(), (QStringList{u"keep"_s, u"nas"_s}));
            const QJsonObject nas = all.value(u"nas"_s).toObject();
            EXPECT_EQ(nas.value(u"host"_s).toString(), u"old.example"_s);
            EXPECT_EQ(nas.value(u"user"_s).toString(), u"olduser"_s);
            continue;
        }
        EXPECT_EQ(FerrowTest::read(copy), copied);
        if (c.at == At::otherFile)
            EXPECT_EQ(FerrowTest::read(conf), other);
        else
            EXPECT_FALSE(QFileInfo(conf).isSymLink() || QFileInfo::exists(conf));
    }
}

FERROW_ON_BOTH_RCLONES(PendingRecovery);

} // namespace
