#include "RcloneKit/Core/RefusedFlags.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

struct Row {
    const char* options;
    // The word named as refused; null when the options pass.
    const char* refused;
};

// Each refused flag in the forms a user types, and the look-alikes that must pass.
const Row kRows[] = {
    {"", nullptr},
    {"--fast-list --bwlimit 20M", nullptr},
    {"-q", "-q"},
    {"--quiet", "--quiet"},
    {"-vq", "-vq"},
    {"--fast-list -n", "-n"},
    {"--dry-run", "--dry-run"},
    {"--dry-run=false", "--dry-run=false"},
    {"--log-format date", "--log-format"},
    {"--log-file=/tmp/x.log", "--log-file=/tmp/x.log"},
    {"--log_file /tmp/x.log", "--log_file"},
    {"--use-json-log", "--use-json-log"},
    {"--stats-one-line", "--stats-one-line"},
    {"--stats-one-line-date", "--stats-one-line-date"},
    {"--config /home/me/other.conf", "--config"},
    {"'--config=/a b.conf'", "--config=/a b.conf"},
    {"--password-command 'pass rclone'", "--password-command"},
    {"--ask-password", "--ask-password"},
    {"--interactive", "--interactive"},
    {"-i", "-i"},
    {"--rc", "--rc"},
    {"--rc-addr :5572", "--rc-addr"},
    {"--rc-no-auth", "--rc-no-auth"},
    {"--fast-list -- --anything", "--"},
    // With the help rclone does nothing and ends as though it had done it all.
    {"--help", "--help"},
    {"--bwlimit 20M --help=false", "--help=false"},
    {"-h", "-h"},
    {"-vh=false", "-vh=false"},
    // The first refused word is the one named.
    {"-v --log-file a --rc", "--log-file"},
    // Close relatives that change nothing Ferrow depends on.
    {"--config-dir x", nullptr},
    {"--rcd-like", nullptr},
    {"--log-level INFO -v -P", nullptr},
    {"--human-readable --max-age 1h", nullptr},
    {"--stats 5s --stats-log-level NOTICE", nullptr},
    {"--max-depth -1", nullptr},
    {"--exclude '*.tmp' --checkers 8", nullptr},
    // A value joined by "=" belongs to its flag, whatever it holds.
    {"--exclude='-q files'", nullptr},
    {"--include=-n*", nullptr},
};

} // namespace

TEST(RefusedFlags, NamesTheFirstWordThatWouldChangeEveryRun)
{
    for (const Row& row : kRows) {
        const std::optional<QString> got = RefusedFlags::firstIn(QString::fromUtf8(row.options));
        const std::optional<QString> want =
            row.refused ? std::optional<QString>(QString::fromUtf8(row.refused)) : std::nullopt;
        EXPECT_EQ(got, want) << row.options;
    }
}

TEST(RefusedFlags, ALineWithARefusedFlagGivesARunNoneOfItsWords)
{
    EXPECT_EQ(RefusedFlags::usableWords(u"--fast-list  '--exclude=a b'"_s),
              (QStringList{u"--fast-list"_s, u"--exclude=a b"_s}));
    EXPECT_EQ(RefusedFlags::usableWords(u"--fast-list --config /x.conf"_s), QStringList());
    EXPECT_EQ(RefusedFlags::usableWords(QString()), QStringList());
}
