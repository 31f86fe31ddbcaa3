/*
 * Checks the application's settings in layers: the typed getters and setters over a store in
 * memory, the description of a change for the journal, and the JSON file store with its recovery
 * and error reports. A getter turns missing, mistyped or out-of-range data into a usable value,
 * while a setter writes what it is given. File tests usually close one store and open another on
 * the same path to see what truly reached the disk. The journal and the file size limit belong to
 * the whole process, so the tests that change them put them back.
 */
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Diagnostics/DoorDay.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Settings/SettingsJournal.h"
#include "RcloneKit/Journal/Journal.h"
#include "support/FifoRescue.h"
#include "support/JournalCapture.h"
#include "support/SeededFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace Ferrow;

namespace {

// The values go in as they are, past every setter, which lets a test plant data that the setters
// would not write. The shared pointer allows several AppSettings over one store.
std::shared_ptr<MemoryStore> storeWith(QVariantHash values = {})
{
    return std::make_shared<MemoryStore>(std::move(values));
}

// Structured settings are kept as JSON text inside a single value, so a row needs this text and
// not the object.
QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

} // namespace

TEST(AppSettings, AnEmptyStoreGivesEveryDefaultAndGainsOnlyTheMarker)
{
    auto store = storeWith();
    AppSettings settings(store);
    EXPECT_EQ(settings.transfers(), 4);
    EXPECT_EQ(settings.simultaneousJobs(), 2);
    EXPECT_EQ(settings.laterDelayMinutes(), 90);
    EXPECT_EQ(settings.driveDailyLimitGB(), 750);
    EXPECT_EQ(settings.tuneLimitGB(), 12);
    EXPECT_EQ(settings.whenFileExists(), RcloneKit::ClashPolicy::ask);
    EXPECT_EQ(settings.nowOptions(), RcloneKit::UploadOptions::now());
    EXPECT_EQ(settings.laterOptions(), RcloneKit::UploadOptions());
    // Immediate uploads differ from the later ones in their defaults: only the later ones wait for
    // quiet.
    EXPECT_FALSE(settings.nowOptions().waitUntilQuiet);
    EXPECT_TRUE(settings.laterOptions().waitUntilQuiet);
    for (bool on : {settings.keepRcloneUpdated(), settings.keepFerrowUpdated(), settings.notifyWhenFinished(),
                    settings.detailedLog(), settings.sendLog(), settings.showTransferDetails(),
                    settings.detectAccounts()})
        EXPECT_TRUE(on);
    for (bool off : {settings.webControlOn(), settings.calculateAllSizes(), settings.speedCarried(),
                     settings.hadOldTransfers()})
        EXPECT_FALSE(off);
    EXPECT_FALSE(settings.rclonePath());
    EXPECT_FALSE(settings.configPath());
    EXPECT_TRUE(settings.accountNames().isEmpty());
    // Reading defaults must not write them, or a default changed later would never reach this
    // user. The marker belongs to the one-time change of the immediate report.
    EXPECT_EQ(store->values(), (QVariantHash{{QStringLiteral("reportDefault237"), qint64(1)}}));
}

