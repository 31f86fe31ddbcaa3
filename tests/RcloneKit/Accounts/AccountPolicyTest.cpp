// When a remote's account is asked for: its kind, a forced check, the waits after failures, the
// saved answer's facts and age, and a clock set back.
#include "RcloneKit/Accounts/AccountPolicy.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Case = AccountFailure::Case;

namespace {

// A fixed time in UTC keeps the rows at the edge of a wait, such as 1799 and 1800 seconds, exact
// on any machine.
const QDateTime kNow(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc());

RemoteFacts factsOf(const QString& type)
{
    RemoteFacts facts;
    facts.type = type;
    return facts;
}

// The facts default to a plain drive remote, so a row that passes other current facts tests a
// change against them.
DetectedAccount savedAt(qint64 secondsAgo, RemoteFacts facts = factsOf(u"drive"_s))
{
    return DetectedAccount{u"ada@example.com"_s, {}, {}, kNow.addSecs(-secondsAgo), std::move(facts)};
}

// A negative number puts the failure after kNow, which is how the rows with a clock set back are
// made.
AccountPolicy::LastFailure failedAt(qint64 secondsAgo, AccountFailure why)
{
    return {kNow.addSecs(-secondsAgo), std::move(why)};
}

} // namespace

// Force skips the waits but not the kind: the signed-out remote is asked when forced, the sftp one
// and the impersonating Drive are not.
TEST(AccountPolicy, AsksOnlyWhatCanBeAskedAndWhenItIsDue)
{
    RemoteFacts impersonating = factsOf(u"drive"_s);
    impersonating.impersonate = u"someone@example.com"_s;
    RemoteFacts described = factsOf(u"drive"_s);
    described.description = u"Work"_s;
    RemoteFacts shared = factsOf(u"drive"_s);
    shared.sharedDrive = true;
    const Remote drive{u"gd"_s, u"drive"_s, {}};
    // Empty facts mean that nothing is known now, which doesn't count as a change: a saved answer
    // 60 seconds old then stands. Facts that are present and differ from the saved ones make a
    // check due at any age.
    struct Row {
        const char* what;
        Remote remote;
        std::optional<RemoteFacts> facts;
        std::optional<DetectedAccount> saved;
        std::optional<AccountPolicy::LastFailure> failed;
        bool force;
        bool asks;
    };
    // The two limits treat their edge differently. A wait is over at its exact length, so 1800
    // seconds after a rate limit asks, but a saved answer is still good at 86400 seconds and is
    // due only at 86401. A running wait also comes before changed facts: 10 seconds into the 900
    // of a service error nothing is asked.
    const std::vector<Row> rows{
        {"sftp, forced", Remote{u"box"_s, u"sftp"_s, {}}, {}, {}, {}, true, false},
        {"Drive acting for a user, forced", drive, impersonating, {}, {}, true, false},
        {"Drive without facts, nothing known", drive, {}, {}, {}, false, true},
        {"Dropbox, nothing known", Remote{u"db"_s, u"dropbox"_s, {}}, {}, {}, {}, false, true},
        {"rate limited 1799 s ago",
         drive,
         {},
         {},
         failedAt(1799, AccountFailure(Case::rateLimited)),
         false,
         false},
        {"rate limited 1800 s ago",
         drive,
         {},
         {},
         failedAt(1800, AccountFailure(Case::rateLimited)),
         false,
         true},
        {"offline 300 s ago", drive, {}, {}, failedAt(300, AccountFailure(Case::offline)), false, true},
        {"signed out an hour ago",
         drive,
         {},
         {},
         failedAt(3600, AccountFailure(Case::signedOut)),
         false,
         false},
        {"signed out an hour ago, forced",
         drive,
         {},
         {},
         failedAt(3600, AccountFailure(Case::signedOut)),
         true,
         true},
        {"a day old, same facts", drive, factsOf(u"drive"_s), savedAt(86400), {}, false, false},
        {"a day and a second old", drive, factsOf(u"drive"_s), savedAt(86401), {}, false, true},
        {"saved without facts, none known now", drive, {}, savedAt(60), {}, false, false},
        {"the description changed", drive, described, savedAt(60), {}, false, true},
        {"now a shared drive", drive, shared, savedAt(60), {}, false, true},
        {"facts changed, but a wait runs", drive, shared, savedAt(60),
         failedAt(10, AccountFailure::serviceError(503)), false, false},
        // A clock set back puts the failure in the future: it counts as just now, so a failure with no
        // wait is asked again at once, and one with a wait waits no longer than its own length.
        {"cancelled, clock set back a day",
         drive,
         {},
         {},
         failedAt(-86400, AccountFailure(Case::cancelled)),
         false,
         true},
        {"offline, clock set back a day",
         drive,
         {},
         {},
         failedAt(-86400, AccountFailure(Case::offline)),
         false,
         false},
    };
    // The clock is passed in as kNow, so the result depends on the row alone.
    for (const Row& row : rows)
        EXPECT_EQ(AccountPolicy::needsCheck(row.remote, row.facts, row.saved, row.failed, kNow, row.force),
                  row.asks)
            << row.what;
}
