/*
 * Checks the fixed tables behind the log door: the steps, the journal and kit keys, the vocabulary
 * and the error identities. The first tests walk whole tables for size, repeats, order and the
 * kit's grammar. The later ones pin single entries, so a changed name, key or hash shows up as a
 * failed comparison.
 */
#include "Ferrow/Diagnostics/DoorRecord.h"
#include "Ferrow/Diagnostics/FerrowStep.h"
#include "Ferrow/Diagnostics/LogDoorMap.h"
#include "VeyLogKit/Grammar.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace Ferrow;
using VeyLogKit::Grammar;

// The tables come from one list; their sizes say that nothing was lost or repeated on the way.
TEST(LogDoorTablesTest, EveryTableHoldsItsWholeListOnce)
{
    // The sizes are written out by hand, so adding or removing a step, key or word means changing
    // its number here. The step count appears again at the end of this test.
    EXPECT_EQ(FerrowSteps::all().size(), 157u);
    EXPECT_EQ(DoorKeys::table().size(), 265u);
    EXPECT_EQ(DoorKeys::derivedKeys().size(), 72u);
    const std::vector<std::string_view> words = LogDoorMap::vocabulary();
    EXPECT_EQ(words.size(), 587u);
    // A set drops repeats, so the same size as the list means that each word is there once.
    EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), 587u);

    std::set<std::string_view> raws;
    std::set<std::string_view> stepWords;
    // Starts empty, which sorts before any name. The comparison is strict, so two equal names in a
    // row would fail as well.
    std::string_view previous;
    for (const FerrowStep step : FerrowSteps::all()) {
        const std::string_view raw = FerrowSteps::raw(step);
        raws.insert(raw);
        // Some step words leave out their area, which could make two steps look alike. Collecting
        // them in a set proves that all 157 stay distinct.
        stepWords.insert(DoorWords::step(step));
        EXPECT_LT(previous, raw) << "steps are declared in the order of their names";
        previous = raw;
        // Reading a name back must give the same step, so the two directions cannot drift apart.
        EXPECT_EQ(FerrowSteps::fromRaw(raw), step) << raw;
    }
    EXPECT_EQ(raws.size(), 157u);
    EXPECT_EQ(stepWords.size(), 157u);
}

// The kit refuses a whole record for one key, name or word outside its grammar, so every text the
// bridge can send is checked here against the kit's own rules.
TEST(LogDoorTablesTest, EveryKeyNameAndWordPassesTheKitsGrammar)
{
    for (const auto& [journal, kit] : DoorKeys::table())
        EXPECT_TRUE(Grammar::isKey(kit)) << journal.toStdString() << " → " << kit;
    for (const std::string_view key : DoorKeys::derivedKeys())
        EXPECT_TRUE(Grammar::isKey(key)) << key;
    // The keys the bridge writes itself.
    for (const std::string_view key :
         {"area",       "lvl",       "part",  "pot",    "n",       "cause", "remote", "kind",
          "server_ref", "server_ok", "id",    "item",   "size",    "ms",    "mbps",   "tries",
          "lost",       "ext",       "depth", "moving", "at_once", "left",  "landed", "bytes",
          "f_min",      "f_med",     "f_max", "again",  "own"})
        EXPECT_TRUE(Grammar::isKey(key)) << key;
    for (const FerrowStep step : FerrowSteps::all()) {
        EXPECT_TRUE(Grammar::isName(FerrowSteps::raw(step))) << FerrowSteps::raw(step);
        EXPECT_TRUE(Grammar::isWord(DoorWords::step(step))) << DoorWords::step(step);
    }
    for (const std::string_view word : LogDoorMap::vocabulary())
        EXPECT_TRUE(Grammar::isWord(word)) << word;
    // This list is kept by hand. A word that the mapping writes without taking it from the
    // vocabulary has to be added here to be checked.
    for (const std::string_view word : {"unlisted", "unknown", "other", "warn", "error", "file", "debug",
                                        "rest", "home", "volume", "tmp", "system", "mac", "remote", "empty"})
        EXPECT_TRUE(Grammar::isWord(word)) << word;
}

