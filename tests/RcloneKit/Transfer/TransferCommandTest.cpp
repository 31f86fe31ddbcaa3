/*
 * Compares the argument lists built for uploads, downloads and deletions with what each plan and
 * its settings should give, flag order included. A plan and a service built from the settings go
 * into arguments(), along with an optional list file and an optional time limit in seconds.
 * Further tests cover the limit flags by themselves, the names read back from the log of a dry
 * run, and the file names an upload leaves out.
 */
#include "RcloneKit/Transfer/TransferCommand.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace RcloneKit;
using Kind = JobPlan::Kind;

namespace {

// With no config path the command gets no --config flag, as the upload line below shows.
RcloneSettings settingsWith(std::optional<QString> config = std::nullopt, QStringList extra = {})
{
    RcloneSettings s;
    s.executable = QStringLiteral("/usr/bin/rclone");
    s.configPath = std::move(config);
    s.extraFlags = std::move(extra);
    return s;
}

// Source and destination are read from the arguments so the two can't disagree. value() gives an
// empty string past the end, which matters for deletions: they have only two arguments.
JobPlan plan(Kind kind, QStringList arguments, bool keeps = false, bool records = false)
{
    JobPlan p;
    // The id is fixed because the partial suffix is made from it: its first eight digits, in lower
    // case, give .pe621e1f8.
    p.id = QUuid(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    p.kind = kind;
    p.arguments = std::move(arguments);
    p.source = p.arguments.value(1);
    p.destination = p.arguments.value(2);
    p.keepsExisting = keeps;
    p.recordsFiles = records;
    return p;
}

} // namespace

TEST(TransferCommand, UploadLine)
{
    RcloneSettings s = settingsWith();
    s.transfers = 4;
    s.features = RcloneFeatures::of(QStringLiteral("1.75.0"));
    // The expected line is complete and in order. --ignore-existing is there because the plan is
    // made with `keeps` set.
    const QStringList expected{
        "copy",
        "src",
        "dst",
        "--filter",
        "- {{(?i)(\\.dropbox|\\.dropbox\\.attr|\\.ds_store|desktop\\.ini|thumbs\\.db)}}",
        "--ignore-existing",
        "--drive-stop-on-upload-limit",
        "--ask-password=false",
        "--use-json-log",
        "--stats",
        "500ms",
        "--stats-log-level",
        "NOTICE",
        "--log-level",
        "INFO",
        "--transfers",
        "4",
        "--partial-suffix",
        ".pe621e1f8"};
    const JobPlan upload = plan(Kind::upload, {"copy", "src", "dst"}, true);
    EXPECT_EQ(TransferCommand::arguments(RcloneService(s), upload, std::nullopt, std::nullopt), expected);

    // rclone before 1.65.0 does not know the suffix and would fail every transfer.
    s.features = RcloneFeatures::of(QStringLiteral("1.60.1-DEV"));
    // The suffix flag and its value are the last two of the 19 entries, so the older version must
    // give exactly the first 17.
    EXPECT_EQ(TransferCommand::arguments(RcloneService(s), upload, std::nullopt, std::nullopt),
              expected.mid(0, expected.size() - 2));
}

TEST(TransferCommand, LinesByKindListAndLimit)
{
    RcloneSettings s = settingsWith(QStringLiteral("/c.conf"), {"--exclude", "*.tmp"});
    // Zero transfers is not passed on: the deletion below is expected to have "--transfers", "1".
    s.transfers = 0;
    s.speedFlags = {"--checkers", "8"};
    s.downloadFlags = {"--fast-list"};
    s.features = RcloneFeatures::newest();
    const RcloneService service(s);

    // A deletion takes the speed flags but neither the user's --exclude nor the download flags,
    // and no partial suffix even with the newest features. Its limit of 0 seconds becomes 1s.
    const QStringList remove =
        TransferCommand::arguments(service, plan(Kind::delete_, {"deletefile", "r:x"}), std::nullopt, 0);
    EXPECT_EQ(remove, (QStringList{"deletefile",
                                   "r:x",
                                   "--ask-password=false",
                                   "--use-json-log",
                                   "--config",
                                   "/c.conf",
                                   "--stats",
                                   "500ms",
                                   "--stats-log-level",
                                   "NOTICE",
                                   "--log-level",
                                   "NOTICE",
                                   "--transfers",
                                   "1",
                                   "--checkers",
                                   "8",
                                   "--max-duration",
                                   "1s",
                                   "--cutoff-mode",
                                   "soft"}));
    // With `records` set the log level goes up to INFO. The level for statistics stays at NOTICE,
    // so finding INFO anywhere in the line is proof enough.
    EXPECT_TRUE(TransferCommand::arguments(service, plan(Kind::delete_, {"purge", "r:x"}, false, true),
                                           std::nullopt, std::nullopt)
                    .contains(QStringLiteral("INFO")));

    // A download of a whole folder keeps the user's filter; one of a list is exact.
    const QStringList whole =
        TransferCommand::arguments(service, plan(Kind::download, {"copy", "r:a", "/b"}), std::nullopt, 90);
    // A download reads the same lines as an upload: each file's landing and every problem.
    EXPECT_EQ(whole.mid(whole.indexOf(QStringLiteral("--log-level")), 2),
              (QStringList{"--log-level", "INFO"}));
    EXPECT_TRUE(whole.contains(QStringLiteral("--exclude")));
    EXPECT_TRUE(whole.contains(QStringLiteral("--fast-list")));
    EXPECT_FALSE(whole.contains(QStringLiteral("--filter")));
    EXPECT_FALSE(whole.contains(QStringLiteral("--drive-stop-on-upload-limit")));
    EXPECT_EQ(whole.mid(whole.indexOf(QStringLiteral("--max-duration")), 2),
              (QStringList{"--max-duration", "90s"}));
    const QStringList listed = TransferCommand::arguments(
        service, plan(Kind::download, {"copy", "r:a", "/b"}), QStringLiteral("/t/l"), {});
    // The list flag comes right after the three operands, at index 3. The user's --exclude is
    // gone, since it could drop names from the list.
    EXPECT_EQ(listed.mid(3, 2), (QStringList{"--files-from-raw", "/t/l"}));
    EXPECT_FALSE(listed.contains(QStringLiteral("--exclude")));
    // With no time limit nothing follows the suffix, so it ends the line.
    EXPECT_EQ(listed.last(), QStringLiteral(".pe621e1f8"));

    // A local operand that starts with "-" is given as a relative path.
    EXPECT_EQ(TransferCommand::arguments(service, plan(Kind::upload, {"copyto", "-notes.txt", "r:x"}),
                                         std::nullopt, std::nullopt)
                  .mid(0, 3),
              (QStringList{"copyto", "./-notes.txt", "r:x"}));
}

TEST(TransferCommand, SoftLimitAndClashNames)
{
    // For rclone a --max-duration of 0 means no limit at all. A limit that has already run out is
    // therefore raised to one second, be it 0 or -5.
    EXPECT_EQ(TransferCommand::softLimitFlags(-5),
              (QStringList{"--max-duration", "1s", "--cutoff-mode", "soft"}));
    // Six lines, of which two names remain: the second has no object, the third is plain text and
    // not JSON, the fifth repeats a.txt, and the last reports a real copy rather than a skipped
    // one.
    const QString log = QStringLiteral(
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size 3)\",\"object\":\"a.txt\"}\n"
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size 3)\"}\n"
        "2024/01/01 10:00:00 NOTICE: plain text line\n"
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size "
        "9)\",\"object\":\"sub/b.txt\"}\n"
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size 3)\",\"object\":\"a.txt\"}\n"
        "{\"level\":\"info\",\"msg\":\"Copied (new)\",\"object\":\"c.txt\"}\n");
    EXPECT_EQ(TransferCommand::clashNames(log), (QStringList{"a.txt", "sub/b.txt"}));
}

// The names an upload never sends, judged from the bytes a folder's walk gives: any letter case of
// an ASCII name, and a name with other letters as its lower-case text reads.
TEST(TransferCommand, RefusedFileNamesInAnyCase)
{
    // Names are matched whole: one letter more, a trailing space or a missing extension is enough
    // for a name to be sent. Bytes that don't decode as UTF-8 are not refused either.
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {".DS_Store", true},
        {"DESKTOP.INI", true},
        {"thumbs.db", true},
        {".Dropbox.Attr", true},
        {"thumbs.dbx", false},
        {"Thumbs.db ", false},
        {"thumbs", false},
        {"", false},
        {"clip 001.mov", false},
        // The Kelvin sign lowers to "k".
        {"des\xE2\x84\xAAtop.ini", true},
        // A full-width "t" is not an ASCII one.
        {"\xEF\xBD\x94humbs.db", false},
        // Not UTF-8 at all.
        {"thumbs.d\xFF", false},
    };
    // The length is passed along with the bytes, so the empty name is a valid input of length 0.
    for (const auto& c : cases)
        EXPECT_EQ(TransferCommand::isRefusedFileName(c.name, std::strlen(c.name)), c.refused) << c.name;
}
