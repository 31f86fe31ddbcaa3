/*
 * Checks the plain values that describe an upload and its result: what was asked for, what each
 * pass did, the sum over all passes and how the wait for quiet ended. Most tests write a value to
 * JSON, read it back and expect an equal one, then spoil one key at a time and expect nothing to
 * be read. The small helpers build those spoiled objects from a good one. The rest check derived
 * values: names, wording and the totals of several passes.
 */
#include "RcloneKit/Transfer/QuietOutcome.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/Transfer/UploadSummary.h"
#include "support/QStringPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Text that is not a JSON object comes back as an empty object without an error, so a slip in a
// literal shows up as a missing key.
QJsonObject parsed(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Takes the object by value, so the good one it starts from stays whole for the next row.
QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// Replaces the value if the key is there already, which is how a row gives a known key the wrong
// type.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

// One folder and one file, with keepsExisting on. The quiet time of 2.5 makes the round trip cover
// a fraction of a second.
UploadSpec sampleSpec(bool asks = false)
{
    UploadOptions options;
    options.quietSeconds = 2.5;
    return UploadSpec(u"Renders"_s,
                      {LocalItem(u"/home/a/Renders"_s, true), LocalItem(u"/home/a/notes.txt"_s, false)},
                      RemoteLocation(u"drive"_s, u"Work/2025"_s), options, true, asks);
}

// Only the fields the summary tests vary; the rest keep their defaults. A pass with both failed
// and incomplete false is what those tests call clean.
PassResult pass(qint64 transferred, bool failed, bool incomplete, QStringList problems = {},
                qint64 errors = 0, bool again = false)
{
    PassResult p;
    p.transferred = transferred;
    p.failed = failed;
    p.incomplete = incomplete;
    p.problems = std::move(problems);
    p.errors = errors;
    p.again = again;
    return p;
}

} // namespace

TEST(UploadOptions, ReadsOnlyWholeValues)
{
    const QJsonObject good = UploadOptions().toJson();
    // All seven keys are written even for default options, and the loop below shows that each one
    // is required when reading.
    EXPECT_EQ(good.size(), 7);
    EXPECT_EQ(UploadOptions::fromJson(good), UploadOptions());
    UploadOptions fractional;
    fractional.quietSeconds = 0.5;
    fractional.settleSeconds = 12.25;
    EXPECT_EQ(UploadOptions::fromJson(fractional.toJson()), fractional);
    EXPECT_EQ(UploadOptions::fromJson(UploadOptions::now().toJson()), UploadOptions::now());
    EXPECT_FALSE(UploadOptions::now().waitUntilQuiet);
    EXPECT_FALSE(UploadOptions::now().lastCheck);

    const struct {
        const char* key;
        QJsonValue wrong;
    } keys[] = {{"waitUntilQuiet", 1},    {"quietSeconds", u"30"_s},       {"quietCapSeconds", true},
                {"lastCheck", u"true"_s}, {"settleSeconds", QJsonValue()}, {"maxChecks", 2.5},
                {"report", QJsonArray{}}};
    for (const auto& k : keys) {
        const QString key = QString::fromLatin1(k.key);
        EXPECT_EQ(UploadOptions::fromJson(without(good, key)), std::nullopt) << "missing " << k.key;
        EXPECT_EQ(UploadOptions::fromJson(with(good, key, k.wrong)), std::nullopt) << "mistyped " << k.key;
    }
}

