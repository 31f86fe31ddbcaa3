/*
 * Pins the word, the retry wait in seconds and the two flags of each listed failure kind against
 * one table, then checks how carried values behave. The table and AccountFailure::samples() are
 * walked by the same index, so a kind added to one needs its entry at the same position in the
 * other. In the table a temporary failure waits 300 to 1800 seconds and the others 21600, except a
 * cancelled one, which waits 0.
 */
#include "RcloneKit/Accounts/AccountFailure.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using Case = AccountFailure::Case;

namespace {

struct Row {
    Case c;
    const char* kind;
    double wait;
    bool temporary;
    bool dead;
};

// In the order the tallies list them, which is the order of the samples.
const Row rows[] = {
    {Case::notSupported, "unsupported", 21600, false, false},
    {Case::turnedOff, "turned off", 21600, false, false},
    {Case::locked, "locked", 21600, false, false},
    {Case::rcloneFailed, "rclone failed", 900, true, false},
    {Case::noToken, "no sign-in", 21600, false, false},
    {Case::staleToken, "stale token", 21600, false, false},
    {Case::offline, "offline", 300, true, false},
    {Case::signedOut, "signed out", 21600, false, true},
    {Case::clientRefused, "client refused", 21600, false, true},
    {Case::denied, "denied", 900, true, false},
    {Case::rateLimited, "rate limited", 1800, true, false},
    {Case::serviceError, "service error", 900, true, false},
    {Case::noEmail, "no address", 21600, false, false},
    {Case::unreadable, "unreadable", 21600, false, false},
    {Case::keyFileUnavailable, "key file", 21600, false, false},
    {Case::tookTooLong, "took too long", 900, true, false},
    {Case::cancelled, "cancelled", 0, false, false},
};

} // namespace

TEST(AccountFailure, EachSampleHasItsWordWaitAndFlags)
{
    const std::vector<AccountFailure>& samples = AccountFailure::samples();
    // The loop indexes both lists with i, so a difference in length must end the test here, before
    // rows is read past its end.
    ASSERT_EQ(samples.size(), std::size(rows));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const AccountFailure& f = samples[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(f.kind(), row.c);
        EXPECT_EQ(f.kindWord(), QString::fromUtf8(row.kind));
        EXPECT_EQ(f.waitBeforeRetry(), row.wait);
        EXPECT_EQ(f.isTemporary(), row.temporary);
        EXPECT_EQ(f.isDeadSignIn(), row.dead);
    }
    // Samples 9 and 11 are built with a value, and the kind check in the loop would pass with
    // another reason or status.
    EXPECT_EQ(samples[9], AccountFailure::denied(QStringLiteral("other")));
    EXPECT_EQ(samples[11], AccountFailure::serviceError(500));
}

TEST(AccountFailure, CarriedValuesTakePartInEqualityButNotInWaits)
{
    const AccountFailure other = AccountFailure::denied(QStringLiteral("other"));
    EXPECT_EQ(other, AccountFailure::denied(QStringLiteral("other")));
    EXPECT_NE(other, AccountFailure::denied(QStringLiteral("PERMISSION_DENIED")));
    EXPECT_NE(AccountFailure::serviceError(500), AccountFailure::serviceError(503));
    // The wait follows the kind alone: 503 gives the same 900 seconds as the table's service
    // error.
    EXPECT_EQ(AccountFailure::serviceError(503).waitBeforeRetry(), 900);
    EXPECT_EQ(AccountFailure::denied(QStringLiteral("PERMISSION_DENIED")).kindWord(),
              QStringLiteral("denied"));
}
