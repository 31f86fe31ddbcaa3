/*
 * Pins the words and fields that rclone errors, transfers, job plans, installs and account
 * failures give to the journal. Values pass from fields() as typed entries, and the redactor turns
 * them into text, so paths and remote names are checked after rendering. Two further tests read in
 * the other direction: TaskMarks finds the start and end of work in an entry's area, name and
 * fields, and JournalHooks::lastWords picks the one message from a log that explains a failure.
 */
#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Core/JournalHooks.h"
#include "RcloneKit/Core/RcloneCause.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/TaskMark.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>
#include <limits>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {
// Joins the fields as key=value in their own order, so a comparison with its result checks order,
// keys and redaction at once.
QString rendered(const JournalFields& fields)
{
    // The redactor knows one remote, gdrive of type drive, and one home folder. Expected texts
    // below depend on both: another home would no longer turn /home/me into "home:".
    const JournalRedactor r({{u"gdrive"_s, u"drive"_s}}, {}, u"/home/me"_s);
    QStringList parts;
    for (const JournalField& f : fields)
        parts << f.key + u'=' + r.render(f.value);
    return parts.join(u' ');
}
} // namespace

// The factories are handed a path, a number or a remote name, and the exact comparison shows that
// none of it leaves a trace in the word.
TEST(JournalWords, RcloneErrorWordsNeverCarryTheirValues)
{
    EXPECT_EQ(RcloneError::couldNotStart(u"/home/me/rclone"_s).word(), u"could_not_start");
    EXPECT_EQ(RcloneError::failed(3, u"gdrive: nope"_s).word(), u"failed");
    EXPECT_EQ(RcloneError::signInExpired(u"gdrive"_s).word(), u"sign_in_expired");
    EXPECT_EQ(RcloneError::clientRefused().word(), u"client_refused");
    EXPECT_EQ(RcloneError::unreadable(u"x"_s).word(), u"unreadable");
    EXPECT_EQ(RcloneError::configMissing(u"/x"_s).word(), u"config_missing");
    EXPECT_EQ(RcloneError::notInstalled().word(), u"not_installed");
    EXPECT_EQ(RcloneError::passwordNeeded().word(), u"password_needed");
    EXPECT_EQ(RcloneError::passwordWrong().word(), u"password_wrong");
    EXPECT_EQ(RcloneError::offline().word(), u"offline");
    EXPECT_EQ(RcloneError::cancelled().word(), u"cancelled");
}

TEST(JournalWords, RcloneCauseWordsNeverCarryTheirValues)
{
    EXPECT_EQ(RcloneCause::signInExpired(u"gdrive"_s).word(), u"sign_in_expired");
    EXPECT_EQ(RcloneCause::clientRefused().word(), u"client_refused");
    EXPECT_EQ(RcloneCause::checksumMismatch(u"gdrive"_s).word(), u"checksum_mismatch");
    EXPECT_EQ(RcloneCause::offline().word(), u"offline");
}

// Later checks address fields by position, so the key order is settled first: 0 is bytes, 2 is
// speed and 8 is secs.
TEST(JournalWords, TransferStatsFields)
{
    TransferStats stats;
    const JournalFields idle = stats.fields();
    QStringList keys;
    for (const JournalField& f : idle)
        keys << f.key;
    EXPECT_EQ(keys, QStringList({u"bytes"_s, u"total"_s, u"speed"_s, u"files"_s, u"of"_s, u"checks"_s,
                                 u"errors"_s, u"moving"_s, u"secs"_s}));
    EXPECT_EQ(idle.at(0).value, JournalValue::bytes(0));
    EXPECT_EQ(idle.at(8).value, JournalValue::seconds(0));

    stats.bytes = 1630208;
    stats.totalBytes = 5500006;
    // The speed becomes a whole number of bytes by dropping the fraction: 1234.9 gives 1234, not
    // 1235.
    stats.speed = 1234.9;
    stats.transfers = 1;
    stats.totalTransfers = 4;
    stats.checks = 2;
    stats.errors = 3;
    stats.elapsedTime = 1.5;
    // The "moving" field counts this list, so two entries give 2. Their names do not appear in any
    // field.
    stats.transferring = {CurrentTransfer{u"a"_s, 1, 2}, CurrentTransfer{u"b"_s, 1, 2}};
    const JournalFields moving = stats.fields();
    const JournalValue expected[] = {
        JournalValue::bytes(1630208), JournalValue::bytes(5500006), JournalValue::bytes(1234),
        JournalValue::integer(1),     JournalValue::integer(4),     JournalValue::integer(2),
        JournalValue::integer(3),     JournalValue::integer(2),     JournalValue::seconds(1.5),
    };
    // Must stop the test on a mismatch, since the loop uses the same index for the expected array
    // and could run past its end.
    ASSERT_EQ(moving.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < moving.size(); ++i)
        EXPECT_EQ(moving.at(i).value, expected[i]) << moving.at(i).key.toStdString();

    // Converting a double that is NaN or too large to an integer is undefined in C++, so both need
    // handling before the conversion: NaN becomes 0, and 1e300 becomes the largest qint64.
    stats.speed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(stats.fields().at(2).value, JournalValue::bytes(0));
    stats.speed = 1e300;
    EXPECT_EQ(stats.fields().at(2).value, JournalValue::bytes(std::numeric_limits<qint64>::max()));
}