// Each row stores one value and reads one setting back: missing keys, values of the wrong kind and
// numbers outside a setting's bounds or outside what it can hold.
TEST(AppSettings, ReadRules)
{
    using Read = std::function<QVariant(const AppSettings&)>;
    // Each reader turns one setting into a QVariant, so rows of different types share one table
    // and one comparison.
    const Read jobs = [](const AppSettings& s) { return s.simultaneousJobs(); };
    const Read daily = [](const AppSettings& s) { return s.driveDailyLimitGB(); };
    const Read tune = [](const AppSettings& s) { return s.tuneLimitGB(); };
    const Read web = [](const AppSettings& s) { return s.webControlOn(); };
    const Read notify = [](const AppSettings& s) { return s.notifyWhenFinished(); };
    const Read policy = [](const AppSettings& s) { return RcloneKit::word(s.whenFileExists()); };
    const Read options = [](const AppSettings& s) { return s.rcloneOptions(); };
    const Read old = [](const AppSettings& s) { return s.hadOldTransfers(); };
    // True means that the stored text was rejected and the defaults apply, so a row that expects
    // false proves its text was accepted.
    const Read later = [](const AppSettings& s) { return s.laterOptions() == RcloneKit::UploadOptions(); };
    const Read names = [](const AppSettings& s) { return s.accountNames().value(QStringLiteral("gdrive")); };
    // The -1 marks a pin that is not there, which sets a rejected entry apart from any real number
    // in the table.
    const Read pins = [](const AppSettings& s) { return s.speedPins().value(QStringLiteral("gdrive"), -1); };
    const Read path = [](const AppSettings& s) { return s.configPath().value_or(QStringLiteral("<none>")); };
    const Read record = [](const AppSettings& s) {
        return s.updateRecord().contains(QStringLiteral("lastCheck"));
    };

    // One missing key spoils the whole object. The other stored options are not mixed with a
    // default for the gap.
    QJsonObject missingReport = RcloneKit::UploadOptions().toJson();
    missingReport.remove(QStringLiteral("report"));
    // Complete but different from the defaults, so acceptance can be told from falling back.
    QJsonObject shortWait = RcloneKit::UploadOptions().toJson();
    shortWait.insert(QStringLiteral("quietSeconds"), 5);

    struct Row {
        const char* what;
        QVariantHash stored;
        Read read;
        QVariant expected;
    };
    // Bounds apply to whole numbers only: 9000 as a number is cut to 5000, but as text it gives
    // the default 750. 1 << 40 does not fit an int, and its low 32 bits are 0. The unbounded job
    // count then falls back to 2, while the daily limit still ends at 5000, so the bound must be
    // applied before the number is narrowed.
    const QList<Row> rows{
        {"integer missing", {}, jobs, 2},
        {"integer stored", {{"simultaneousJobs", 7}}, jobs, 7},
        {"integer unbounded when read", {{"simultaneousJobs", 40}}, jobs, 40},
        {"integer as text", {{"simultaneousJobs", "7"}}, jobs, 2},
        {"integer beyond int", {{"simultaneousJobs", qint64(1) << 40}}, jobs, 2},
        {"daily limit 0", {{"driveDailyLimitGB", 0}}, daily, 1},
        {"daily limit -5", {{"driveDailyLimitGB", -5}}, daily, 1},
        {"daily limit 9000", {{"driveDailyLimitGB", 9000}}, daily, 5000},
        {"daily limit huge", {{"driveDailyLimitGB", qint64(1) << 40}}, daily, 5000},
        {"daily limit as text", {{"driveDailyLimitGB", "9000"}}, daily, 750},
        {"tune limit 1", {{"tuneLimitGB", 1}}, tune, 2},
        {"tune limit 500", {{"tuneLimitGB", 500}}, tune, 100},
        {"tune limit 50", {{"tuneLimitGB", 50}}, tune, 50},
        {"on/off missing", {}, web, false},
        {"on/off 5 is on", {{"webControlOn", 5}}, web, true},
        {"on/off 0", {{"notifyWhenFinished", 0}}, notify, false},
        {"on/off as digit text", {{"notifyWhenFinished", "0"}}, notify, true},
        {"policy keep", {{"whenFileExists", "keep"}}, policy, "keep"},
        {"policy replace", {{"whenFileExists", "replace"}}, policy, "replace"},
        {"policy capital Keep", {{"whenFileExists", "Keep"}}, policy, "ask"},
        {"policy other text", {{"whenFileExists", "overwrite"}}, policy, "ask"},
        {"policy as number", {{"whenFileExists", 1}}, policy, "ask"},
        {"options from extraFlags", {{"extraFlags", "--fast-list"}}, options, "--fast-list"},
        {"options before extraFlags", {{"extraFlags", "-v"}, {"rcloneOptions", "-P"}}, options, "-P"},
        {"options none", {}, options, ""},
        {"transfers stored", {{"transfers", 9}}, old, true},
        {"transfers as text", {{"transfers", "9"}}, old, false},
        {"options not JSON", {{"laterOptions", "{not json"}}, later, true},
        {"options lacking a key", {{"laterOptions", json(missingReport)}}, later, true},
        {"options of the wrong kind", {{"laterOptions", 3}}, later, true},
        {"options stored", {{"laterOptions", json(shortWait)}}, later, false},
        {"names stored",
         {{"accountNames", R"({"gdrive":"studio@example.com"})"}},
         names,
         "studio@example.com"},
        {"names with a number", {{"accountNames", R"({"gdrive":3})"}}, names, ""},
        {"names as array", {{"accountNames", R"(["gdrive"])"}}, names, ""},
        {"pins stored", {{"speedPins", R"({"gdrive":8})"}}, pins, 8},
        {"pins fractional", {{"speedPins", R"({"gdrive":8.5})"}}, pins, -1},
        {"text missing", {}, path, "<none>"},
        {"text as number", {{"configPath", 12}}, path, "<none>"},
        {"text stored", {{"configPath", "/x/rclone.conf"}}, path, "/x/rclone.conf"},
        {"update record stored", {{"rcloneUpdateRecord", R"({"lastCheck":86400})"}}, record, true},
        {"update record by an unknown proof",
         {{"rcloneUpdateRecord", R"({"lastCheck":86400,"installedBy":"byHand"})"}},
         record,
         false},
    };
    // A new store and a new AppSettings for every row, since the constructor itself may write to
    // the store.
    for (const Row& row : rows) {
        AppSettings settings(storeWith(row.stored));
        EXPECT_EQ(row.read(settings), row.expected) << row.what;
    }
}

