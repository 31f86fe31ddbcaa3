// The import of what the former edition left, run on folders and settings of the test's own: what
// it brings, what it never brings, how it joins the two state files both editions keep, and that a
// retry after a failure neither doubles nor loses anything.
#include "Ferrow/Launch/LegacyMigration.h"

#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/QuotaMeter.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = LegacyMigration::Outcome::Kind;

namespace Ferrow {
void PrintTo(const LegacyMigration::Outcome& outcome, std::ostream* out)
{
    *out << outcome.word().toStdString() << "(settings " << outcome.settings << ", files " << outcome.files
         << ", error \"" << outcome.error.toStdString() << "\")";
}
} // namespace Ferrow

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both editions' surroundings in one temporary folder: the old settings and the keys here as maps,
// every store call kept in order.
struct Editions {
    QTemporaryDir dir;
    QString oldFolder = dir.filePath(u"Brennic"_s);
    QString newFolder = dir.filePath(u"Ferrow"_s);
    std::optional<QVariantMap> old;
    QVariantMap here;
    QList<QPair<QString, QVariant>> stored;
    bool oldRunning = false;
    ManualClock clock;

    LegacyMigration migration()
    {
        LegacyMigration m;
        m.oldSettings = [this] { return old; };
        m.currentKeys = [this] {
            const QStringList keys = here.keys();
            return QSet<QString>(keys.begin(), keys.end());
        };
        m.store = [this](const QString& key, const QVariant& value) {
            stored.append({key, value});
            here.insert(key, value);
        };
        m.oldFolder = oldFolder;
        m.newFolder = newFolder;
        m.oldAppIsOpen = [this] { return oldRunning; };
        m.wall = &clock.wall();
        return m;
    }
    LegacyMigration::Outcome run() { return migration().run(); }
    QString oldPath(const QString& relative) const { return QDir(oldFolder).filePath(relative); }
    QString newPath(const QString& relative) const { return QDir(newFolder).filePath(relative); }
};

StoredUpload upload(const QDateTime& createdAt, std::optional<QString> reportPath = std::nullopt)
{
    StoredUpload s;
    s.id = QUuid::createUuid();
    s.spec = UploadSpec(u"Shoot"_s, {LocalItem(u"/home/me/Shoot"_s, true)},
                        RemoteLocation(u"gd"_s, u"Backup"_s), UploadOptions());
    s.createdAt = createdAt;
    s.state = u"finished"_s;
    s.reportPath = std::move(reportPath);
    return s;
}

QList<QUuid> ids(const QList<StoredUpload>& uploads)
{
    QList<QUuid> out;
    for (const StoredUpload& u : uploads)
        out.append(u.id);
    return out;
}

QDateTime noon()
{
    return QDateTime(QDate(2026, 12, 18), QTime(12, 0), QTimeZone::utc());
}

} // namespace

TEST(LegacyMigration, CredentialsAndRefusedOptionsStayBehindInEveryForm)
{
    struct Row {
        QString key;
        QVariant value;
        bool imported;
    };
    const QList<Row> rows = {
        {u"apiKey"_s, u"abc"_s, false},
        {u"refresh_token"_s, u"abc"_s, false},
        {u"Client Secret"_s, u"abc"_s, false},
        {u"lastRemote"_s, u"ya29.a0AfB_token"_s, false},
        {u"lastPath"_s, u"Bearer abc"_s, false},
        {u"notes"_s, u"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn"_s, false},
        {u"stash"_s, u"{\"access_token\": \"x\"}"_s, false},
        // The password question turned off is no password.
        {u"lastPath"_s, u"--ask-password=false"_s, true},
        {u"downloadOptions"_s, u"--sftp-pass=hunter2"_s, false},
        {u"uploadOptions"_s, u"--checkers 8 --sftp-pass hunter2"_s, false},
        {u"extraFlags"_s, u"--drive-client-secret=abc"_s, false},
        {u"lastMacPath"_s, u"--b2-key K005"_s, false},
        {u"speedPins"_s, u"--sftp-key-pem \"MII\""_s, false},
        {u"webFolders"_s, u"--webdav-password=x"_s, false},
        // Runs would refuse these, so they are not brought either.
        {u"rcloneOptions"_s, u"--transfers 8 -q"_s, false},
        {u"uploadOptions"_s, u"--config /elsewhere.conf"_s, false},
        {u"rcloneOptions"_s, u"--ask-password=false"_s, false},
        {u"downloadOptions"_s, u"--checkers 8"_s, true},
        // A folder named for its contents is a folder; numbers and flags are never credentials.
        {u"downloadFolder"_s, u"/home/me/Passwords"_s, true},
        {u"simultaneousJobs"_s, 3, true},
        {u"detectAccounts"_s, false, true},
    };
    for (const Row& row : rows) {
        Editions editions;
        editions.old = QVariantMap{{row.key, row.value}};
        const LegacyMigration::Outcome outcome = editions.run();
        EXPECT_EQ(outcome, LegacyMigration::Outcome::imported(row.imported ? 1 : 0, 0))
            << row.key.toStdString() << " = " << row.value.toString().toStdString();
        EXPECT_EQ(editions.here.contains(row.key), row.imported) << row.value.toString().toStdString();
        if (row.imported) {
            EXPECT_EQ(editions.here.value(row.key), row.value) << "stored unchanged";
        }
    }
}