TEST(JournalWords, JobPlanFields)
{
    JobPlan plan;
    plan.id = QUuid(u"3F2A9C1D-0000-4000-8000-000000000000"_s);
    plan.kind = JobPlan::Kind::upload;
    plan.source = u"/home/me/Movies/Cut"_s;
    plan.destination = u"gdrive:Backup"_s;
    plan.arguments = {u"copy"_s, u"/home/me/Movies/Cut"_s, u"gdrive:Backup"_s};
    plan.keepsExisting = true;
    // The id keeps its first eight digits in lower case. A path keeps its root and its depth:
    // Movies/Cut lies two names below home, hence /d2, and Backup one below the remote, hence /d1.
    // The words of the command are redacted the same way, or the paths would show there. With no
    // file list set, files is -1.
    EXPECT_EQ(rendered(plan.fields()),
              u"id=3f2a9c1d kind=upload files=-1 src=home:/d2 dst=drive~41da30:/d1 records=0 keeps=1 "
              u"cmd=copy home:/d2 drive~41da30:/d1"_s);
    // An empty list is not the same as no list: it counts as 0, where the unset one above gave -1.
    plan.filesFrom = QStringList{};
    EXPECT_EQ(plan.fields().at(2).value, JournalValue::integer(0));
}

TEST(JournalWords, RcloneInstallFieldsSayWhereTheProgramLies)
{
    struct Case {
        const char* path;
        RcloneInstall::Origin origin;
        const char* place;
    };
    // The origin is asked before the path: the same Homebrew path gives app_copy for ferrow and
    // homebrew for found. A path that fits no known place becomes "other", so the home folder in
    // it is not written out.
    const Case cases[] = {
        {"/home/linuxbrew/.linuxbrew/bin/rclone", RcloneInstall::Origin::ferrow, "app_copy"},
        {"/home/linuxbrew/.linuxbrew/bin/rclone", RcloneInstall::Origin::found, "homebrew"},
        {"/usr/local/bin/rclone", RcloneInstall::Origin::found, "usr_local"},
        {"/usr/bin/rclone", RcloneInstall::Origin::found, "system"},
        {"/home/me/bin/rclone", RcloneInstall::Origin::found, "other"},
    };
    for (const Case& c : cases) {
        RcloneInstall install;
        install.url = QString::fromLatin1(c.path);
        install.version = u"1.60.1-DEV"_s;
        install.origin = c.origin;
        // No architecture was set on the install, and the field then says "unknown" rather than
        // being dropped.
        EXPECT_EQ(rendered(install.fields()),
                  u"version=1.60.1-DEV place="_s + QString::fromLatin1(c.place) + u" arch=unknown"_s);
    }
}