TEST(AppSettings, AssignmentsWriteThroughUnboundedAndNotifyOnlyOnChange)
{
    auto store = storeWith();
    AppSettings settings(store);
    QSignalSpy spy(&settings, &AppSettings::changed);

    // 2 is already the default, so nothing changes for a listener, yet the value is stored. From
    // then on it is the user's choice and no longer a default.
    settings.setSimultaneousJobs(2);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store->integer(QStringLiteral("simultaneousJobs")), 2);

    // The bound belongs to reading: 9000 is stored as given, and a new AppSettings over the same
    // store reads 5000.
    settings.setDriveDailyLimitGB(9000);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), QStringLiteral("driveDailyLimitGB"));
    EXPECT_EQ(store->integer(QStringLiteral("driveDailyLimitGB")), 9000);
    EXPECT_EQ(AppSettings(store).driveDailyLimitGB(), 5000);

    // On/off settings are stored as the whole numbers 1 and 0, not as booleans.
    settings.setWebControlOn(true);
    EXPECT_EQ(store->integer(QStringLiteral("webControlOn")), 1);
    settings.setRclonePath(QStringLiteral("/usr/bin/rclone"));
    // An absent value removes the key, so it reads as never set and not as an empty path.
    settings.setRclonePath(std::nullopt);
    EXPECT_FALSE(store->values().contains(QStringLiteral("rclonePath")));

    // The new name comes first and the account's key second. The name is trimmed, and one that is
    // blank after trimming removes the entry.
    settings.setAccountName(QStringLiteral("  Studio \n"), QStringLiteral("gdrive"));
    EXPECT_EQ(settings.accountNames().value(QStringLiteral("gdrive")), QStringLiteral("Studio"));
    settings.setAccountName(QStringLiteral("  \n"), QStringLiteral("gdrive"));
    EXPECT_FALSE(settings.accountNames().contains(QStringLiteral("gdrive")));

    // Structured values survive a new construction over the same store.
    settings.setSpeedPins({{QStringLiteral("sftp"), 3}});
    settings.setClientSwitchLeftovers({QStringLiteral("ferrow-switch-abcdef")});
    AppSettings again(store);
    EXPECT_EQ(again.speedPins(), (QMap<QString, int>{{QStringLiteral("sftp"), 3}}));
    EXPECT_EQ(again.clientSwitchLeftovers(), QStringList{QStringLiteral("ferrow-switch-abcdef")});

    spy.clear();
    settings.setFinderColumns(QStringLiteral("layout"));
    // Removing the key behind the settings' back exposes a write: if the second, equal assignment
    // wrote anything, the key would be back. The first assignment accounts for the single signal.
    store->set(std::monostate{}, QStringLiteral("finderColumns.2"));
    settings.setFinderColumns(QStringLiteral("layout"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(store->values().contains(QStringLiteral("finderColumns.2")))
        << "an unchanged layout is not rewritten";
}

TEST(AppSettings, DetectedAccountsKeepTheirStoredForm)
{
    // The number is in seconds from the start of 2001 in UTC. 25 years with 6 leap days make 9131
    // days, or 788918400 seconds, so the value is the start of 2026 plus half a second.
    const QString stored = QStringLiteral(
        R"({"gdrive":{"email":"a@example.com","displayName":"A","checkedAt":788918400.5,"facts":{"type":"drive","sharedDrive":false,"folderRoot":false,"serviceAccount":false}}})");
    auto store = storeWith({{QStringLiteral("detectedAccounts"), stored}});
    AppSettings settings(store);
    ASSERT_EQ(settings.detectedAccounts().size(), 1);
    const auto account = settings.detectedAccounts().value(QStringLiteral("gdrive"));
    EXPECT_EQ(account.email, QStringLiteral("a@example.com"));
    EXPECT_EQ(account.checkedAt, QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
    // Assigning the decoded value back makes the settings encode it again, which shows whether the
    // form on disk survives a round trip.
    settings.setDetectedAccounts(settings.detectedAccounts());
    const QJsonObject written =
        QJsonDocument::fromJson(store->string(QStringLiteral("detectedAccounts"))->toUtf8()).object();
    EXPECT_DOUBLE_EQ(
        written.value(QStringLiteral("gdrive")).toObject().value(QStringLiteral("checkedAt")).toDouble(),
        788918400.5)
        << "dates stay seconds since 2001";
    EXPECT_EQ(AppSettings(store).detectedAccounts(), settings.detectedAccounts());
}

TEST(AppSettings, TheImmediateReportIsTurnedOnOncePerStore)
{
    RcloneKit::UploadOptions off = RcloneKit::UploadOptions::now();
    off.report = false;

    // No marker in this store, so the stored "report off" counts as older than the change and is
    // turned on once. The constructor does that and leaves the marker.
    auto store = storeWith({{QStringLiteral("nowOptions"), json(off.toJson())}});
    EXPECT_TRUE(AppSettings(store).nowOptions().report);
    EXPECT_EQ(store->integer(QStringLiteral("reportDefault237")), 1);
    // Now the marker is there, so the same stored value is taken as a choice and a new
    // construction leaves it alone.
    AppSettings(store).setNowOptions(off);
    EXPECT_FALSE(AppSettings(store).nowOptions().report)
        << "with the marker present a stored report off stays off";
}

TEST(SettingsJournal, ChangesAreDescribedByShapeOnly)
{
    using SettingsJournal::Change;
    const QVariant none;
    // The row lists the old value before the new one, but Change holds the key, then the new
    // value, then the old.
    struct Row {
        QString key;
        QVariant old;
        QVariant now;
        std::optional<Change> expected;
    };
    const QString path20 = QStringLiteral("/usr/local/bin/rclon");
    // Numbers compare by value, so 3.0 and 3 are no change. Texts show only their length in
    // characters: "é" counts as 1 although it takes two bytes in UTF-8. 2.004 and 2 do differ, so
    // they give a change even though both print as "2". An absent value reads "none" and a present
    // but empty text "empty".
    const QList<Row> rows{
        {"simultaneousJobs", qint64(2), qint64(3), Change{"simultaneousJobs", "3", "2"}},
        {"simultaneousJobs", qint64(3), qint64(3), std::nullopt},
        {"simultaneousJobs", 3.0, qint64(3), std::nullopt},
        {"simultaneousJobs", QStringLiteral("3"), qint64(3), Change{"simultaneousJobs", "3", "text_len_1"}},
        {"rclonePath", path20, none, Change{"rclonePath", "none", "text_len_20"}},
        {"rclonePath", none, path20, Change{"rclonePath", "text_len_20", "none"}},
        {"rclonePath", none, none, std::nullopt},
        {"rclonePath", QString(), QStringLiteral("é"), Change{"rclonePath", "text_len_1", "empty"}},
        {"webControlOn", true, qint64(0), Change{"webControlOn", "0", "1"}},
        {"driveDailyLimitGB", 1.5, qint64(-4), Change{"driveDailyLimitGB", "-4", "1.5"}},
        {"driveDailyLimitGB", 2.004, qint64(2), Change{"driveDailyLimitGB", "2", "2"}},
        {"lastPath", none, QStringLiteral("/a"), std::nullopt},
        {"speedPins", none, QStringLiteral("{}"), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SettingsJournal::change(row.key, row.old, row.now), row.expected) << row.key.toStdString();
    // The keys that are never described, such as lastPath and speedPins above. The fixed size
    // makes adding or removing one a deliberate step that has to be repeated here.
    EXPECT_EQ(SettingsJournal::quiet().size(), 21);
}

TEST(QSettingsStore, KeepsNumbersApartFromTextsAndRoundTripsThroughItsFile)
{
    QTemporaryDir dir;
    // The folder Ferrow does not exist yet, so the store has to create it along with the file.
    const QString file = dir.filePath(QStringLiteral("Ferrow/ferrow.json"));
    {
        auto store = std::make_shared<QSettingsStore>(file);
        AppSettings settings(store);
        settings.setSimultaneousJobs(5);
        // A text of digits is the hard case: it must come back as text and not turn into a number
        // on the way through the file.
        settings.setRcloneOptions(QStringLiteral("42"));
        settings.setAccountNames({{QStringLiteral("gdrive"), QStringLiteral("studio@example.com")}});
        store->flush();
        EXPECT_EQ(store->status(), QSettings::NoError);
    }
    // The mask keeps Qt's bits for owner, group and others and leaves out those for the current
    // user, which repeat the rights of whoever runs the test. What remains must be 0600 for the
    // file and 0700 for the folder.
    EXPECT_EQ(QFile::permissions(file) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(dir.filePath(QStringLiteral("Ferrow"))) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(raw.readAll()).object();
    EXPECT_TRUE(saved.value(QStringLiteral("simultaneousJobs")).isDouble());
    EXPECT_TRUE(saved.value(QStringLiteral("rcloneOptions")).isString());
    EXPECT_TRUE(saved.value(QStringLiteral("accountNames")).isString()) << "structured values stay JSON text";

    auto reopened = std::make_shared<QSettingsStore>(file);
    // Neither kind is converted to the other: asking for an integer where a text is stored gives
    // nothing, and so does the reverse.
    EXPECT_EQ(reopened->integer(QStringLiteral("simultaneousJobs")), 5);
    EXPECT_EQ(reopened->integer(QStringLiteral("rcloneOptions")), std::nullopt);
    EXPECT_EQ(reopened->string(QStringLiteral("simultaneousJobs")), std::nullopt);
    AppSettings settings(reopened);
    EXPECT_EQ(settings.simultaneousJobs(), 5);
    EXPECT_EQ(settings.rcloneOptions(), QStringLiteral("42"));
    EXPECT_EQ(settings.accountNames().value(QStringLiteral("gdrive")), QStringLiteral("studio@example.com"));
}

TEST(QSettingsStore, SetsAnUnreadableFileAsideInsteadOfOverwritingIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    // Cut off inside the second value, as by a write that stopped halfway. The first pair is
    // complete and can still be read.
    const QByteArray broken = R"({"simultaneousJobs": 3, "rclonePath": "/opt/rc)";
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(broken);
    raw.close();
    {
        auto store = std::make_shared<QSettingsStore>(file);
        AppSettings settings(store);
        EXPECT_EQ(settings.simultaneousJobs(), 3) << "what could still be read is kept";
        EXPECT_EQ(store->problem(), SettingsProblem::damaged);
        // Saving after the damage goes to a new file under the usual name, while the damaged bytes
        // stay in the one set aside.
        settings.setSimultaneousJobs(5);
        store->flush();
    }
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("ferrow.unreadable-*.json")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Compared byte by byte: the file set aside is the original and not a repaired copy.
    EXPECT_EQ(kept.readAll(), broken);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(raw.readAll()).object().value("simultaneousJobs").toInt(), 5);
    raw.close();

    // Broken again within the same second: a second file beside the first, never over it.
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write("[broken again");
    raw.close();
    {
        // Constructing the store is enough to set the file aside. No setting has to be read or
        // written first.
        QSettingsStore again(file);
    }
    // The two damages may fall into the same second, so a name built from the time alone would
    // collide. Both files must be there, and the first must still hold its own bytes.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("ferrow.unreadable-*.json")}).size(), 2);
    EXPECT_EQ(kept.fileName(), dir.filePath(aside.first()));
    QFile first(dir.filePath(aside.first()));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), broken);
}