TEST(LegacyMigration, WindowFramesAreRenamedAndTheSettingsHereWin)
{
    Editions editions;
    editions.old = QVariantMap{
        {u"NSWindow Frame Brennic.MainWindow-Brennic.1"_s, u"10 20 800 600"_s},
        {u"lastPath"_s, u"Brennic.Photos"_s},
        {u"Brennic.NSWindow Frame main"_s, u"1 2 3 4"_s},
        {u"transfers"_s, 8},
        {u"migratedFrom"_s, u"somewhere.else"_s},
    };
    editions.here = {{u"transfers"_s, 4}};
    EXPECT_EQ(editions.run(), LegacyMigration::Outcome::imported(3, 0));
    EXPECT_EQ(editions.here.value(u"NSWindow Frame Ferrow.MainWindow-Ferrow.1"_s), u"10 20 800 600"_s);
    EXPECT_FALSE(editions.here.contains(u"NSWindow Frame Brennic.MainWindow-Brennic.1"_s));
    EXPECT_EQ(editions.here.value(u"lastPath"_s), u"Brennic.Photos"_s);
    EXPECT_EQ(editions.here.value(u"Brennic.NSWindow Frame main"_s), u"1 2 3 4"_s);
    EXPECT_EQ(editions.here.value(u"transfers"_s), 4);
    ASSERT_FALSE(editions.stored.isEmpty());
    EXPECT_EQ(editions.stored.last(), (QPair<QString, QVariant>{u"migratedFrom"_s, u"halvane.brennic"_s}));
}

TEST(LegacyMigration, OnlyAnImportLeavesTheMarkerAndASecondLaunchDoesNothing)
{
    {
        Editions editions;
        EXPECT_EQ(editions.run(), LegacyMigration::Outcome::of(Kind::nothingToImport));
        EXPECT_TRUE(editions.stored.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(editions.newFolder));
    }
    {
        Editions editions;
        editions.old = QVariantMap{{u"transfers"_s, 8}};
        writeFile(editions.oldPath(u"Reports/r.txt"_s), "report");
        editions.oldRunning = true;
        EXPECT_EQ(editions.run(), LegacyMigration::Outcome::of(Kind::oldAppRunning));
        EXPECT_TRUE(editions.stored.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(editions.newFolder));

        editions.oldRunning = false;
        EXPECT_EQ(editions.run(), LegacyMigration::Outcome::imported(1, 1)) << "the next launch tries again";
        EXPECT_EQ(readFile(editions.newPath(u"Reports/r.txt"_s)), "report");

        const qsizetype writes = editions.stored.size();
        writeFile(editions.oldPath(u"Reports/later.txt"_s), "later");
        EXPECT_EQ(editions.run(), LegacyMigration::Outcome::of(Kind::alreadyImported));
        EXPECT_EQ(editions.stored.size(), writes);
        EXPECT_FALSE(QFileInfo::exists(editions.newPath(u"Reports/later.txt"_s)));
    }
}