TEST(UploadSpec, JsonFormAndItsOptionalFlags)
{
    const UploadSpec spec = sampleSpec();
    const QJsonObject json = spec.toJson();
    // asksWhenKept is written only when it is true, so a spec that doesn't ask has no such key.
    EXPECT_FALSE(json.contains(u"asksWhenKept"_s));
    EXPECT_TRUE(json.value(u"keepsExisting"_s).toBool());
    EXPECT_EQ(UploadSpec::fromJson(json), spec);
    EXPECT_TRUE(sampleSpec(true).toJson().value(u"asksWhenKept"_s).toBool());
    EXPECT_EQ(UploadSpec::fromJson(sampleSpec(true).toJson()), sampleSpec(true));

    // Both flags may be missing and then read as false. If present they must be true or false; the
    // last two rows below refuse a text and a number.
    const QJsonObject bare = without(json, u"keepsExisting"_s);
    ASSERT_TRUE(UploadSpec::fromJson(bare));
    EXPECT_FALSE(UploadSpec::fromJson(bare)->keepsExisting);
    EXPECT_FALSE(UploadSpec::fromJson(bare)->asksWhenKept);

    QJsonObject badOptions = json.value(u"options"_s).toObject();
    badOptions.remove(u"report"_s);
    QJsonArray badItems = json.value(u"items"_s).toArray();
    // Added behind two good items: one unreadable item makes the whole spec unreadable and is not
    // just left out.
    badItems.append(QJsonObject{{u"path"_s, u"/x"_s}});
    const struct {
        const char* what;
        QJsonObject json;
    } unreadable[] = {
        {"no name", without(json, u"name"_s)},
        {"a number for a name", with(json, u"name"_s, 3)},
        {"no items", without(json, u"items"_s)},
        {"an item without its folder flag", with(json, u"items"_s, badItems)},
        {"no destination", without(json, u"destination"_s)},
        {"a text for a destination", with(json, u"destination"_s, u"drive:Work"_s)},
        {"no options", without(json, u"options"_s)},
        {"options without report", with(json, u"options"_s, badOptions)},
        {"a text for keepsExisting", with(json, u"keepsExisting"_s, u"yes"_s)},
        {"a number for asksWhenKept", with(json, u"asksWhenKept"_s, 1)},
    };
    for (const auto& c : unreadable)
        EXPECT_EQ(UploadSpec::fromJson(c.json), std::nullopt) << c.what;
}

TEST(UploadSpec, NamesAndClashPolicyShape)
{
    QList<LocalItem> many;
    // Enough items for the count to need a thousands separator.
    for (int i = 0; i < 1500; ++i)
        many.append(LocalItem(u"/f%1"_s.arg(i), false));
    const struct {
        QList<LocalItem> items;
        QString name;
    } names[] = {
        {{LocalItem(u"/Users/a/Renders/Shot 12"_s, true)}, u"Shot 12"_s},
        {{LocalItem(u"/home/a/Renders/"_s, true)}, u"Renders"_s},
        {{}, u"0 items"_s},
        {{LocalItem(u"/a"_s, false), LocalItem(u"/b"_s, false), LocalItem(u"/c"_s, true)}, u"3 items"_s},
        {many, u"1,500 items"_s},
    };
    for (const auto& n : names) {
        EXPECT_EQ(UploadSpec::defaultName(n.items), n.name);
        // A missing name is filled in by the constructor from defaultName, while a given name is
        // kept whatever the items are.
        EXPECT_EQ(UploadSpec(std::nullopt, n.items, RemoteLocation(), UploadOptions()).name, n.name);
    }
    EXPECT_EQ(UploadSpec(u"Mine"_s, many, RemoteLocation(), UploadOptions()).name, u"Mine"_s);

    const struct {
        bool report, quiet, check, follows;
    } shapes[] = {{true, false, false, true},
                  {false, false, false, false},
                  {true, true, false, false},
                  {true, false, true, false}};
    for (const auto& s : shapes) {
        UploadOptions options;
        options.report = s.report;
        options.waitUntilQuiet = s.quiet;
        options.lastCheck = s.check;
        EXPECT_EQ(UploadSpec(std::nullopt, {}, RemoteLocation(), options).followsClashPolicy(), s.follows)
            << s.report << s.quiet << s.check;
    }
}