// A FIFO in the settings file's place is never opened to wait on, neither by the store nor by the
// day store that shares the file: it is set aside as a damaged file and the settings start afresh.
TEST(QSettingsStore, AFifoInPlaceOfTheFileIsSetAsideWithoutWaiting)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    const FerrowTest::FifoRescue fifo({file});
    ASSERT_TRUE(fifo.made());
    // The day store goes first, while the FIFO is still in place. After the settings store has
    // run, the path holds a regular file and this check would prove nothing.
    DefaultsDayStore days(DefaultsDayStore::Options{file, QStringLiteral("day"), [] { return 0; }, 0});
    EXPECT_EQ(days.load(), std::nullopt);
    {
        auto store = std::make_shared<QSettingsStore>(file);
        EXPECT_EQ(store->problem(), SettingsProblem::damaged);
        ASSERT_TRUE(store->asidePlace());
        // isFile is true only for regular files, so a false here shows that the FIFO was moved and
        // not replaced by a copy of its content.
        EXPECT_FALSE(QFileInfo(*store->asidePlace()).isFile()) << "the FIFO itself went aside";
        AppSettings settings(store);
        settings.setSimultaneousJobs(5);
        store->flush();
    }
    // Opening a FIFO to read blocks until a writer comes, which would hang the program at launch.
    EXPECT_FALSE(fifo.rescued()) << "something waited on the FIFO";
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(QSettingsStore(file).integer(QStringLiteral("simultaneousJobs")), 5);
}