TEST(LegacyMigration, TheFolderIsCopiedWithoutLinksLeftoversCredentialsOrTheOwnRclone)
{
    Editions editions;
    const QString outside = editions.dir.filePath(u"outside.txt"_s);
    writeFile(outside, "outside");
    writeFile(editions.oldPath(u"rclone/rclone"_s), "own rclone");
    writeFile(editions.oldPath(u"RClone.previous/x"_s), "kept: only the exact name is the program's");
    writeFile(editions.oldPath(u"RCLONE/rclone"_s), "own rclone, any case");
    writeFile(editions.oldPath(u"Pictures/rclone/logo.png"_s), "png");
    writeFile(editions.oldPath(u"Reports/a.txt"_s), "a");
    writeFile(editions.oldPath(u"Reports/.DS_Store"_s), "finder");
    writeFile(editions.oldPath(u".directory"_s), "dolphin");
    writeFile(editions.oldPath(u"client_secret.json"_s), "{}");
    writeFile(editions.oldPath(u"Pictures/tokens.txt"_s), "t");
    writeFile(editions.oldPath(u"notes.txt"_s), "old notes");
    writeFile(editions.newPath(u"notes.txt"_s), "new notes");
    ASSERT_TRUE(QFile::link(outside, editions.oldPath(u"Reports/link.txt"_s)));
    ASSERT_TRUE(QFile::link(editions.dir.path(), editions.oldPath(u"Everything"_s)));
    // A pipe would hold the launch until someone wrote to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(editions.oldPath(u"pipe"_s)).constData(), 0600), 0);

    const QStringList copied =
        editions.migration().copyMissing(editions.oldFolder, editions.newFolder, QString());
    EXPECT_EQ(copied,
              (QStringList{u"Pictures/rclone/logo.png"_s, u"RClone.previous/x"_s, u"Reports/a.txt"_s}));
    EXPECT_EQ(readFile(editions.newPath(u"notes.txt"_s)), "new notes") << "a file here is never overwritten";
    for (const QString& absent :
         {u"rclone"_s, u"RCLONE"_s, u"Reports/.DS_Store"_s, u".directory"_s, u"client_secret.json"_s,
          u"Pictures/tokens.txt"_s, u"Reports/link.txt"_s, u"Everything"_s, u"pipe"_s})
        EXPECT_FALSE(QFileInfo::exists(editions.newPath(absent)) ||
                     QFileInfo(editions.newPath(absent)).isSymLink())
            << absent.toStdString();
    EXPECT_EQ(QFileInfo(editions.newPath(u"Reports/a.txt"_s)).permissions().toInt() & 0x0077, 0)
        << "private to the user";
    EXPECT_EQ(QFileInfo(editions.newPath(u"Reports"_s)).permissions().toInt() & 0x0077, 0);
}

TEST(LegacyMigration, UploadTasksAreJoinedByIdNewestFirstWithTheirReportsHere)
{
    Editions editions;
    const QString oldReport = editions.oldPath(u"Reports/old-report.txt"_s);
    const QString copiedReport = editions.newPath(u"Reports/old-report.txt"_s);
    writeFile(oldReport, "report");
    const StoredUpload shared = upload(noon().addSecs(-3600));
    const StoredUpload newest = upload(noon(), editions.newPath(u"Reports/new.txt"_s));
    const StoredUpload oldOnly = upload(noon().addSecs(-60), oldReport);
    StoredUpload sharedThere = shared;
    sharedThere.state = u"failed"_s;
    // A report that names a path out of the Reports folder keeps its path.
    const StoredUpload climbing =
        upload(noon().addSecs(-7200), editions.oldPath(u"Reports/../../outside.txt"_s));
    UploadTaskStore(editions.newPath(u"uploads.json"_s), editions.clock.wall()).save({shared, newest});
    UploadTaskStore(editions.oldPath(u"uploads.json"_s), editions.clock.wall())
        .save({climbing, sharedThere, oldOnly});
    writeFile(editions.newPath(u"../outside.txt"_s), "x");

    EXPECT_EQ(editions.run(), LegacyMigration::Outcome::imported(0, 2));
    const QList<StoredUpload> joined =
        UploadTaskStore(editions.newPath(u"uploads.json"_s), editions.clock.wall()).read();
    EXPECT_EQ(ids(joined), (QList<QUuid>{newest.id, oldOnly.id, shared.id, climbing.id}));
    EXPECT_EQ(joined.at(1).reportPath, copiedReport);
    EXPECT_EQ(joined.at(2).state, u"finished"_s) << "the task here wins over the old one of the same id";
    EXPECT_EQ(joined.at(3).reportPath, climbing.reportPath);

    // A file here that cannot be read is left as it is, and the old one is not copied over it.
    Editions broken;
    writeFile(broken.newPath(u"uploads.json"_s), "[not json");
    UploadTaskStore(broken.oldPath(u"uploads.json"_s), broken.clock.wall()).save({oldOnly});
    EXPECT_EQ(broken.run(), LegacyMigration::Outcome::imported(0, 0));
    EXPECT_EQ(readFile(broken.newPath(u"uploads.json"_s)), "[not json");
}