TEST(PassResult, EveryKeyIsOptionalButTyped)
{
    EXPECT_EQ(PassResult::fromJson(QJsonObject()), PassResult());
    PassResult full;
    full.transferred = 12;
    full.alreadyThere = 3;
    // More than 32 bits can hold, so a narrowing on the way through JSON would show.
    full.bytes = 5'000'000'000;
    full.errors = 1;
    full.copied = {u"Shot/a.exr"_s, u"Shot/b.exr"_s};
    full.problems = {u"Stopped."_s};
    full.incomplete = true;
    full.expected = 15;
    full.changedWhileRunning = true;
    full.again = true;
    full.landed = 4'000'000'000;
    full.filesAgain = 2;
    full.lost = 7;
    const QJsonObject json = full.toJson();
    // 14 keys with expected set, 13 without: it is the only key left out when it has no value, the
    // others are written even when zero or empty.
    EXPECT_EQ(json.size(), 14);
    EXPECT_EQ(PassResult::fromJson(json), full);
    EXPECT_FALSE(PassResult().toJson().contains(u"expected"_s));
    EXPECT_EQ(PassResult().toJson().size(), 13);

    // Results that lack these two counts still read, with 0 in their place. A missing expected
    // stays without a value, which is not the same as 0.
    const PassResult old = *PassResult::fromJson(without(without(json, u"lost"_s), u"filesAgain"_s));
    EXPECT_EQ(old.lost, 0);
    EXPECT_EQ(old.filesAgain, 0);
    EXPECT_EQ(PassResult::fromJson(without(json, u"expected"_s))->expected, std::nullopt);

    const struct {
        const char* key;
        QJsonValue wrong;
    } keys[] = {{"transferred", u"12"_s},
                {"alreadyThere", 1.5},
                {"bytes", true},
                {"errors", QJsonArray{}},
                {"copied", u"a"_s},
                {"problems", QJsonArray{1}},
                {"failed", 0},
                {"incomplete", u"no"_s},
                {"expected", 2.5},
                {"changedWhileRunning", 1},
                {"again", QJsonObject{}},
                {"landed", u"x"_s},
                {"filesAgain", false},
                {"lost", 0.25}};
    for (const auto& k : keys)
        EXPECT_EQ(PassResult::fromJson(with(json, QString::fromLatin1(k.key), k.wrong)), std::nullopt)
            << k.key;
}