TEST(QSettingsStore, AFileGrownPastAnySettingsIsSetAsideNotCarriedOn)
{
    // An unknown key is kept and written back on every save: grown to megabytes it would be read
    // whole, parsed and written again at every launch and every change.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    // This is valid JSON, so only its size of a little over 5 MiB can be the reason for setting it
    // aside.
    const QByteArray grown =
        R"({"simultaneousJobs": 3, "zz": ")" + QByteArray(5 * 1024 * 1024, 'z') + R"("})";
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(grown);
    raw.close();
    {
        auto store = std::make_shared<QSettingsStore>(file);
        AppSettings settings(store);
        settings.setSimultaneousJobs(4);
        store->flush();
    }
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("ferrow.unreadable-*.json")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(aside.first())).size(), grown.size());
    // The new file starts small and without the large value, otherwise the next save would carry
    // it along again.
    EXPECT_LT(QFileInfo(file).size(), 4096);
    QSettingsStore reopened(file);
    EXPECT_EQ(reopened.integer(QStringLiteral("simultaneousJobs")), 4);
    EXPECT_EQ(reopened.string(QStringLiteral("zz")), std::nullopt);
}

TEST(QSettingsStore, ADamagedFileIsReadBeforeItIsSetAsideAndEveryReadableValueStays)
{
    // The capture has to stand before the store is made, because the damage is reported during
    // construction.
    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    // The indented form the store writes, with one value torn in the middle and the end cut off.
    const QByteArray damaged = "{\n"
                               "    \"configPath\": \"/srv/studio/rclone.conf\",\n"
                               "    \"rclonePath\": \"/opt/rc\x01\n"
                               "    \"simultaneousJobs\": 4,\n"
                               "    \"accountNames\": {\n        \"gd\": \"a@example.com\"\n    },\n"
                               "    \"sendLog\": 1,\n"
                               "    \"extraFlags\": \"--fast-li";
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(damaged);
    raw.close();
    auto store = std::make_shared<QSettingsStore>(file);
    EXPECT_EQ(store->problem(), SettingsProblem::damaged);
    EXPECT_EQ(store->string(QStringLiteral("configPath")), QStringLiteral("/srv/studio/rclone.conf"));
    EXPECT_EQ(store->integer(QStringLiteral("simultaneousJobs")), 4);
    EXPECT_EQ(store->integer(QStringLiteral("sendLog")), 1);
    // The value holds a raw control character and has no closing quote, so its end cannot be
    // known. It counts as missing and is not guessed, just like extraFlags at the cut end.
    EXPECT_EQ(store->string(QStringLiteral("rclonePath")), std::nullopt);
    EXPECT_EQ(store->string(QStringLiteral("extraFlags")), std::nullopt);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("ferrow.unreadable-*.json")});
    ASSERT_EQ(aside.size(), 1);
    // The store names the very file it made, so a message to the user can point at it.
    EXPECT_EQ(store->asidePlace(), dir.filePath(aside.first()));
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    const auto told = journal.named(QStringLiteral("setting.damaged"));
    ASSERT_EQ(told.size(), 1);
    QStringList fields;
    for (const auto& field : told.first().fields)
        fields.append(field.key);
    EXPECT_EQ(fields, (QStringList{QStringLiteral("file"), QStringLiteral("kept"), QStringLiteral("unread"),
                                   QStringLiteral("kept_as")}));
    // The four are configPath, simultaneousJobs, accountNames and sendLog. The nested accountNames
    // counts as one value.
    EXPECT_EQ(FerrowTest::fieldOf(told.first(), QStringLiteral("kept")).toInt(), 4);
}

