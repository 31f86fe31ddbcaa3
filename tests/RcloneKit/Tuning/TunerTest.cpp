// The speed test runner's pure parts: which folders count as test folders, the rate-limit words, the
// user's option words a try leaves out, the purge's command line, the Drive chunk flags, the stages
// shown for each phase and the failures' sentences and words.

#include "RcloneKit/Tuning/Tuner.h"
#include "support/QStringPrinter.h"
#include "support/ScopedVariable.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Builds a tuner for the remote gd:Work on made-up paths, so that a case varies nothing but the
// backend, the memory budget and, if given, the user's flags.
Tuner tunerFor(TuneBackend backend, qint64 memoryBudget, QStringList extraFlags = {})
{
    RcloneSettings settings;
    settings.executable = u"/usr/bin/rclone"_s;
    settings.configPath = u"/home/u/.config/rclone/rclone.conf"_s;
    settings.extraFlags = std::move(extraFlags);
    return Tuner(RcloneService(settings), RemoteLocation(u"gd"_s, u"Work"_s), backend, u"/scratch"_s,
                 std::numeric_limits<int>::max(), TuneRules::limitBytes(12), memoryBudget);
}

} // namespace

TEST(TunerNames, OnlyThePrefixAndEightLowerHexDigitsNameATestFolder)
{
    // Besides the two good names, the rows spoil one thing at a time: nine digits, seven digits, a
    // capital, a letter past f, the missing dot, text before the prefix. The whole name has to
    // match, so finding the pattern somewhere inside it is not enough.
    const struct {
        const char* name;
        bool test;
    } rows[] = {
        {".ferrow-tune-1a2b3c4d", true},
        {".ferrow-tune-00000000", true},
        {".ferrow-tune-x", false},
        {".ferrow-tune-", false},
        {"ferrow-tune-1a2b3c4d", false},
        {".ferrow-tune-1A2B3C4D", false},
        {".ferrow-tune-1a2b3c4d5", false},
        {".ferrow-tune-1a2b3c4g", false},
        {"", false},
        {".ferrow-tune-1a2b3c4", false},
        {"x.ferrow-tune-1a2b3c4d", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Tuner::isTestFolderName(QString::fromUtf8(row.name)), row.test) << row.name;
}

TEST(TunerWords, RateLimitWordsCountButAFullStoreDoesNot)
{
    // The storage row holds "rate limit" as well and must still be false: a full store wins over a
    // rate word in the same text. The number 429 counts as a word of its own, as in "HTTP error
    // 429 returned", but not straight after a slash or a letter.
    const struct {
        const char* text;
        bool limited;
    } rows[] = {
        {"googleapi: Error 403: User Rate Limit Exceeded, userRateLimitExceeded", true},
        {"Too Many Requests", true},
        {"too_many_write_operations/...", true},
        {"HTTP error 429 returned", true},
        {"quotaExceeded", true},
        {"The user's Drive storage quota has been exceeded. storageQuotaExceeded, rate limit", false},
        {"code/429", false},
        {"x429", false},
        {"permission denied", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Tuner::mentionsRateLimit(QString::fromUtf8(row.text)), row.limited) << row.text;
}

TEST(TunerWords, ATryLeavesOutDryRunsCapsVerbosityLogFormsAndStatistics)
{
    // A dropped flag that takes a value takes the next word with it: of "--max-transfer 1K
    // --checkers 2" the last two words stay. Were "1K" left behind, rclone would read it as a
    // path. The form with an equals sign, as in "--max-duration=5s", is a single word, so the word
    // after it is judged by itself.
    const struct {
        QStringList words;
        QStringList kept;
    } rows[] = {
        {{u"--dry-run"_s, u"--bwlimit"_s, u"2M"_s}, {u"--bwlimit"_s, u"2M"_s}},
        {{u"-n"_s, u"-v"_s, u"-vv"_s, u"-q"_s, u"-P"_s}, {}},
        // Letters that stay keep their group.
        {{u"-vnc"_s, u"-Ln"_s}, {u"-c"_s, u"-L"_s}},
        {{u"--max-transfer"_s, u"1K"_s, u"--checkers"_s, u"2"_s}, {u"--checkers"_s, u"2"_s}},
        {{u"--max-duration=5s"_s, u"--cutoff-mode"_s, u"soft"_s, u"--fast-list"_s}, {u"--fast-list"_s}},
        {{u"--log-level"_s, u"DEBUG"_s, u"--log-format"_s, u"date"_s, u"--log-file"_s, u"/tmp/x"_s}, {}},
        {{u"--stats"_s, u"1m"_s, u"--stats-one-line"_s, u"--stats-log-level"_s, u"INFO"_s,
          u"--stats-unit=bits"_s, u"--verbose"_s, u"--quiet"_s, u"--dry-run=false"_s},
         {}},
        // A value that merely looks like a dropped flag's name is another flag's value.
        {{u"--exclude"_s, u"--dry-run"_s}, {u"--exclude"_s}},
        {{u"--transfers"_s, u"8"_s, u"--drive-chunk-size"_s, u"64M"_s},
         {u"--transfers"_s, u"8"_s, u"--drive-chunk-size"_s, u"64M"_s}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Tuner::withoutTryFlags(row.words), row.kept) << row.words.join(u' ').toStdString();
}

TEST(TunerWords, TheirVariablesLeaveTheEnvironmentAndOthersStay)
{
    // These have names because a temporary would be destroyed at the end of its own statement,
    // before tryEnvironment reads the process's variables.
    const FerrowTest::ScopedVariable dry("RCLONE_DRY_RUN", "true");
    const FerrowTest::ScopedVariable verbose("RCLONE_VERBOSE", "2");
    const FerrowTest::ScopedVariable stats("RCLONE_STATS_ONE_LINE", "true");
    const FerrowTest::ScopedVariable bw("RCLONE_BWLIMIT", "1M");
    const FerrowTest::ScopedVariable pass("RCLONE_CONFIG_PASS", "secret");
    const QProcessEnvironment env = Tuner::tryEnvironment();
    // rclone also takes a flag's default from RCLONE_ plus its name in capitals, so leaving
    // --dry-run out of the command line would not stop a dry run set here.
    EXPECT_FALSE(env.contains(u"RCLONE_DRY_RUN"_s));
    EXPECT_FALSE(env.contains(u"RCLONE_VERBOSE"_s));
    EXPECT_FALSE(env.contains(u"RCLONE_STATS_ONE_LINE"_s));
    // The values are compared, not just looked for, so a variable that was kept but emptied would
    // fail. Without its password, rclone could not open an encrypted configuration.
    EXPECT_EQ(env.value(u"RCLONE_BWLIMIT"_s), u"1M"_s);
    EXPECT_EQ(env.value(u"RCLONE_CONFIG_PASS"_s), u"secret"_s);
}

TEST(TunerPurge, FirstRunSkipsDrivesTrashAndTheSecondLeavesTheFlagOut)
{
    RcloneSettings settings;
    settings.executable = u"/usr/bin/rclone"_s;
    settings.configPath = u"/c/rclone.conf"_s;
    // A dry run would purge nothing and answer that it did.
    settings.extraFlags = {u"--dry-run"_s, u"--tpslimit"_s, u"4"_s};
    const RcloneService service(settings);
    const RemoteLocation folder(u"gd"_s, u"Work/.ferrow-tune-1a2b3c4d"_s);
    // What both runs must have in common, in this order: the user's --dry-run is gone while
    // --tpslimit and its value stay. The retry count comes after the user's words, so it wins over
    // one they set, since rclone takes the last value given.
    const QStringList head{u"purge"_s,
                           u"gd:Work/.ferrow-tune-1a2b3c4d"_s,
                           u"--ask-password=false"_s,
                           u"--use-json-log"_s,
                           u"--config"_s,
                           u"/c/rclone.conf"_s,
                           u"--tpslimit"_s,
                           u"4"_s,
                           u"--retries"_s,
                           u"1"_s};
    // The last argument tells whether this is the second run. With the flag, Drive deletes the
    // folder outright; without it, rclone's default sends the folder to the trash.
    EXPECT_EQ(Tuner::purgeArguments(folder, service, false),
              head + QStringList{u"--drive-use-trash=false"_s});
    EXPECT_EQ(Tuner::purgeArguments(folder, service, true), head);
}

TEST(TunerChunks, DriveChunksFitTheMemoryBudgetAndOtherKindsGetNone)
{
    // rclone buffers a chunk for each upload under way, so the size falls as the streams share the
    // budget: 64 MiB over 4 streams gives 16M, 32 MiB gives 8M. A budget of 1 GiB would allow 256
    // MiB for each of 4, yet the expected flag stays at 64M. The row with 0 streams must give a
    // size too, not a division by zero.
    const struct {
        TuneBackend backend;
        qint64 budget;
        int streams;
        QStringList flags;
    } rows[] = {
        {TuneBackend::drive, TuneRules::GiB, 4, {u"--drive-chunk-size"_s, u"64M"_s}},
        {TuneBackend::drive, 64 * TuneRules::MiB, 4, {u"--drive-chunk-size"_s, u"16M"_s}},
        {TuneBackend::drive, 32 * TuneRules::MiB, 4, {u"--drive-chunk-size"_s, u"8M"_s}},
        {TuneBackend::drive, TuneRules::GiB, 0, {u"--drive-chunk-size"_s, u"64M"_s}},
        {TuneBackend::dropbox, TuneRules::GiB, 4, {}},
        {TuneBackend::sftp, TuneRules::GiB, 4, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tunerFor(row.backend, row.budget).chunkFlags(row.streams), row.flags)
            << row.budget << " " << row.streams;
}

TEST(TunerPhases, StagesFollowTheKindsOrder)
{
    // The two orders differ in the middle: Drive measures the single file in stage 1 and many
    // files in stage 2, SFTP the other way round. Preparing shares stage 1 with whichever comes
    // first, and from the streams on both agree.
    const struct {
        TunePhase phase;
        int driveStage;
        int sftpStage;
    } rows[] = {
        {TunePhase::preparing(), 1, 1}, {TunePhase::single(64), 1, 2}, {TunePhase::files(4), 2, 1},
        {TunePhase::streams(8), 3, 3},  {TunePhase::cleaning(), 4, 4},
    };
    for (const auto& row : rows) {
        // Dropbox is held to Drive's column and the other kinds to SFTP's, so a change to either
        // order moves both of its backends.
        EXPECT_EQ(row.phase.stage(TuneBackend::drive), row.driveStage);
        EXPECT_EQ(row.phase.stage(TuneBackend::dropbox), row.driveStage);
        EXPECT_EQ(row.phase.stage(TuneBackend::sftp), row.sftpStage);
        EXPECT_EQ(row.phase.stage(TuneBackend::other), row.sftpStage);
    }
}

TEST(TunerErrors, EachFailureHasItsSentenceAndCauseWord)
{
    // The detail given to couldNotStart must show up in neither the sentence nor the word. An
    // rclone failure keeps rclone's own sentence, and its word gets "rclone_" in front, as in
    // "rclone_offline".
    const struct {
        TuneError error;
        QString sentence;
        QString word;
    } rows[] = {
        {TuneError::couldNotStart(u"no such file"_s), u"rclone could not be started."_s,
         u"could_not_start"_s},
        {TuneError::rcloneFailed(RcloneError::offline()), RcloneError::offline().errorDescription(),
         u"rclone_offline"_s},
        {TuneError::noRoom(), u"There is not enough free space on this computer for the test."_s,
         u"no_room"_s},
        {TuneError::couldNotWrite(), u"The test could not write to this folder."_s, u"could_not_write"_s},
        {TuneError::couldNotPrepare(), u"The test could not prepare its files."_s, u"could_not_prepare"_s},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.sentence(), row.sentence);
        EXPECT_EQ(row.error.word(), row.word);
    }
}