// The event name alone does not decide: "start" marks work in the compare area but not in the app
// area.
TEST(TaskMarks, MarkTheStartAndEndOfWork)
{
    using std::nullopt;
    const auto word = [](const char* w) { return JournalValue::word(QString::fromLatin1(w)); };
    EXPECT_EQ(TaskMarks::of(JournalArea::compare, u"start"_s, {}), TaskMark::started);
    EXPECT_EQ(TaskMarks::of(JournalArea::transfer, u"tune_end"_s, {}), TaskMark::ended);
    EXPECT_EQ(TaskMarks::of(JournalArea::transfer, u"progress"_s, {}), nullopt);
    EXPECT_EQ(TaskMarks::of(JournalArea::app, u"start"_s, {}), nullopt);
    // An upload enters "uploading" once for each pass, so pass 1 marks the start and pass 2 does
    // not; otherwise one task would appear to start twice.
    EXPECT_EQ(TaskMarks::of(JournalArea::upload, u"state"_s,
                            {{u"to"_s, word("uploading")}, {u"pass"_s, JournalValue::integer(1)}}),
              TaskMark::started);
    EXPECT_EQ(TaskMarks::of(JournalArea::upload, u"state"_s,
                            {{u"to"_s, word("uploading")}, {u"pass"_s, JournalValue::integer(2)}}),
              nullopt);
    // Only the first field of a key counts.
    EXPECT_EQ(TaskMarks::of(JournalArea::upload, u"state"_s,
                            {{u"to"_s, word("waiting")}, {u"to"_s, word("failed")}}),
              nullopt);
    // The end needs no pass number, unlike the start.
    EXPECT_EQ(TaskMarks::of(JournalArea::upload, u"state"_s, {{u"to"_s, word("finished")}}), TaskMark::ended);
}

TEST(JournalHooks, LastWordsKeepTheErrorThatExplainsTheFailure)
{
    // Builds one log line and ends it with a line break, so that calls can be joined with +. The
    // message is not escaped: a quote or backslash in it would break the JSON.
    const auto json = [](const char* level, const char* msg) {
        return u"{\"level\":\""_s + QString::fromLatin1(level) + u"\",\"msg\":\""_s +
               QString::fromLatin1(msg) +
               u"\",\"source\":\"x.go:1\",\"time\":\"2026-12-16T23:40:40.000000+00:00\"}\n"_s;
    };
    // The last error is a bare retry note that tells nothing of the cause, so the error before it
    // wins.
    EXPECT_EQ(JournalHooks::lastWords(json("error", "Failed to copy: quota exceeded") +
                                      json("error", "Attempt 3/3 failed with 2 errors")),
              u"Failed to copy: quota exceeded");
    // Several notes in a row are passed over, not just the last one.
    EXPECT_EQ(
        JournalHooks::lastWords(json("error", "Failed to copy: quota exceeded") +
                                json("error", "Fatal error received - not attempting retries") +
                                json("error", "Can't retry any of the errors - not attempting retries")),
        u"Failed to copy: quota exceeded");
    // A retry note that carries its cause after "and:" does count. It is also the sole line here,
    // so the check is on the cause at its end.
    EXPECT_TRUE(
        JournalHooks::lastWords(json("error", "Attempt 1/3 failed with 1 errors and: object not found"))
            .endsWith(u"object not found"));
    // Without an error the last line is taken, but a notice still goes before a later info line.
    // An empty log gives an empty string.
    EXPECT_EQ(JournalHooks::lastWords(json("info", "one") + json("info", "two")), u"two");
    EXPECT_EQ(JournalHooks::lastWords(json("notice", "heads up") + json("info", "later")), u"heads up");
    EXPECT_EQ(JournalHooks::lastWords(QString()), QString());
    // Plain lines, as rclone 1.60.1 writes its final failure.
    EXPECT_FALSE(
        JournalHooks::lastWords(u"2026/12/16 23:40:40 Failed to copy: directory not found\n"_s).isEmpty());
}

TEST(JournalWords, AccountFailureWords)
{
    using Case = AccountFailure::Case;
    EXPECT_EQ(AccountFailure::denied(u"invalid_grant"_s).word(), u"denied_invalid_grant");
    // The reason is cut to 40 characters: of 60 x, 40 remain after "denied_". This bounds the
    // word's length whatever the service sends.
    EXPECT_EQ(AccountFailure::denied(QString(60, u'x')).word(), u"denied_"_s + QString(40, u'x'));
    // A failure without a word of its own falls back to "other", and the status 503 is not carried
    // along.
    EXPECT_EQ(AccountFailure::serviceError(503).word(), u"other");
    EXPECT_EQ(AccountFailure(Case::tookTooLong).word(), u"other");
    EXPECT_EQ(AccountFailure(Case::staleToken).word(), u"stale_token");
    EXPECT_EQ(AccountFailure(Case::rateLimited).word(), u"rate_limited");
}