TEST(QSettingsStore, ReadsAFileWrittenByHand)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    // Each value has a form the store itself would not write: a digit as text, a boolean, a whole
    // number with a decimal point, a fraction, a null, and a nested object under an unknown key.
    raw.write(R"({"notifyWhenFinished": "1", "webControlOn": true, "simultaneousJobs": 3.0,
                  "transfers": 2.5, "rclonePath": null, "extra": {"kept": [1, 2]}})");
    raw.close();

    auto store = std::make_shared<QSettingsStore>(file);
    AppSettings settings(store);
    EXPECT_TRUE(settings.notifyWhenFinished()) << "a text in an on/off key reads as its default";
    EXPECT_TRUE(settings.webControlOn()) << "a stored flag counts as a whole number";
    EXPECT_EQ(settings.simultaneousJobs(), 3);
    EXPECT_EQ(settings.transfers(), 4) << "a fraction is not an integer";
    // The fraction does not count as a stored transfers value either, so it leaves no sign of old
    // transfers.
    EXPECT_FALSE(settings.hadOldTransfers());
    EXPECT_FALSE(settings.rclonePath());
    store->flush();

    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(raw.readAll()).object();
    // Unknown keys are carried through a save with their structure intact. The marker checked
    // below proves that the file was in fact written again.
    EXPECT_EQ(saved.value(QStringLiteral("extra")).toObject().value(QStringLiteral("kept")).toArray().size(),
              2);
    EXPECT_EQ(saved.value(QStringLiteral("reportDefault237")).toInteger(), 1);
}

