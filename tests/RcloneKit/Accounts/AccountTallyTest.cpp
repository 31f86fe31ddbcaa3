// The self-test's summary lines of account detection: the tally over the remotes and the trace of
// the detector's report lines.
#include "RcloneKit/Accounts/AccountTally.h"

#include "support/QStringPrinter.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Case = AccountFailure::Case;

namespace {

// Only the address varies; the time is pinned to the epoch in UTC so that the value does not
// depend on the clock or the zone of the machine.
DetectedAccount at(const QString& email)
{
    RemoteFacts facts;
    facts.type = u"drive"_s;
    return DetectedAccount{email, {}, {}, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()), facts};
}

} // namespace

TEST(AccountTally, CountsEachRemoteOnceByItsFirstOutcome)
{
    RemoteFacts impersonating;
    impersonating.type = u"drive"_s;
    impersonating.impersonate = u"x@example.com"_s;
    // Both marks are set to show which one decides the kind: the remote is counted under "drive
    // shared" and nowhere else.
    RemoteFacts both;
    both.type = u"drive"_s;
    both.sharedDrive = true;
    both.folderRoot = true;
    // Nine remotes, of which three cannot be asked: "s" by its type, "imp" because it
    // impersonates, and "ns" because its failure says so. The other six are a, b, c, team, box and
    // new.
    const QList<Remote> remotes{
        {u"a"_s, u"drive"_s, {}},    {u"b"_s, u"drive"_s, {}},  {u"box"_s, u"dropbox"_s, {}},
        {u"c"_s, u"drive"_s, {}},    {u"s"_s, u"sftp"_s, {}},   {u"imp"_s, u"drive"_s, {}},
        {u"team"_s, u"drive"_s, {}}, {u"ns"_s, u"drive"_s, {}}, {u"new"_s, u"dropbox"_s, {}}};
    // Only two remotes have facts; the drives without an entry still count as personal.
    const QHash<QString, RemoteFacts> facts{{u"imp"_s, impersonating}, {u"team"_s, both}};
    // "c" and "a" share an address in two letter cases; "b" has an account and a failure; "team" is
    // being checked and has both as well.
    const QMap<QString, DetectedAccount> detected{{u"a"_s, at(u"Ada@Example.com"_s)},
                                                  {u"b"_s, at(u"bob@example.com"_s)},
                                                  {u"c"_s, at(u"ada@example.com"_s)},
                                                  {u"team"_s, at(u"t@example.com"_s)}};
    // The order of precedence shows here: being checked beats everything, so the offline failure
    // of "team" is not counted, and a failure beats an account, so "b" is signed out and not
    // detected.
    const QHash<QString, AccountFailure> problems{{u"b"_s, AccountFailure(Case::signedOut)},
                                                  {u"box"_s, AccountFailure(Case::rateLimited)},
                                                  {u"team"_s, AccountFailure(Case::offline)},
                                                  {u"ns"_s, AccountFailure(Case::notSupported)}};
    // The sources are tallied on their own, separately from the remotes: six entries give typed 1,
    // detected 2, config 1 and nothing 2.
    const AccountTally tally(remotes, facts, detected, {u"team"_s}, problems,
                             {AccountSource::typed, AccountSource::detected, AccountSource::detected,
                              AccountSource::config, std::nullopt, std::nullopt});
    // The outcomes add up to the six that can be asked: detected 2 (a, c), signed out 1 (b), rate
    // limited 1 (box), still checking 1 (team), no answer 1 (new). Distinct accounts is 1 because
    // only a and c count as detected and their addresses differ in case alone.
    EXPECT_EQ(tally.line(),
              u"accounts: 6 of 9 remotes can be asked; detected 2 (distinct accounts 1); stale token 0; "
              u"signed out 1; unsupported 3; offline 0; other problems rate limited=1; still checking 1; "
              u"no answer 1; shown from typed=1 detected=2 config=1 nothing=2"_s);
    EXPECT_EQ(tally.kindsLine(),
              u"accounts by kind: drive personal 3 (detected 2, signed out 1); drive shared 1 "
              u"(still checking 1); dropbox 2 (no answer 1, rate limited 1)"_s);
    // These are "b" and "box"; the unsupported remotes and the one still being checked do not
    // count as failures.
    EXPECT_EQ(tally.failures(), 2);
}

TEST(AccountTally, NothingAtAllReadsAsZeros)
{
    const AccountTally tally({}, {}, {}, {}, {}, {});
    // A tally of empty inputs must equal a default one, so a caller can compare against the
    // default to see whether there is anything to report.
    EXPECT_EQ(tally, AccountTally());
    EXPECT_EQ(tally.kindsLine(), u"accounts by kind: none"_s);
    EXPECT_EQ(tally.line(),
              u"accounts: 0 of 0 remotes can be asked; detected 0 (distinct accounts 0); stale token 0; "
              u"signed out 0; unsupported 0; offline 0; other problems none; still checking 0; "
              u"no answer 0; shown from typed=0 detected=0 config=0 nothing=0"_s);
    // Clients are counted by value, not by remote name, and kinds that do not occur are still
    // printed with 0.
    EXPECT_EQ(
        AccountTally::driveClientsLine(
            {{u"a"_s, DriveClient::shared}, {u"b"_s, DriveClient::shared}, {u"c"_s, DriveClient::noSignIn}}),
        u"drive clients: shared 2; yours 0; another 0; no sign-in 1"_s);
}

TEST(AccountTrace, CountsTheDetectorsLinesByTheirBeginnings)
{
    AccountTrace trace;
    EXPECT_EQ(trace.line(),
              u"accounts calls: rclone asked to refresh a token 0; fresh tokens the service refused 0; "
              u"service answers by status none; second way of asking used 0"_s);
    // Fed from several threads at once, as detections may be.
    std::vector<std::thread> threads;
    // Each of the four threads records the same ten lines, so every total below is four times the
    // count for one thread.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&trace] {
            // Two lines begin with the refresh request, giving 2 × 4 = 8, whatever follows the
            // beginning. Only statuses 200, 503 and 400 are counted: 20 is too short, 2000 too
            // long and 099 below the valid range. "way 2 of 2" counts as the second way, while
            // "way 1 of 2" does not.
            for (const QString& line :
                 {u"asked rclone to refresh the token"_s, u"asked rclone to refresh, and more"_s,
                  u"the service refused the token, refreshing once"_s,
                  u"the service answered with status 200, way 1 of 1"_s,
                  u"the service answered with status 503, way 2 of 2"_s,
                  u"the service answered with status 400, way 1 of 2"_s,
                  u"the service answered with status 20"_s,
                  u"the service answered with status 2000, way 1 of 1"_s,
                  u"the service answered with status 099"_s, u"read a service account key"_s})
                trace.record(line);
        });
    // All threads must be joined before the line is read, or the totals could still be rising; the
    // threads also hold a reference to trace.
    for (std::thread& thread : threads)
        thread.join();
    // The statuses come out in ascending order, although 503 was recorded before 400.
    EXPECT_EQ(trace.line(),
              u"accounts calls: rclone asked to refresh a token 8; fresh tokens the service refused 4; "
              u"service answers by status 200=4 400=4 503=4; second way of asking used 4"_s);
}