TEST(LogDoorTablesTest, StepNamesAreMatchedExactly)
{
    EXPECT_EQ(FerrowSteps::fromRaw(std::string_view("ferrow.transfer.start")), FerrowStep::transferStart);
    EXPECT_EQ(FerrowSteps::fromRaw(QStringView(u"ferrow.account.sign_in_marked")),
              FerrowStep::accountSignInMarked);
    EXPECT_EQ(FerrowSteps::raw(FerrowStep::transferLegCut), "ferrow.transfer.leg_cut");
    // Other case, a space at the end, a missing prefix, an empty text and a letter outside ASCII
    // each give no step; nothing is trimmed or folded first.
    for (const char16_t* wrong : {u"ferrow.Transfer.start", u"ferrow.transfer.start ", u"transfer.start", u"",
                                  u"ferrow.transfer.stärt"})
        EXPECT_FALSE(FerrowSteps::fromRaw(QStringView(wrong))) << QString::fromUtf16(wrong).toStdString();

    // The word is normally the area and the name joined by underscores. The three client switch
    // steps that follow drop remote_, which would bring them to between 33 and 36 characters,
    // while this one keeps it at 28.
    EXPECT_EQ(DoorWords::step(FerrowStep::remoteClientSwitchOrphans), "remote_client_switch_orphans");
    EXPECT_EQ(DoorWords::step(FerrowStep::remoteClientSwitchPutBackFailed), "client_switch_put_back_failed");
    EXPECT_EQ(DoorWords::step(FerrowStep::remoteClientSwitchCopyDeleted), "client_switch_copy_deleted");
    EXPECT_EQ(DoorWords::step(FerrowStep::remoteClientSwitchRecoverFailed), "client_switch_recover_failed");
    EXPECT_EQ(DoorWords::step(FerrowStep::transferLegCut), "transfer_leg_cut");
}

TEST(LogDoorTablesTest, KitKeysFollowTheTable)
{
    // A key may keep its name, get another or have none, and nullopt means the field is not sent.
    // Matching is exact, so Bytes is not bytes.
    const struct {
        const char16_t* journal;
        std::optional<std::string_view> kit;
    } rows[] = {
        {u"bytes", "bytes"},      {u"file", "item"},           {u"files", "n_items"},
        {u"name", "which"},       {u"total", "of_bytes"},      {u"set.send_log", "set_send_log"},
        {u"value", "now"},        {u"password", std::nullopt}, {u"Bytes", std::nullopt},
        {u"token", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DoorKeys::kit(QString::fromUtf16(row.journal)), row.kit)
            << QString::fromUtf16(row.journal).toStdString();
    // Only listed pairs of key and ending exist: remote may take _kind but not _at, and bytes
    // takes neither. A caller must be ready for nullopt.
    EXPECT_EQ(DoorKeys::derived("dst", "_kind"), "dst_kind");
    EXPECT_EQ(DoorKeys::derived("args", "_chunk"), "args_chunk");
    EXPECT_EQ(DoorKeys::derived("remote", "_kind"), "remote_kind");
    EXPECT_FALSE(DoorKeys::derived("remote", "_at"));
    EXPECT_FALSE(DoorKeys::derived("bytes", "_at"));
}

// The error identity of a step: the area as domain, a hash code that never changes between builds.
TEST(LogDoorTablesTest, ErrorIdentityIsStablePerStep)
{
    // The code is the last five decimal digits of the 32-bit FNV-1a hash. An empty text leaves the
    // starting value 2166136261, which gives 36261.
    EXPECT_EQ(DoorError::codeOf(""), 36261);
    // FNV-1a of "a" is 0xe40c292c = 3826002220.
    EXPECT_EQ(DoorError::codeOf("a"), 2220);
    const DoorError start(FerrowStep::transferStart);
    EXPECT_EQ(start.domain, "Ferrow.transfer");
    EXPECT_EQ(start.code, DoorError::codeOf("ferrow.transfer.start"));
    EXPECT_EQ(DoorError(FerrowStep::transferStart), start);
    EXPECT_EQ(DoorError(FerrowStep::uiShowLog).domain, "Ferrow.ui");
    // Codes are cut to 100,000 values, so two steps could share one. This compares just one pair
    // and does not promise that all codes differ.
    EXPECT_NE(DoorError(FerrowStep::transferEnd).code, start.code);
    for (const FerrowStep step : FerrowSteps::all()) {
        const DoorError error(step);
        EXPECT_GE(error.code, 0);
        EXPECT_LT(error.code, 100000);
        EXPECT_TRUE(Grammar::isClass(error.domain)) << error.domain;
    }
}