TEST(QSettingsStore, RecordsChangesInTheJournalButNeverTheirText)
{
    QTemporaryDir dir;
    auto writer = std::make_shared<RcloneKit::JournalWriter>(dir.filePath(QStringLiteral("logs")));
    RcloneKit::Journal::install(writer);
    {
        auto store = std::make_shared<QSettingsStore>(dir.filePath(QStringLiteral("ferrow.json")));
        AppSettings settings(store);
        // 2 equals the default but was never stored, so this first write is journaled with
        // "was=none".
        settings.setSimultaneousJobs(2);
        settings.setSimultaneousJobs(3);
        settings.setConfigPath(QStringLiteral("/home/someone/secret.conf"));
        // lastPath is one of the quiet keys, and the memory store below keeps no journal. Neither
        // may add a line to the four expected ones.
        settings.setLastPath(QStringLiteral("/quiet"));
        AppSettings(std::make_shared<MemoryStore>()).setSimultaneousJobs(7);
    }
    {
        // The old value now comes from the file, as after a relaunch.
        auto store = std::make_shared<QSettingsStore>(dir.filePath(QStringLiteral("ferrow.json")));
        AppSettings(store).setSimultaneousJobs(4);
    }
    RcloneKit::Journal::flush();
    RcloneKit::Journal::uninstall();

    QStringList lines;
    for (const QString& path : writer->files()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    const QStringList changes = lines.filter(QStringLiteral("setting.changed"));
    ASSERT_EQ(changes.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(changes[0].endsWith(QStringLiteral("key=simultaneousJobs value=2 was=none")))
        << "the first write";
    EXPECT_TRUE(changes[1].endsWith(QStringLiteral("key=simultaneousJobs value=3 was=2")))
        << changes[1].toStdString();
    // "/home/someone/secret.conf" has 25 characters, and that length is all the journal learns of
    // it.
    EXPECT_TRUE(changes[2].endsWith(QStringLiteral("key=configPath value=text_len_25 was=none")))
        << changes[2].toStdString();
    EXPECT_TRUE(changes[3].endsWith(QStringLiteral("key=simultaneousJobs value=4 was=3")))
        << changes[3].toStdString();
    EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("secret")));
}

// A settings file that cannot be read or saved is told once each, in the journal by its shape only
// (a folder stands in its place: the suite may run as root, whom no file mode stops).
TEST(QSettingsStore, AFileThatCannotBeReadOrSavedIsToldOnce)
{
    QTemporaryDir dir;
    auto writer = std::make_shared<RcloneKit::JournalWriter>(dir.filePath(QStringLiteral("logs")));
    RcloneKit::Journal::install(writer);
    const QString unreadable = dir.filePath(QStringLiteral("hiddenplace/ferrow.json"));
    // Creates a folder with the file's own name, which can be neither read nor replaced as a file.
    ASSERT_TRUE(QDir().mkpath(unreadable));
    {
        auto store = std::make_shared<QSettingsStore>(unreadable);
        EXPECT_EQ(store->problem(), SettingsProblem::unreadable);
        EXPECT_EQ(store->place(), unreadable);
        AppSettings settings(store);
        EXPECT_EQ(settings.simultaneousJobs(), 2) << "the defaults apply";
        // Both saves fail as well, but the store keeps the problem it met first, and the journal
        // count below allows this store a single failed save.
        settings.setSimultaneousJobs(3);
        settings.setSimultaneousJobs(4);
        store->flush();
        EXPECT_EQ(store->problem(), SettingsProblem::unreadable) << "the first problem is the one told";
    }

    const QString saved = dir.filePath(QStringLiteral("otherplace/ferrow.json"));
    {
        auto store = std::make_shared<QSettingsStore>(saved);
        AppSettings settings(store);
        QSignalSpy met(&settings, &AppSettings::problemMet);
        settings.setSimultaneousJobs(3);
        // The first save waits for the event loop. It has to be on disk before the file is swapped
        // for a folder, or the remove below would fail.
        QCoreApplication::processEvents();
        EXPECT_FALSE(store->problem());
        ASSERT_TRUE(QFile::remove(saved));
        ASSERT_TRUE(QDir().mkpath(saved));
        settings.setSimultaneousJobs(5);
        QTRY_COMPARE_WITH_TIMEOUT(met.count(), 1, 2000);
        EXPECT_EQ(store->problem(), SettingsProblem::saveFailed);
        // A second failure of the same kind must not send the signal again, so the count stays at
        // 1 after the flush.
        settings.setSimultaneousJobs(6);
        store->flush();
        EXPECT_EQ(met.count(), 1);
    }
    RcloneKit::Journal::flush();
    RcloneKit::Journal::uninstall();

    QStringList lines;
    for (const QString& path : writer->files()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("setting.unreadable")).size(), 1) << all.toStdString();
    // One line for each of the two stores, although each of them tried to save more than once.
    EXPECT_EQ(lines.filter(QStringLiteral("setting.save_failed")).size(), 2) << all.toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("setting.unreadable")).value(0).contains(QStringLiteral("WARN")));
    EXPECT_TRUE(
        lines.filter(QStringLiteral("setting.save_failed")).value(0).contains(QStringLiteral("ERROR")));
    EXPECT_FALSE(all.contains(QStringLiteral("hiddenplace")) || all.contains(QStringLiteral("otherplace")))
        << "the file by its shape only";
}