TEST(PassResult, LandedWordsOnlyWhenFilesWentAgain)
{
    const struct {
        qint64 bytes, landed, again;
        const char* words;
        const char* shortWords;
    } cases[] = {
        {1'500'000'000, 1'200'000'000, 2, "1.2 GB landed, 1.5 GB sent", "1.2 GB"},
        {1'500'000'000, 1'200'000'000, 0, "1.5 GB", "1.5 GB"},
        {1'500'000'000, 0, 2, "1.5 GB", "1.5 GB"},
        {1'500'000'000, 1'500'000'000, 2, "1.5 GB", "1.5 GB"},
        {0, 0, 0, "0 B", "0 B"},
    };
    for (const auto& c : cases) {
        PassResult p;
        p.bytes = c.bytes;
        p.landed = c.landed;
        p.filesAgain = c.again;
        EXPECT_EQ(p.words(), QString::fromUtf8(c.words));
        EXPECT_EQ(p.shortWords(), QString::fromUtf8(c.shortWords));
    }
}

TEST(UploadSummary, PassesPutRightAndTheirSums)
{
    // A summary without passes must answer each question without reaching for a first or last
    // pass.
    const UploadSummary none;
    EXPECT_EQ(none.transferred(), 0);
    EXPECT_EQ(none.errors(), 0);
    EXPECT_FALSE(none.failed());
    EXPECT_EQ(none.checks(), 0);
    EXPECT_EQ(none.foundByChecks(), 0);
    EXPECT_FALSE(none.sentAgain());
    EXPECT_EQ(none.inPlace(), 0);
    EXPECT_EQ(none.expected(), std::nullopt);
    EXPECT_TRUE(none.problems().isEmpty());
    EXPECT_TRUE(none.resolved().isEmpty());
    EXPECT_EQ(none.bytesWords(), u"0 B"_s);

    const QString a = u"a failed"_s, b = u"b failed"_s, c = u"c failed"_s;
    const struct {
        const char* what;
        QList<PassResult> passes;
        qint64 errors;
        QStringList problems;
        QStringList resolved;
        bool failed;
    } cases[] = {
        {"a clean pass puts an incomplete one right",
         {pass(5, false, true, {a, b}, 2), pass(1, false, false, {b})},
         0,
         {b},
         {a},
         false},
        {"without a clean pass nothing is put right",
         {pass(5, false, true, {a}, 1), pass(1, false, true, {b}, 1)},
         2,
         {a, b},
         {},
         true},
        {"a failed pass before a clean one stays",
         {pass(5, true, true, {a}, 1), pass(1, false, false)},
         1,
         {a},
         {},
         false},
        {"only passes before the last clean one",
         {pass(5, false, true, {a, c}, 1), pass(1, false, false), pass(0, false, true, {b, c}, 3)},
         3,
         {b, c},
         {a},
         true},
        {"lines are kept once in pass order",
         {pass(1, false, false, {b, a, b}), pass(1, false, false, {a, c})},
         0,
         {b, a, c},
         {},
         false},
    };
    for (const auto& k : cases) {
        const UploadSummary summary{k.passes};
        EXPECT_EQ(summary.errors(), k.errors) << k.what;
        EXPECT_EQ(summary.problems(), k.problems) << k.what;
        EXPECT_EQ(summary.resolved(), k.resolved) << k.what;
        // A clean pass at the end makes the summary succeed, even in the third row, where the
        // failed first pass keeps its problem and its error.
        EXPECT_EQ(summary.failed(), k.failed) << k.what;
    }

    PassResult first = pass(10, false, true);
    first.bytes = 1'000'000'000;
    first.landed = 800'000'000;
    first.filesAgain = 1;
    first.copied = {u"Shot/a"_s};
    // Marked as a send-again pass, so it counts for sentAgain and not as a check.
    PassResult again = pass(2, false, false, {}, 0, true);
    again.bytes = 500'000'000;
    again.landed = 500'000'000;
    again.copied = {u"Shot/a"_s};
    PassResult check = pass(3, false, false);
    check.alreadyThere = 12;
    check.expected = 15;
    const UploadSummary three{{first, again, check}};
    // Of three passes the first is the upload and the second the send-again, which leaves one
    // check, and that one sent 3 files.
    EXPECT_EQ(three.checks(), 1);
    EXPECT_EQ(three.foundByChecks(), 3);
    EXPECT_TRUE(three.sentAgain());
    // 10 + 2 + 3 over all passes.
    EXPECT_EQ(three.transferred(), 15);
    // The same number by another way: the last pass found 12 there already and sent 3. Adding its
    // 12 to the 15 transferred would count files twice.
    EXPECT_EQ(three.inPlace(), 15);
    EXPECT_EQ(three.expected(), 15);
    // The lists are joined as they are, so a file sent twice is listed twice.
    EXPECT_EQ(three.copied(), (QStringList{u"Shot/a"_s, u"Shot/a"_s}));
    EXPECT_TRUE(three.landedDiffers());
    // Landed is 0.8 + 0.5 GB and sent is 1.0 + 0.5 GB; the check pass has no bytes set.
    EXPECT_EQ(three.bytesWords(), u"1.3 GB landed, 1.5 GB sent"_s);
    EXPECT_EQ(three.shortBytesWords(), u"1.3 GB"_s);

    EXPECT_EQ(UploadSummary::fromJson(three.toJson()), three);
    // The passes key is required, though a pass itself may be empty, as the last line here shows.
    // One mistyped field in a pass spoils the whole summary.
    EXPECT_EQ(UploadSummary::fromJson(QJsonObject()), std::nullopt);
    EXPECT_EQ(UploadSummary::fromJson(parsed(R"({"passes": [{"transferred": "1"}]})")), std::nullopt);
    EXPECT_EQ(UploadSummary::fromJson(parsed(R"({"passes": [{}]})")), UploadSummary{{PassResult()}});
}

TEST(QuietOutcome, OneKeyOfACase)
{
    const struct {
        const char* json;
        std::optional<QuietOutcome> outcome;
    } cases[] = {
        {R"({"notChecked": {}})", QuietOutcome::notChecked()},
        {R"({"quiet": {"waited": 31}})", QuietOutcome::quiet(31)},
        {R"({"gaveUp": {"waited": 7200}})", QuietOutcome::gaveUp(7200)},
        {R"({"quiet": {"waited": 31}, "later": 1})", QuietOutcome::quiet(31)},
        {R"({})", std::nullopt},
        {R"({"quiet": {"waited": 1}, "gaveUp": {"waited": 2}})", std::nullopt},
        {R"({"quiet": {}})", std::nullopt},
        {R"({"quiet": {"waited": 1.5}})", std::nullopt},
        {R"({"quiet": 31})", std::nullopt},
        {R"({"notChecked": true})", std::nullopt},
        {R"({"Quiet": {"waited": 31}})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuietOutcome::fromJson(parsed(c.json)), c.outcome) << c.json;
    for (const QuietOutcome& o :
         {QuietOutcome::notChecked(), QuietOutcome::quiet(3), QuietOutcome::gaveUp(60)})
        EXPECT_EQ(QuietOutcome::fromJson(o.toJson()), o);
    // Fixes the written text itself, since a round trip alone would also pass if writer and reader
    // changed together.
    EXPECT_EQ(QJsonDocument(QuietOutcome::notChecked().toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"notChecked":{}})"));
}
