/*
 * Checks that an exit status, the error output and the knowledge of whether a password was given
 * lead to the right RcloneError. The output comes from real rclone runs, from recordings of such
 * runs, from a fake program that plays scenarios, and from lines written in the tests. Nearly all
 * of it takes the same path: status and text go into interpret, and the result is compared as a
 * whole value or by its status and message. Two tests leave that path: one looks for the path of a
 * missing configuration, the other splits recordings into log lines and asks for the cause of each
 * problem line.
 */
#include "RcloneKit/Core/RcloneError.h"

#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneCause.h"
#include "RcloneKit/Core/RcloneLocator.h"

#include "support/FakeRclone.h"
#include "support/Fixtures.h"
#include "support/RealRclone.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using FerrowTest::FakeRclone;
using FerrowTest::TempRcloneConfig;
using RcloneKit::RcloneError;

namespace RcloneKit {
void PrintTo(const RcloneError& error, std::ostream* out)
{
    *out << "case " << error.kind().index();
    // Only a Failed error holds a status; for another kind the pointer is null and the status is
    // left out.
    if (const auto* f = error.as<RcloneError::Failed>())
        *out << " status " << f->status;
    *out << ": " << error.errorDescription().toStdString();
}
} // namespace RcloneKit

namespace {

// What interpret needs from a finished run. Standard output is not kept, since no test here judges
// by it.
struct Outcome {
    int status = -1;
    QString stderrText;
};

// Runs a program to its end and collects its exit status and error output. The arguments go to the
// process as a list, without a shell, so names with spaces or colons need no quoting.
Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.start();
    // Waits at most 30 seconds, and also fails when the program could not be started. The check
    // does not end the test, so the caller still receives an outcome, which then means little.
    EXPECT_TRUE(process.waitForFinished(30'000)) << arguments.join(u' ').toStdString();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Every run as the rclone service starts it: JSON log, never asking for a password.
Outcome rclone(const QString& program, const TempRcloneConfig& config, QStringList arguments,
               QProcessEnvironment environment = QProcessEnvironment())
{
    // An empty environment stands for "use the test configuration's own", so a caller cannot ask
    // for a truly empty one through this function.
    if (environment.isEmpty())
        environment = config.environment();
    // Without the first flag a locked configuration could make rclone wait for typed input until
    // the time limit, instead of failing with a message that can be interpreted.
    arguments << QStringLiteral("--ask-password=false") << QStringLiteral("--use-json-log");
    return run(program, arguments, environment);
}

QString fixture(const QString& name)
{
    return FerrowTest::Fixtures::text(QStringLiteral("rclone-log/") + name);
}

// Reads the exit status stored beside a recorded log. Text that is not a number gives 0, because
// that is what toInt returns on failure.
int recordedStatus(const QString& name)
{
    return fixture(name + QStringLiteral(".status")).trimmed().toInt();
}

// Each test runs on Debian's rclone and on the newest.
class RcloneFailures : public FerrowTest::BothRclones {
protected:
    // Fills in the program under test and the fixture's configuration. This member hides the free
    // function of the same name, so the call inside needs the leading "::" to reach it.
    Outcome rclone(QStringList arguments, QProcessEnvironment environment = QProcessEnvironment()) const
    {
        return ::rclone(program(), config, std::move(arguments), std::move(environment));
    }
    // GoogleTest makes a new fixture object for each test, so a file one test puts in this folder
    // is not met by the next.
    TempRcloneConfig config;
};

} // namespace

TEST_P(RcloneFailures, RealFailuresBecomeTheirCase)
{
    const QString data = config.dataFolder();
    // Leaves an empty file in the data folder; the temporary QFile closes at the end of the
    // statement. The folder therefore exists, and only the path below is absent.
    QFile(data + QStringLiteral("/file.txt")).open(QIODevice::WriteOnly);
    const QString missing = data + QStringLiteral("/not-there");
    // 1.60.1 says 1 for a usage error, 1.69.0 and later 2.
    const int usage =
        RcloneKit::RcloneLocator::compare(version(), QStringLiteral("1.69.0")) == std::strong_ordering::less
            ? 1
            : 2;
    const struct {
        const char* what;
        QStringList arguments;
        int status;
        // The accepted wordings. The interpreted message must equal one of them in full, not
        // merely contain it.
        QStringList messages;
    } cases[] = {
        // Newer releases add the section's name in brackets.
        {"a remote that does not exist",
         {"lsjson", "nosuch:folder"},
         1,
         {R"(Failed to create file system for "nosuch:folder": didn't find section in config file)",
          R"(Failed to create file system for "nosuch:folder": didn't find section in config file ("nosuch"))"}},
        // lsjson prints "[" here and still fails: the status decides.
        {"listing a missing folder",
         {"lsjson", "local:" + missing},
         3,
         {"Error listing: directory not found"}},
        {"copying from a missing folder", {"copy", "local:" + missing, "mem:x"}, 3, {"Directory not found"}},
        {"an unknown flag",
         {"copy", "--bogus-flag", data, "mem:x"},
         usage,
         {"Fatal error: unknown flag: --bogus-flag"}},
    };
    for (const auto& c : cases) {
        const Outcome r = rclone(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.what;
        // The status is passed on as rclone gave it, so a wrong exit code is reported by the check
        // above and the message is still examined.
        const RcloneError error = RcloneError::interpret(r.status, r.stderrText, false);
        const auto* failed = error.as<RcloneError::Failed>();
        // Has to end the test on null, because the lines below read through the pointer.
        ASSERT_NE(failed, nullptr) << c.what;
        EXPECT_EQ(failed->status, r.status) << c.what;
        EXPECT_TRUE(c.messages.contains(failed->message))
            << c.what << ": " << failed->message.toStdString() << "\n"
            << r.stderrText.toStdString();
    }
}

// The configuration was locked through rclone's own menu (make-encrypted-config.py beside it).
TEST_P(RcloneFailures, ALockedConfigurationNeedsItsPassword)
{
    // Works on a copy in the test's folder, so rclone is never pointed at the stored fixture
    // itself.
    const QString locked = QDir(config.folder()).filePath(QStringLiteral("locked.conf"));
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-two-remotes.conf"), locked));
    const QStringList list = {QStringLiteral("listremotes"), QStringLiteral("--config"), locked};

    QProcessEnvironment noPassword = config.environment();
    const Outcome needed = rclone(list, noPassword);
    EXPECT_NE(needed.status, 0);
    EXPECT_EQ(RcloneError::interpret(needed.status, needed.stderrText, false), RcloneError::passwordNeeded());
    // The same output is read twice. It says only that the configuration could not be opened, so
    // the last argument decides: without a password one is needed, with one it was wrong.
    EXPECT_EQ(RcloneError::interpret(needed.status, needed.stderrText, true), RcloneError::passwordWrong());

    QProcessEnvironment wrong = config.environment();
    wrong.insert(QStringLiteral("RCLONE_CONFIG_PASS"), QStringLiteral("not-the-password"));
    const Outcome refused = rclone(list, wrong);
    EXPECT_NE(refused.status, 0);
    // rclone says "most likely wrong password", which decides whether or not we think we gave one.
    EXPECT_EQ(RcloneError::interpret(refused.status, refused.stderrText, true), RcloneError::passwordWrong());
    EXPECT_EQ(RcloneError::interpret(refused.status, refused.stderrText, false),
              RcloneError::passwordWrong());

    QProcessEnvironment right = config.environment();
    right.insert(QStringLiteral("RCLONE_CONFIG_PASS"), QStringLiteral("ferrow-test-pass"));
    // The matching password opens the same file, which shows that the two failures above come from
    // the password and not from a damaged copy.
    EXPECT_EQ(rclone(list, right).status, 0);
}

TEST_P(RcloneFailures, FindsTheConfigurationRcloneReportsMissing)
{
    const QString gone = QDir(config.folder()).filePath(QStringLiteral("gone.conf"));
    const Outcome r = rclone({QStringLiteral("listremotes"), QStringLiteral("--config"), gone});
    // rclone succeeds although the configuration is absent, so the exit status cannot reveal it
    // and the error output has to be searched.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(RcloneError::missingConfig(r.stderrText), gone);

    // Without --config the run uses the test's own configuration, and nothing may be reported as
    // missing.
    const Outcome fine = rclone({QStringLiteral("listremotes")});
    EXPECT_EQ(RcloneError::missingConfig(fine.stderrText), std::nullopt);
    // This notice is plain text and names no path, so the bare file name "rclone.conf" is returned
    // instead of no value.
    EXPECT_EQ(
        RcloneError::missingConfig(QStringLiteral("2025/03/05 09:07:00 NOTICE: Config file not found - using "
                                                  "defaults")),
        "rclone.conf");
}

// Recorded once from the real rclone (record.sh and record-sign-in.sh beside the files).
TEST(RcloneFailureRecords, RecordedFailuresBecomeTheirCase)
{
    // Each name stands for a pair of files, one ending in ".status" and one in ".log". A plain
    // failure must match in status and message, while the sign-in cases are expected with a remote
    // and no status.
    const struct {
        const char* name;
        RcloneError expected;
    } cases[] = {
        {"read-only", RcloneError::failed(1, "Mkdir /tmp/work/ro/sub: permission denied")},
        {"leg1-max-duration",
         RcloneError::failed(7, "Max transfer duration reached as set by --max-duration")},
        {"drive-sign-in-expired", RcloneError::signInExpired("gd")},
        // 1.60.1's OAuth library puts the refusal ("invalid_client") only in the server's page: its
        // error code is read before the page is dropped, so signing in again is not offered in vain.
        {"drive-client-refused", RcloneError::clientRefused("gd")},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const int status = recordedStatus(name);
        EXPECT_EQ(RcloneError::interpret(status, fixture(name + QStringLiteral(".log")), false), c.expected)
            << c.name;
    }
}

FERROW_ON_BOTH_RCLONES(RcloneFailures);

// Recorded from each real rclone by fixtures/rclone-runs/record.sh, one folder per version, each run
// beside the command that made it.
TEST(RcloneFailureRecords, EachVersionsRecordedFailuresBecomeTheirCase)
{
    const QDir runs(FerrowTest::Fixtures::path("rclone-runs"));
    const QStringList versions = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Must end the test when recordings are absent, or the loop below would run too few times, or
    // not at all, and still pass.
    ASSERT_GE(versions.size(), 2) << "Debian's and the newest rclone's recordings";
    // Builds the path from version, name and ending, so a status and its log are sure to come from
    // the same version's folder.
    const auto read = [&](const QString& version, const char* name, const char* ending) {
        return FerrowTest::Fixtures::text(QStringLiteral("rclone-runs/") + version + u'/' +
                                          QLatin1String(name) + QLatin1String(ending));
    };
    for (const QString& version : versions) {
        // mid(1) drops the character before the number, so "v1.60.1" is compared as "1.60.1". "Not
        // less" includes the named version itself: 1.64.0 already expects 10 at the time limit,
        // whereas 1.60.1 expects 7.
        const bool tenAtLimit = RcloneKit::RcloneLocator::compare(version.mid(1), QStringLiteral("1.64.0")) !=
                                std::strong_ordering::less;
        // The same test with a later boundary: 1.64.0 still expects 1 for an unknown flag, 1.69.0
        // expects 2.
        const bool usageIsTwo = RcloneKit::RcloneLocator::compare(version.mid(1), QStringLiteral("1.69.0")) !=
                                std::strong_ordering::less;
        const struct {
            const char* name;
            bool passwordGiven;
            // Holds more than one error where the wording differs between versions; the result
            // must equal one of them.
            QList<RcloneError> expected;
        } cases[] = {
            {"missing-remote",
             false,
             {RcloneError::failed(
                  1,
                  R"(Failed to create file system for "nosuch:folder": didn't find section in config file)"),
              RcloneError::failed(
                  1,
                  R"(Failed to create file system for "nosuch:folder": didn't find section in config file ("nosuch"))")}},
            {"missing-folder", false, {RcloneError::failed(3, "Error listing: directory not found")}},
            {"unknown-flag",
             false,
             {RcloneError::failed(usageIsTwo ? 2 : 1, "Fatal error: unknown flag: --bogus-flag")}},
            {"locked-no-password", false, {RcloneError::passwordNeeded()}},
            {"locked-wrong-password", true, {RcloneError::passwordWrong()}},
            // Against a loopback token service: 1.60.1 names the refusal only in the server's page,
            // newer releases in the line itself.
            {"drive-sign-in-expired", false, {RcloneError::signInExpired("work drive")}},
            {"drive-client-refused", false, {RcloneError::clientRefused("gd")}},
            // A soft cutoff cancels the sync: that line explains the run on both versions.
            {"leg-max-duration",
             false,
             {RcloneError::failed(tenAtLimit ? 10 : 7,
                                  "Cancelling sync due to fatal error: max transfer duration "
                                  "reached as set by --max-duration")}},
        };
        for (const auto& c : cases) {
            const int status = read(version, c.name, ".status").trimmed().toInt();
            const RcloneError error =
                RcloneError::interpret(status, read(version, c.name, ".log"), c.passwordGiven);
            // The version is printed with the name, because the same case runs once for each
            // folder.
            EXPECT_TRUE(c.expected.contains(error))
                << version.toStdString() << " " << c.name << ": " << error.errorDescription().toStdString();
        }
    }
}

// The cause of each line that reports a problem, as the transfer engine reads them one by one.
TEST(RcloneFailureRecords, CausesOfTheirLines)
{
    using RcloneKit::RcloneCause;
    const struct {
        const char* name;
        // One entry for each line that is kept, in log order, with no value where the line has no
        // known cause. The vectors are compared whole, so a lost, added or reordered line fails as
        // well.
        std::vector<std::optional<RcloneCause>> causes;
    } cases[] = {
        {"read-only.log",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        // A leg cut by its time limit fails its files with "context deadline exceeded", which reads as
        // a lost connection: the time-limit test has to come first.
        {"leg1-max-duration.log",
         {RcloneCause::offline(), RcloneCause::offline(), std::nullopt, std::nullopt, std::nullopt}},
        {"drive-sign-in-expired.log", {RcloneCause::signInExpired("gd")}},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<RcloneCause>> causes;
        for (const RcloneKit::LogLine& line :
             RcloneKit::LogParser::parseAll(fixture(QString::fromLatin1(c.name)))) {
            // A line of unknown level is kept too, so a problem written without a readable level
            // still gets an entry. The other lines are skipped and must not appear in the expected
            // list.
            if (RcloneKit::isProblem(line.level) || line.level == RcloneKit::LogLevel::unknown)
                causes.push_back(RcloneCause::of(line.message));
        }
        EXPECT_EQ(causes, c.causes) << c.name;
    }
}

// Texts the real 1.60.1 cannot produce here; each scenario says what it imitates.
TEST(RcloneFailureImitations, ImitatedFailuresBecomeTheirCase)
{
    const struct {
        const char* scenario;
        const char* command;
        // The quota and rate limit refusals stay plain failures with their own message; neither is
        // taken for a sign-in problem or a lost connection.
        RcloneError expected;
    } cases[] = {
        {"drive-storage-quota", "copy",
         RcloneError::failed(7, "Googleapi: Error 403: The user's Drive storage quota has been exceeded., "
                                "storageQuotaExceeded")},
        {"drive-upload-limit", "copy",
         RcloneError::failed(7, "Failed to copy: googleapi: Error 403: User rate limit exceeded., "
                                "userRateLimitExceeded")},
        {"notice-only", "copy", RcloneError::failed(9, "Nothing to copy: the source is empty")},
    };
    for (const auto& c : cases) {
        // A new fake for each row, so no scenario carries over to the next one.
        FakeRclone fake;
        fake.scenario(fixture(QStringLiteral("imitated/%1.scenario").arg(QString::fromLatin1(c.scenario))));
        // Calls run directly, so the password and JSON log flags that the rclone helper adds are
        // not passed here.
        const Outcome r =
            run(FakeRclone::program(),
                {QString::fromLatin1(c.command), QStringLiteral("src:"), QStringLiteral("dst:")},
                fake.environment());
        EXPECT_EQ(RcloneError::interpret(r.status, r.stderrText, false), c.expected) << c.scenario;
    }
}

// Shows the order in which lines are preferred, using small made-up logs where the deciding line
// is often not the first or the last.
TEST(RcloneErrorInterpret, PicksTheLineThatExplainsTheFailure)
{
    // Builds one JSON log line. The texts are inserted without escaping, so a row must not contain
    // quotes or backslashes. Both places are filled in one call, so a "%1" within a message would
    // stay as it is.
    const auto json = [](const char* level, const char* msg) {
        return QStringLiteral(R"({"level":"%1","msg":"%2"})")
            .arg(QString::fromLatin1(level), QString::fromUtf8(msg));
    };
    const struct {
        const char* what;
        // JSON and plain lines may be mixed, as in the row where a password failure in plain text
        // outranks the network error logged before it.
        QStringList lines;
        bool passwordGiven;
        // The chosen text gets a capital first letter: "the notice" becomes "The notice". Retry
        // remarks are passed over for the failure before them, a notice wins over a later warning,
        // and among warnings alone the last one counts.
        RcloneError expected;
    } cases[] = {
        {"no output", {}, false, RcloneError::failed(5, "")},
        {"password before network",
         {json("error", "dial tcp: no such host"), "Failed to load: unable to decrypt configuration"},
         false,
         RcloneError::passwordNeeded()},
        {"password given", {"unable to decrypt configuration"}, true, RcloneError::passwordWrong()},
        {"newer wording of the password refusal",
         {json("error", "using RCLONE_CONFIG_PASS env password")},
         false,
         RcloneError::passwordWrong()},
        {"retry note after the failure",
         {json("error", "Failed to copy: quota exceeded"), json("error", "Attempt 3/3 failed with 2 errors"),
          json("error", "Can't retry any of the errors - not attempting retries")},
         false,
         RcloneError::failed(5, "Failed to copy: quota exceeded")},
        {"warnings are never the failure",
         {json("warning", "first"), json("notice", "the notice"), json("warning", "last"), json("info", "")},
         false,
         RcloneError::failed(5, "The notice")},
        {"only warnings",
         {json("warning", "first"), json("warning", "last warning")},
         false,
         RcloneError::failed(5, "Last warning")},
        {"an expired sign-in in capitals",
         {json("error", "couldn't fetch token: INVALID_GRANT - rclone config reconnect box:")},
         false,
         RcloneError::signInExpired("box")},
        {"a checksum mismatch never names a remote",
         {json("error", "box: corrupted on transfer: md5 hashes differ")},
         false,
         RcloneError::failed(5, "The checksums from the server did not match. Nothing was copied. Turn off "
                                "Checksum for it in Settings, Accounts, Edit.")},
        {"hashes differ alone is plain",
         {json("error", "hashes differ")},
         false,
         RcloneError::failed(5, "Hashes differ")},
        {"offline", {json("critical", "dial tcp 1.2.3.4:443: i/o timeout")}, false, RcloneError::offline()},
    };
    for (const auto& c : cases) {
        // Each row uses status 5, so a difference between results comes from the text and the
        // password flag alone. An empty list joins to an empty text.
        EXPECT_EQ(RcloneError::interpret(5, c.lines.join(u'\n'), c.passwordGiven), c.expected) << c.what;
    }
    // With no output the message is empty, and the description falls back on the explanation of
    // the exit code.
    EXPECT_EQ(RcloneError::interpret(5, QString(), false).errorDescription(),
              RcloneKit::ExitCodes::explain(5));
}
