// The fixed sentences of checksum results and the stored form of a tally.

#include "RcloneKit/Compare/ChecksumTally.h"
#include "support/QStringPrinter.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Each row holds one tally beside its four expected readings. The problem is optional because a
// tally with nothing wrong must give no sentence at all, which differs from an empty one.
struct Row {
    const char* name;
    ChecksumTally tally;
    bool proves;
    std::optional<QString> problem;
    QString row;
    QString summary;
};

TEST(ChecksumTally, Sentences)
{
    // The total in "N of M" is matched + differ + missing + unreadable, so the mixed row gives 37
    // + 1 + 2 = 40. Files compared by size only already lie within that total, and files not
    // checked or kept back stay outside it: 9 matched with 1 not checked still reads "9 of 9".
    // Proof needs at least one match, a named hash and none of the other counts, problems or
    // skips.
    const QList<Row> rows{
        {"empty",
         {},
         false,
         std::nullopt,
         u"Checksum: 0 of 0 files match, sizes only"_s,
         u"no files to check"_s},
        {"all match",
         {.matched = 40, .hash = u"md5"_s},
         true,
         std::nullopt,
         u"Checksum: 40 of 40 files match, MD5"_s,
         u"40 of 40 files match, by MD5"_s},
        {"one of one",
         {.matched = 1, .hash = u"MD5"_s},
         true,
         std::nullopt,
         u"Checksum: 1 of 1 file match, MD5"_s,
         u"1 of 1 file match, by MD5"_s},
        {"size only",
         {.matched = 10, .hash = u"md5"_s, .sizeOnly = 2},
         false,
         std::nullopt,
         u"Checksum: 10 of 10 files match, MD5"_s,
         u"10 of 10 files match, by MD5 (2 files by size only: no checksum at one end)"_s},
        {"mixed",
         {.matched = 37, .differ = 1, .missing = 2, .hash = u"sha1"_s, .sizeOnly = 3},
         false,
         u"Checksum: 1 file differs, 2 missing at the destination"_s,
         u"Checksum: 37 of 40 files match, SHA-1"_s,
         u"1 differs, 2 missing, 37 of 40 files match, by SHA-1 (3 files by size only: no checksum at one end)"_s},
        {"missing and unreadable",
         {.missing = 3, .unreadable = 1, .hash = u"whirlpool"_s},
         false,
         u"Checksum: 3 files missing, 1 could not be read at the destination"_s,
         u"Checksum: 0 of 4 files match, WHIRLPOOL"_s,
         u"3 missing, 1 could not be read, 0 of 4 files match, by WHIRLPOOL"_s},
        {"no hash",
         {.matched = 5},
         false,
         std::nullopt,
         u"Checksum: 5 of 5 files match, sizes only"_s,
         u"5 of 5 files match, by size only: the destination keeps no checksum rclone can compare"_s},
        {"not checked",
         {.matched = 9, .hash = u"md5"_s, .notChecked = 1},
         false,
         std::nullopt,
         u"Checksum: 9 of 9 files match, MD5"_s,
         u"9 of 9 files match, by MD5; 1 file not checked (a line break in the name)"_s},
        {"kept back by the user's filter",
         {.matched = 4, .hash = u"md5"_s, .keptBack = 1, .keptBackBy = {u"--max-size"_s}},
         false,
         std::nullopt,
         u"Checksum: 4 of 4 files match, MD5"_s,
         u"4 of 4 files match, by MD5; 1 file not checked (kept back by your own rclone flag --max-size)"_s},
        {"kept back, no filter of the user's",
         {.matched = 2, .hash = u"md5"_s, .keptBack = 2},
         false,
         std::nullopt,
         u"Checksum: 2 of 2 files match, MD5"_s,
         u"2 of 2 files match, by MD5; 2 files not checked (rclone gave no answer for them)"_s},
        {"problem only",
         {.matched = 10, .hash = u"md5"_s, .problems = {u"Error reading x"_s}},
         false,
         u"Checksum not finished: Error reading x"_s,
         u"Checksum: 10 of 10 files match, MD5"_s,
         u"10 of 10 files match, by MD5"_s},
        {"could not run",
         {.problems = {u"rclone failed"_s}},
         false,
         u"Checksum not finished: rclone failed"_s,
         u"Checksum: 0 of 0 files match, sizes only"_s,
         u"could not run"_s},
        {"skipped", {.skipped = true}, false, std::nullopt, u"Checksum skipped"_s, u"skipped"_s},
        {"skipped part way",
         {.matched = 20, .hash = u"quickxor"_s, .skipped = true},
         false,
         std::nullopt,
         u"Checksum skipped part way: 20 of 20 files match, QuickXorHash"_s,
         u"skipped part way; 20 of 20 files match, by QuickXorHash"_s},
        {"grouped",
         {.matched = 1204, .hash = u"dropbox"_s},
         true,
         std::nullopt,
         u"Checksum: 1,204 of 1,204 files match, Dropbox hash"_s,
         u"1,204 of 1,204 files match, by Dropbox hash"_s},
    };
    for (const Row& r : rows) {
        // All rows share the four checks below, so the trace is what tells which row failed.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.tally.provesEveryFile(), r.proves);
        // A row without a problem expects std::nullopt here, even where files were compared by
        // size only or not checked. Those caveats appear only in the summary.
        EXPECT_EQ(r.tally.problemWords(), r.problem);
        // The row sentence stays short: it names the hash or says "sizes only", while differing,
        // missing and unreadable files show only as the gap between the two numbers.
        EXPECT_EQ(r.tally.rowWords(), r.row);
        EXPECT_EQ(r.tally.summaryWords(), r.summary);
    }
    // An empty tally proves nothing, yet it has no problems either. The two questions are
    // separate.
    EXPECT_FALSE(ChecksumTally{}.hasProblems());
    // The outer parentheses are needed: the preprocessor would take the comma between the braced
    // fields as one between macro arguments. A single recorded problem counts even though a file
    // matched.
    EXPECT_TRUE((ChecksumTally{.matched = 1, .problems = {u"x"_s}}).hasProblems());
    // The display name is looked up without regard to case, as "md5" and "MD5" in the rows above
    // show. A hash without a special spelling is put in capitals, as whirlpool is.
    EXPECT_EQ((ChecksumTally{.hash = u"SHA256"_s}).hashName(), u"SHA-256"_s);
    EXPECT_EQ((ChecksumTally{.hash = u"crc32"_s}).hashName(), u"CRC-32"_s);
}

