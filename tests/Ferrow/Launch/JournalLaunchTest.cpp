/*
 * Checks what a launch tells the journal and how the end of a run is recorded. placeOfApp and
 * argsWord turn a path and an argument list into fixed words, and fields joins such words with
 * facts and settings into an ordered field list, which is rendered to text here to prove that
 * private strings stay out. The last two tests work on the process-wide Journal in the order
 * install, beginRun, endRun. They follow the "app.quit" line and running.marker, once through real
 * process exits and once with the writer held up.
 */
#include "Ferrow/Launch/JournalLaunch.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Journal/JournalLine.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(JournalLaunch, PlaceOfApp)
{
    const QString home = u"/home/jane"_s;
    // The rows fix both the order and the strictness of the matching. The mount folder lies under
    // /tmp, so it has to be recognised before the tmp rule. "/tmpfolder" still counts as tmp,
    // whereas Downloads needs something below it: "/home/jane/Downloads/Ferrow" is "downloads" but
    // the folder itself is "other".
    const struct {
        QString path;
        const char* word;
    } rows[] = {
        {u"/tmp/.mount_FerrowA1b2C3/usr/bin"_s, "translocated"}, // an AppImage: not "tmp"
        {u"/usr/bin"_s, "applications"},
        {u"/usr/local/bin"_s, "applications"},
        {u"/opt/Ferrow/bin"_s, "applications"},
        {u"/home/jane/.local/opt/Ferrow/bin"_s, "user_applications"},
        {u"/home/jane/Applications/Ferrow"_s, "user_applications"},
        {u"/home/janet/.local/opt/Ferrow/bin"_s, "other"}, // another user's home is no prefix of ours
        {u"/media/jane/USB/Ferrow"_s, "volume"},
        {u"/run/media/jane/USB/Ferrow"_s, "volume"},
        {u"/mnt/disk/Ferrow"_s, "volume"},
        {u"/tmp"_s, "tmp"},
        {u"/tmpfolder/Ferrow"_s, "tmp"},
        {u"/var/tmp/build"_s, "tmp"},
        {u"/home/jane/Downloads/Ferrow"_s, "downloads"},
        {u"/home/jane/Downloads"_s, "other"},
        {u"/home/jane/src/ferrow/build/src"_s, "other"},
        {u""_s, "other"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JournalLaunch::placeOfApp(row.path, home), QString::fromLatin1(row.word))
            << row.path.toStdString();
}

TEST(JournalLaunch, ArgsWordNamesNoValue)
{
    // "after_update" is given when that switch stands alone; a second switch beside it turns the
    // word into "other". Words without a double dash, such as -platform, xcb or a file path, leave
    // the answer at "none", and "--style=fusion" becomes "other" without its value showing.
    const struct {
        QStringList arguments;
        const char* word;
    } rows[] = {
        {{u"/usr/bin/ferrow"_s}, "none"},
        {{u"/usr/bin/ferrow"_s, u"--after-update"_s}, "after_update"},
        {{u"/usr/bin/ferrow"_s, u"--after-update"_s, u"--update-testrun"_s}, "other"},
        {{u"/usr/bin/ferrow"_s, u"-platform"_s}, "none"},
        {{u"/usr/bin/ferrow"_s, u"-platform"_s, u"xcb"_s, u"/home/jane/file"_s}, "none"},
        {{u"/usr/bin/ferrow"_s, u"--style=fusion"_s}, "other"},
        {{u"--after-update"_s}, "none"}, // the program's own path never counts
        {{}, "none"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JournalLaunch::argsWord(row.arguments), QString::fromLatin1(row.word))
            << row.arguments.join(u' ').toStdString();
}

namespace {

// The text of each field, as the journal line writes it.
QHash<QString, QString> rendered(const JournalFields& fields)
{
    const JournalRedactor redactor;
    // A hash has no order and keeps one value for a key, so the order of the fields is checked on
    // the list itself.
    QHash<QString, QString> out;
    for (const JournalField& field : fields)
        out.insert(field.key, redactor.render(field.value));
    return out;
}

// Facts with known answers: the folder under /opt gives "applications" and the lone switch gives
// "after_update".
JournalLaunch::Facts someFacts()
{
    JournalLaunch::Facts facts;
    facts.appVersion = u"1.4.2"_s;
    facts.appFolder = u"/opt/Ferrow/bin"_s;
    facts.arguments = {u"/opt/Ferrow/bin/ferrow"_s, u"--after-update"_s};
    facts.home = u"/home/jane"_s;
    // Answers for the home folder alone, so a disk_free value in the result proves that the home's
    // disk was the one asked about.
    facts.freeBytes = [](const QString& path) -> std::optional<qint64> {
        return path == u"/home/jane"_s ? std::optional<qint64>(7'000'000'000) : std::nullopt;
    };
    return facts;
}

} // namespace

// The settings part says how the user set Ferrow up in counts and yes/no answers: no path, option
// text or remote name reaches it, however the settings name them.
TEST(JournalLaunch, TheLaunchFieldsSnapshotTheSettingsWithoutTheirTexts)
{
    // Private texts are planted in the options, the download folder, the last remote and both
    // speed maps. Settings left out on purpose show the defaults: with nothing stored,
    // keep_app_updated is expected as 1 and upload_options as 0. Of the two speed records one has
    // a testedAt, so speed_tested is 1, while both pins count and speed_pins is 2.
    const QVariantHash stored{
        {u"simultaneousJobs"_s, 3},
        {u"notifyWhenFinished"_s, 0},
        {u"keepRcloneUpdated"_s, 0},
        {u"webControlOn"_s, 1},
        {u"sendLog"_s, 0},
        {u"whenFileExists"_s, u"keep"_s},
        {u"configPath"_s, u""_s},
        {u"rclonePath"_s, u""_s},
        {u"rcloneOptions"_s, u"--password-command 'cat /home/jane/secret' --fast-list"_s},
        {u"downloadOptions"_s, u"--bwlimit 1M"_s},
        {u"downloadFolder"_s, u"/home/jane/Private Stuff"_s},
        {u"lastRemote"_s, u"JanesWork"_s},
        {u"speedPins"_s, u"{\"JanesWork\":4,\"nas\":2}"_s},
        {u"speedRecords"_s,
         u"{\"drive:JanesWork\":{\"filesAtOnce\":4,\"testedAt\":700000000},\"sftp:nas\":{\"filesAtOnce\":2}}"_s},
    };
    const AppSettings settings(std::make_shared<MemoryStore>(stored));
    const JournalFields fields = JournalLaunch::fields(settings, someFacts());

    QStringList keys;
    for (const auto& field : fields)
        keys.append(field.key);
    const QStringList head{u"app"_s, u"build"_s, u"installed_in"_s, u"args"_s};
    EXPECT_EQ(keys.mid(0, 4), head);
    const qsizetype disk = keys.indexOf(u"disk_free"_s);
    // indexOf gives -1 for a missing key, so this also catches an absent disk_free. An index above
    // 4 means at least one system field stands between the four head fields and the disk; which
    // ones is left open.
    ASSERT_GT(disk, 4) << "after the system facts";
    const QStringList settingsKeys{u"set.speed_tested"_s,
                                   u"set.speed_pins"_s,
                                   u"set.jobs"_s,
                                   u"set.notify"_s,
                                   u"set.keep_rclone_updated"_s,
                                   u"set.keep_app_updated"_s,
                                   u"set.detect_accounts"_s,
                                   u"set.web_control"_s,
                                   u"set.detailed_log"_s,
                                   u"set.send_log"_s,
                                   u"set.when_file_exists"_s,
                                   u"set.config_custom"_s,
                                   u"set.rclone_by_hand"_s,
                                   u"set.options"_s,
                                   u"set.download_options"_s,
                                   u"set.upload_options"_s,
                                   u"set.download_folder"_s,
                                   u"set.upload_folder"_s};
    // Compares everything after disk_free to the end of the list, so a settings field that is
    // added, dropped or moved fails here until the list above is changed with it.
    EXPECT_EQ(keys.mid(disk + 1), settingsKeys);

    const QHash<QString, QString> text = rendered(fields);
    const QList<QPair<QString, QString>> expected{
        {u"app"_s, u"1.4.2"_s},
        {u"build"_s, u"unknown"_s},
        {u"installed_in"_s, u"applications"_s},
        {u"args"_s, u"after_update"_s},
        {u"disk_free"_s, u"7000000000"_s},
        {u"set.speed_tested"_s, u"1"_s},
        {u"set.speed_pins"_s, u"2"_s},
        {u"set.jobs"_s, u"3"_s},
        {u"set.notify"_s, u"0"_s},
        {u"set.keep_rclone_updated"_s, u"0"_s},
        {u"set.keep_app_updated"_s, u"1"_s},
        {u"set.web_control"_s, u"1"_s},
        {u"set.send_log"_s, u"0"_s},
        {u"set.when_file_exists"_s, u"keep"_s},
        {u"set.config_custom"_s, u"0"_s},  // set, but empty
        {u"set.rclone_by_hand"_s, u"1"_s}, // set, even empty
        {u"set.options"_s, u"3"_s},        // two switches, one with its quoted value
        {u"set.download_options"_s, u"2"_s},
        {u"set.upload_options"_s, u"0"_s},
        {u"set.download_folder"_s, u"1"_s},
        {u"set.upload_folder"_s, u"0"_s},
    };
    // A key that was not written yields an empty string and so fails against its expected value.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(text.value(key), value) << key.toStdString();
    // Iterating a QHash visits its values, so this covers the system facts as well as the settings
    // and ignores the key names.
    for (const QString& value : text)
        for (const char* secret : {"jane", "secret", "Private", "JanesWork", "nas", "password", "bwlimit"})
            EXPECT_FALSE(value.contains(QString::fromLatin1(secret))) << value.toStdString();

    // Nothing readable about the disk: the field is left out.
    JournalLaunch::Facts noDisk = someFacts();
    // No answer is different from zero bytes free, which would be a real reading and a misleading
    // one.
    noDisk.freeBytes = [](const QString&) { return std::optional<qint64>(); };
    EXPECT_FALSE(rendered(JournalLaunch::fields(settings, noDisk)).contains(u"disk_free"_s));
}

namespace {

QString readAll(const QString& path)
{
    // A journal that was never written reads as empty text, so the searches below fail on it.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A run that ends at the process's exit gets "app.quit" with reason=exit and loses its marker; one
// that quit first gets nothing more.
TEST(JournalLaunchDeathTest, TheExitEndsARunThatDidNotQuit)
{
    // The "fast" style merely forks, which carries over the calling thread alone; "threadsafe"
    // starts the program again and runs this test anew up to the statement under test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit runs in a fresh copy of this program, which finds the folders in its environment.
    static QTemporaryDir dir;
    // The parent sets the variable and the child inherits it, so the child keeps the parent's
    // path. The child's own static QTemporaryDir has another path, and removing it at exit leaves
    // the parent's files to be read afterwards.
    if (qEnvironmentVariableIsEmpty("FERROW_EXIT_TEST_DIR"))
        qputenv("FERROW_EXIT_TEST_DIR", QFile::encodeName(dir.path()));
    const QString root = qEnvironmentVariable("FERROW_EXIT_TEST_DIR");
    for (const bool quitFirst : {false, true}) {
        // A folder for each round keeps the count of "app.quit" lines from mixing the two runs.
        const QString folder = root + (quitFirst ? u"/quit"_s : u"/exit"_s);
        // std::exit is needed because it runs the atexit handlers. The handler is registered after
        // install and beginRun, so it runs before the destruction of any static object those calls
        // built. The empty pattern accepts whatever the child prints.
        EXPECT_EXIT(
            {
                Journal::install(std::make_shared<JournalWriter>(folder));
                Journal::beginRun(u"abcd1234"_s);
                std::atexit(&JournalLaunch::endAtExit);
                if (quitFirst)
                    Journal::endRun(u"quit"_s);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        const QString journal = readAll(folder + u"/ferrow.log"_s);
        // With quitFirst the exit handler still runs but must add no second line, so one is right
        // in both rounds.
        EXPECT_EQ(journal.count(u" app.quit "_s), 1) << journal.toStdString();
        EXPECT_TRUE(journal.contains(quitFirst ? u"app.quit reason=quit"_s : u"app.quit reason=exit"_s))
            << journal.toStdString();
        EXPECT_FALSE(QFile::exists(folder + u"/running.marker"_s));
    }
}

// A writer stuck on its disk holds the end of the run no longer than its bound, and the marker then
// stays, since the journal does not show the run's end.
TEST(JournalLaunch, TheEndAtExitWaitsOnlySoLongForTheDisk)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"logs"_s);
    auto writer = std::make_shared<JournalWriter>(folder);
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    // Atomic because the test's thread reads it without the lock that the callback holds when
    // setting it.
    std::atomic<bool> holding = false;
    // The callback refers to the locals above, so it must have left its wait before the test ends;
    // the release and the flush at the bottom see to that.
    writer->setForward([&](const JournalForwarded& forwarded) {
        // Other events pass straight through, so the start of the run is written normally and just
        // the "stuck" event blocks.
        if (forwarded.event.name != u"stuck"_s)
            return;
        std::unique_lock held(lock);
        holding = true;
        // The predicate covers a release that comes before the wait begins, as well as wake-ups
        // without a cause.
        released.wait(held, [&] { return release; });
    });
    Journal::install(writer);
    Journal::beginRun(u"abcd1234"_s);
    // Gets the run's start out of the way, so the stuck event is what the end of the run has to
    // wait behind.
    writer->flush();
    // Returns at once because the callback blocks a different thread; on this one it would wait
    // for a release that comes further down.
    Journal::info(JournalArea::app, u"stuck"_s);

    // The quit event is queued behind the stuck one, so the 50 ms run out and the answer is false:
    // the end is not known to be on disk.
    EXPECT_FALSE(Journal::endRun(u"exit"_s, std::chrono::milliseconds(50)));
    // Shows that the time ran out because the writer was truly held.
    EXPECT_TRUE(holding);
    EXPECT_TRUE(QFile::exists(folder + u"/running.marker"_s));
    // The writer is still blocked here, so true does not mean the line was written; a run already
    // ended leaves nothing more to wait for.
    EXPECT_TRUE(Journal::endRun(u"exit"_s, std::chrono::milliseconds(50))) << "a run ends once";
    {
        // Changing the flag under the lock keeps the waiting thread from missing it between
        // testing the predicate and going to sleep.
        std::lock_guard held(lock);
        release = true;
    }
    released.notify_all();
    writer->flush();
    // Running out of time gives up the waiting, not the event: the line arrives once the writer
    // can go on.
    EXPECT_TRUE(readAll(folder + u"/ferrow.log"_s).contains(u"app.quit reason=exit"_s));
    // The Journal outlives this test, so the writer is taken out before its temporary folder is
    // deleted.
    Journal::uninstall();
}
