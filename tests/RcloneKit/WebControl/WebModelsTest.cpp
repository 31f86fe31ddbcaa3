/*
 * Checks the web control's value types on their own, with no engine or network behind them: how a
 * remote gets its label, which differences make two listings unequal, which state counts as online
 * and which task words count as waiting. Most of the tests walk a table of inputs and expected
 * answers. The last one runs the tasks of a bare host to completion and compares what the host
 * interface answers by default.
 */
#include "RcloneKit/WebControl/WebControlHost.h"
#include "RcloneKit/WebControl/WebControlState.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A host that browses nothing: it keeps the interface's own answers for browsing.
class PlainHost final : public WebControlHost {
public:
    // Neither browsingAllowed() nor list() is overridden here. Adding either would make the last
    // test check this class instead of the interface's defaults.
    QCoro::Task<WebSnapshot> snapshot() override { co_return WebSnapshot{}; }
    QCoro::Task<std::optional<QString>> refusal(WebAction) override { co_return std::nullopt; }
    QCoro::Task<qint64> webUploadsWaiting() override { co_return 0; }
    QCoro::Task<bool> perform(WebAction) override { co_return true; }
};

// Builds a new value on each call, so a test can change one field of its copy and still compare it
// with an untouched one.
WebListing listing()
{
    return WebListing{.display = u"Renders"_s,
                      .path = u"/home/ana/Renders"_s,
                      .entries = {WebEntry{.name = u"a.mov"_s,
                                           .path = u"/home/ana/Renders/a.mov"_s,
                                           .isDirectory = false,
                                           .size = 12,
                                           .modified = std::nullopt}},
                      .more = 0,
                      .error = std::nullopt};
}

} // namespace

TEST(WebModels, ARemoteWithoutLabelIsCalledByItsName)
{
    struct Row {
        std::optional<QString> label;
        QString stored;
    };
    // Only a missing label falls back to the name: nullopt gives "gd", while an empty label is
    // present and stays empty.
    const Row rows[] = {{std::nullopt, u"gd"_s}, {u"gd"_s, u"gd"_s}, {u"Work"_s, u"Work"_s}, {u""_s, u""_s}};
    for (const Row& row : rows) {
        const WebRemoteInfo remote(u"gd"_s, u"Google Drive"_s, std::nullopt, row.label);
        EXPECT_EQ(remote.label, row.stored);
        EXPECT_EQ(remote.name, u"gd"_s);
    }
}

TEST(WebModels, ListingsThatDifferOnlyInMoreOrInAnEmptyErrorAreNotEqual)
{
    // Each variant leaves the base in one field: more goes from 0 to 1, error from nullopt to an
    // empty string, and the entry's size from 12 to nullopt.
    WebListing more = listing();
    more.more = 1;
    WebListing emptyError = listing();
    emptyError.error = u""_s;
    WebListing otherEntry = listing();
    otherEntry.entries[0].size = std::nullopt;
    EXPECT_EQ(listing(), listing());
    for (const WebListing& other : {more, emptyError, otherEntry})
        EXPECT_NE(listing(), other);
}

TEST(WebModels, OnlyTheOnlineStateIsOnline)
{
    // The last row carries the text "online" as its reason, so an answer drawn from the text
    // instead of the kind of state would fail.
    const std::pair<WebControlState, bool> rows[] = {
        {WebControlState::off(), false},
        {WebControlState::connecting(), false},
        {WebControlState::needsPairing(u"ABCDEF23"_s), false},
        {WebControlState::needsPairing(u""_s), false},
        {WebControlState::online(), true},
        {WebControlState::offline(), false},
        {WebControlState::signedOut(), false},
        {WebControlState::unavailable(u"online"_s), false},
    };
    for (const auto& [state, online] : rows)
        EXPECT_EQ(state.isOnline(), online) << state.kind().index();
    EXPECT_EQ(WebControlState(), WebControlState::off());
    EXPECT_NE(WebControlState::needsPairing(u"ABCDEF23"_s), WebControlState::needsPairing(u"ABCDEF24"_s));
    // The same text in two kinds of state must not make them equal.
    EXPECT_NE(WebControlState::unavailable(u"x"_s), WebControlState::needsPairing(u"x"_s));
}

TEST(WebModels, WaitingStatesAreFourExactWords)
{
    // The false rows include near misses in letter case and a leading space, so the match has to
    // be exact.
    const std::pair<QString, bool> rows[] = {
        {u"scheduled"_s, true},  {u"overdue"_s, true},        {u"waitingQuiet"_s, true},
        {u"settling"_s, true},   {u"Scheduled"_s, false},     {u"waitingquiet"_s, false},
        {u"uploading"_s, false}, {u"waitingConfig"_s, false}, {u" scheduled"_s, false},
        {u""_s, false},
    };
    for (const auto& [state, waiting] : rows)
        EXPECT_EQ(WebTaskInfo::isWaiting(state), waiting) << state.toStdString();
    // Catches a fifth word, which the rows above would not notice.
    EXPECT_EQ(WebTaskInfo::waitingStates().size(), 4);
}

TEST(WebModels, AHostThatDoesNotBrowseRefusesEveryListing)
{
    PlainHost host;
    EXPECT_FALSE(FerrowTest::runTask(host.browsingAllowed()));
    // The path stays nullopt even when a folder was asked for, so one expected value serves both
    // targets.
    const WebListing expected{.display = u"This computer"_s,
                              .path = std::nullopt,
                              .entries = {},
                              .more = 0,
                              .error = u"Browsing is not available"_s};
    EXPECT_EQ(FerrowTest::runTask(host.list(WebBrowseTarget::folder(u"/home/ana"_s))), expected);
    EXPECT_EQ(FerrowTest::runTask(host.list(WebBrowseTarget::roots())), expected);
}