TEST(ChecksumTally, SumOfPasses)
{
    // The first pass knows no hash and the second does, so the sum has to take it from whichever
    // side has one.
    const ChecksumTally a{.matched = 2, .problems = {u"one"_s}};
    const ChecksumTally b{.matched = 1,
                          .differ = 1,
                          .hash = u"sha1"_s,
                          .sizeOnly = 1,
                          .notChecked = 2,
                          .problems = {u"two"_s},
                          .skipped = true};
    const ChecksumTally sum = a + b;
    // Counts add up (2 + 1 = 3 matched), problems are joined with the left side's first, and one
    // skipped pass marks the whole sum as skipped.
    EXPECT_EQ(sum, (ChecksumTally{.matched = 3,
                                  .differ = 1,
                                  .hash = u"sha1"_s,
                                  .sizeOnly = 1,
                                  .notChecked = 2,
                                  .problems = {u"one"_s, u"two"_s},
                                  .skipped = true}));
    // The same hash must come out with the operands swapped, so a pass without one never erases
    // it.
    EXPECT_EQ((b + a).hash, u"sha1"_s);
    // When both sides name a hash, the left one stays: md5 + sha1 gives md5.
    EXPECT_EQ((ChecksumTally{.hash = u"md5"_s} + b).hash, u"md5"_s);
}

TEST(ChecksumTally, StoredForm)
{
    // Reading an empty object gives the default tally rather than a failure, and the partial
    // object below leaves each field it does not name at its default.
    EXPECT_EQ(ChecksumTally::fromJson({}), ChecksumTally{});
    const QJsonObject partial = QJsonDocument::fromJson(R"({"matched": 3, "hash": "md5"})").object();
    EXPECT_EQ(ChecksumTally::fromJson(partial), (ChecksumTally{.matched = 3, .hash = u"md5"_s}));

    // Every count has a different value, so two keys swapped in writing or reading would break the
    // round trip. The kept-back fields stay at their defaults, which the key list below relies on.
    const ChecksumTally full{.matched = 1,
                             .differ = 2,
                             .missing = 3,
                             .unreadable = 4,
                             .hash = u"md5"_s,
                             .sizeOnly = 5,
                             .notChecked = 6,
                             .problems = {u"p"_s},
                             .skipped = true};
    EXPECT_EQ(ChecksumTally::fromJson(full.toJson()), full);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. It also shows
    // that the kept-back keys are not written when nothing was kept back, and any renamed or added
    // key fails here.
    EXPECT_EQ(full.toJson().keys(),
              (QStringList{u"differ"_s, u"hash"_s, u"matched"_s, u"missing"_s, u"notChecked"_s, u"problems"_s,
                           u"sizeOnly"_s, u"skipped"_s, u"unreadable"_s}));
    // A tally without a hash leaves the key out instead of storing an empty string, so reading it
    // back gives no hash again.
    EXPECT_FALSE(ChecksumTally{}.toJson().contains(u"hash"_s));
    // The flags are a list, so two of them check that both their number and their order survive
    // storage.
    const ChecksumTally kept{.matched = 2, .keptBack = 3, .keptBackBy = {u"--exclude"_s, u"--max-age"_s}};
    EXPECT_EQ(ChecksumTally::fromJson(kept.toJson()), kept);
    // Adding passes merges the flag names without repeating them, while the count still adds up: 3
    // + 3 = 6 files under the same two flags.
    EXPECT_EQ((kept + kept).keptBackBy, kept.keptBackBy);
    EXPECT_EQ((kept + kept).keptBack, 6);
}

} // namespace