namespace {

// Every file this process writes stops at `bytes`, as on a full disk; the old limit comes back at
// the end of the scope. It binds root too, whom no file mode stops.
class FullDisk {
public:
    // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
    // process. Once ignored, a write past the limit fails with an error that the code under test
    // can handle. Only the soft limit is lowered, since an ordinary user could not raise the hard
    // one again.
    explicit FullDisk(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_old), 0);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // The reverse order of the constructor: the limit goes up first, so no write can meet the low
    // limit with the old handler back in place.
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the limit and the handler a second time, so copying is ruled out.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

// A settings file that reads, in a folder where nothing more can be written: every store of the
// launch tells that saving fails, none that the file could not be read, and a change that could not
// be kept is journalled as not kept, never as made.
TEST(QSettingsStore, AFullFolderIsToldAsSavesFailingAndAChangeNotKeptIsNotJournalledAsMade)
{
    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ferrow/ferrow.json"));
    {
        QSettingsStore store(file);
        store.set(QString(QStringLiteral("/srv/studio/rclone.conf")), QStringLiteral("configPath"));
        store.set(qint64(2), QStringLiteral("simultaneousJobs"));
        store.flush();
    }
    const QByteArray before = FerrowTest::contentsOf(file);
    // Drops the events of the two successful writes above, so that any setting.changed found later
    // must come from the full disk.
    journal.clear();
    {
        // 16 bytes is less than the configPath text alone, so no complete settings file can be
        // written within the limit.
        const FullDisk full(16);
        {
            auto store = std::make_shared<QSettingsStore>(file);
            EXPECT_FALSE(store->problem());
            AppSettings settings(store);
            EXPECT_EQ(settings.simultaneousJobs(), 2) << "the file was read";
            QSignalSpy met(&settings, &AppSettings::problemMet);
            settings.setSimultaneousJobs(5);
            // The failure is reported through the event loop, so the test has to let it run before
            // it can look at the problem.
            ASSERT_TRUE(QTest::qWaitFor([&] { return met.count() == 1; }, 5000));
            EXPECT_EQ(store->problem(), SettingsProblem::saveFailed);
            settings.setSimultaneousJobs(6);
            store->flush();
        }
        // The launch's next store of the same file: the file still reads, only saving fails.
        auto again = std::make_shared<QSettingsStore>(file);
        // The second store reports the failed saving right after construction, before any setting
        // is changed through it, and still hands out the values it read.
        EXPECT_EQ(again->problem(), SettingsProblem::saveFailed);
        EXPECT_EQ(AppSettings(again).configPath(), QStringLiteral("/srv/studio/rclone.conf"));
    }
    // Unchanged bytes show that a save does not cut the old file short before the new content is
    // complete.
    EXPECT_EQ(FerrowTest::contentsOf(file), before) << "the file stays whole";
    EXPECT_TRUE(journal.named(QStringLiteral("setting.unreadable")).isEmpty());
    EXPECT_TRUE(journal.named(QStringLiteral("setting.changed")).isEmpty())
        << "a change that was not kept is journalled as made";
    const QList<RcloneKit::JournalEvent> notKept = journal.named(QStringLiteral("setting.not_kept"));
    // One event for 5 and one for 6, in the order they were set. Each carries the value that was
    // lost.
    ASSERT_EQ(notKept.size(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(notKept[0], QStringLiteral("key")).text(),
              QStringLiteral("simultaneousJobs"));
    EXPECT_EQ(FerrowTest::fieldOf(notKept[0], QStringLiteral("value")).text(), QStringLiteral("5"));
    EXPECT_EQ(FerrowTest::fieldOf(notKept[1], QStringLiteral("value")).text(), QStringLiteral("6"));
    EXPECT_GE(journal.named(QStringLiteral("setting.save_failed")).size(), 1);
}