TEST(LegacyMigration, AFailedCopyThenARetryLeavesTheMetersCountsUnchanged)
{
    Editions editions;
    const QString account = u"account:me@example.com"_s;
    QuotaLedger here;
    here.add(5'000'000'000, account, noon());
    QuotaLedger there;
    there.add(3'000'000'000, account, noon());
    there.add(2'000'000'000, account, noon().addSecs(-600));
    ASSERT_FALSE(QuotaStore(editions.newPath(u"quota.json"_s)).save(here));
    ASSERT_FALSE(QuotaStore(editions.oldPath(u"quota.json"_s)).save(there));
    // A file here where the old edition had a folder: the folder cannot be made and the copy stops.
    writeFile(editions.oldPath(u"zz/inner.txt"_s), "inner");
    writeFile(editions.newPath(u"zz"_s), "in the way");
    editions.old = QVariantMap{{u"transfers"_s, 8}};

    const LegacyMigration::Outcome failed = editions.run();
    EXPECT_EQ(failed.kind, Kind::failed);
    EXPECT_TRUE(failed.error.contains(u"could not be made"_s)) << failed.error.toStdString();
    EXPECT_FALSE(editions.here.contains(u"migratedFrom"_s));
    EXPECT_EQ(editions.here.value(u"transfers"_s), 8) << "settings written before the failure stay";
    const QuotaLedger afterFailure = QuotaStore(editions.newPath(u"quota.json"_s)).load();
    EXPECT_EQ(afterFailure.used(account, noon()), 7'000'000'000);

    ASSERT_TRUE(QFile::remove(editions.newPath(u"zz"_s)));
    EXPECT_EQ(editions.run(), LegacyMigration::Outcome::imported(0, 2));
    EXPECT_EQ(QuotaStore(editions.newPath(u"quota.json"_s)).load(), afterFailure) << "nothing counted twice";
    EXPECT_EQ(readFile(editions.newPath(u"zz/inner.txt"_s)), "inner");

    // An old ledger with nothing in it leaves the file here as it is.
    Editions empty;
    ASSERT_FALSE(QuotaStore(empty.newPath(u"quota.json"_s)).save(here));
    ASSERT_FALSE(QuotaStore(empty.oldPath(u"quota.json"_s)).save(QuotaLedger()));
    const QByteArray before = readFile(empty.newPath(u"quota.json"_s));
    EXPECT_EQ(empty.run(), LegacyMigration::Outcome::imported(0, 0));
    EXPECT_EQ(readFile(empty.newPath(u"quota.json"_s)), before);
}

TEST(LegacyMigration, TheOldSettingsFileReadsAsThisEditionStores)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"halvane/brennic.conf"_s);
    EXPECT_EQ(LegacyMigration::readOldSettings(ini), std::nullopt);
    // As the file lies on disk: an INI file keeps every value as text.
    writeFile(ini, "[General]\n"
                   "simultaneousJobs=3\n"
                   "detectAccounts=false\n"
                   "downloadFolder=\"/home/me/Photos, old\"\n"
                   "lastRemote=12\n"
                   "webUploadIDs=a, b\n"
                   "transfers=many\n"
                   "NSWindow%20Frame%20Brennic.Main=1 2 3 4\n");
    const QVariantMap read = LegacyMigration::readOldSettings(ini).value_or(QVariantMap());
    const QVariantMap expected{
        {u"simultaneousJobs"_s, qlonglong(3)},
        {u"detectAccounts"_s, false},
        {u"downloadFolder"_s, u"/home/me/Photos, old"_s},
        {u"lastRemote"_s, u"12"_s},
        {u"webUploadIDs"_s, u"[\"a\",\"b\"]"_s},
        {u"transfers"_s, u"many"_s},
        {u"NSWindow Frame Brennic.Main"_s, u"1 2 3 4"_s},
    };
    EXPECT_EQ(read, expected);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(read.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
}

TEST(LegacyMigration, TheOldProgramIsFoundAmongThisUsersProcesses)
{
    struct Row {
        const char* name;
        QString pid;
        QString exe;
        QByteArray comm;
        bool running;
    };
    const QString self = QString::number(::getpid());
    const QList<Row> rows = {
        {"its program", u"4242"_s, u"/opt/Brennic/brennic"_s, "brennic\n", true},
        {"its program, since replaced on disk", u"4242"_s, u"/opt/Brennic/brennic (deleted)"_s, "brennic\n",
         true},
        {"its name in another case", u"4242"_s, u"/opt/Brennic/Brennic"_s, "Brennic\n", true},
        {"a program whose link cannot be read", u"4242"_s, {}, "brennic\n", true},
        {"another program", u"4242"_s, u"/usr/bin/bash"_s, "brennic\n", false},
        {"a program with the name inside its own", u"4242"_s, u"/usr/bin/brennic-helper"_s,
         "brennic-helper\n", false},
        {"this process", self, u"/opt/Brennic/brennic"_s, "brennic\n", false},
        {"no process folder", u"self"_s, u"/opt/Brennic/brennic"_s, "brennic\n", false},
    };
    for (const Row& row : rows) {
        QTemporaryDir proc;
        QDir().mkpath(proc.filePath(u"1"_s));
        writeFile(proc.filePath(u"1/comm"_s), "systemd\n");
        writeFile(proc.filePath(row.pid + u"/comm"_s), row.comm);
        if (!row.exe.isEmpty()) {
            ASSERT_TRUE(QFile::link(row.exe, proc.filePath(row.pid + u"/exe"_s)));
        }
        EXPECT_EQ(LegacyMigration::programRunning(proc.path(), u"brennic"_s), row.running) << row.name;
    }
}
