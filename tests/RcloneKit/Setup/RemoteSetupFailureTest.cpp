/*
 * Checks how errors of any type are turned into a RemoteSetupFailure, and what that failure then
 * says. The conversion takes a std::exception_ptr, so the cases need no rclone and nothing is
 * thrown by the tests themselves. A failure has a sentence from words() and a short word from
 * word(); cases with a payload, such as a name problem, are built through their own factories.
 */
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneError.h"

#include "support/QStringPrinter.h"

#include <QSet>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using F = RemoteSetupFailure;
using C = RemoteSetupFailure::Case;

TEST(RemoteSetupFailure, EveryErrorBecomesOneSetupFailure)
{
    // The rate limit and "directory not found" carry the same status, 1, so the message text alone
    // separates rateLimited from failed. The last two rows cover exceptions from outside
    // RcloneKit, down to a thrown int. Keep the payload failure first, since the check after the
    // loop uses rows[0].
    const struct {
        const char* why;
        std::exception_ptr error;
        F expected;
    } rows[] = {
        {"a setup failure", std::make_exception_ptr(F::ofName(RemoteNameRules::Problem::taken)),
         F::ofName(RemoteNameRules::Problem::taken)},
        {"a cancellation", std::make_exception_ptr(CancellationError()), F(C::cancelled)},
        {"a rate limit",
         std::make_exception_ptr(RcloneError::failed(
             1, u"googleapi: Error 403: User Rate Limit Exceeded, userRateLimitExceeded"_s)),
         F(C::rateLimited)},
        {"another failure", std::make_exception_ptr(RcloneError::failed(1, u"directory not found"_s)),
         F(C::failed)},
        {"could not start", std::make_exception_ptr(RcloneError::couldNotStart(u"no such file"_s)),
         F(C::couldNotStart)},
        {"not installed", std::make_exception_ptr(RcloneError::notInstalled()), F(C::couldNotStart)},
        {"signed out", std::make_exception_ptr(RcloneError::signInExpired(u"gd"_s)), F(C::signedOut)},
        {"client refused", std::make_exception_ptr(RcloneError::clientRefused()), F(C::clientRefused)},
        {"password needed", std::make_exception_ptr(RcloneError::passwordNeeded()), F(C::configLocked)},
        {"password wrong", std::make_exception_ptr(RcloneError::passwordWrong()), F(C::configLocked)},
        {"offline", std::make_exception_ptr(RcloneError::offline()), F(C::offline)},
        {"rclone cancelled", std::make_exception_ptr(RcloneError::cancelled()), F(C::cancelled)},
        {"unreadable", std::make_exception_ptr(RcloneError::unreadable(u"x"_s)), F(C::failed)},
        {"config missing", std::make_exception_ptr(RcloneError::configMissing(u"/x"_s)), F(C::failed)},
        {"another type", std::make_exception_ptr(std::runtime_error("x")), F(C::failed)},
        {"not an exception", std::make_exception_ptr(42), F(C::failed)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(F::of(row.error).word(), row.expected.word()) << row.why;
    // word() leaves out the payload: taken and empty both give "name_problem". Comparing the whole
    // failure shows that the conversion kept which name problem it was.
    EXPECT_EQ(F::of(rows[0].error), rows[0].expected);
}

TEST(RemoteSetupFailure, RateLimitWords)
{
    // Letter case is ignored, and the phrase matches with blanks, with underscores or run
    // together.
    for (const QString& yes : {u"HTTP error 429"_s, u"Quota Exceeded"_s, u"TOO MANY REQUESTS"_s,
                               u"dailyLimitExceeded"_s, u"too_many_requests"_s})
        EXPECT_TRUE(F::isRateLimit(yes)) << yes.toStdString();
    // Near misses: "error 42" is one digit short of 429, and "rate limited" alone is not enough.
    for (const QString& no : {u"rate limited"_s, u""_s, u"error 42"_s})
        EXPECT_FALSE(F::isRateLimit(no)) << no.toStdString();
}

TEST(RemoteSetupFailure, SentencesAndJournalWords)
{
    EXPECT_EQ(F::ofName(RemoteNameRules::Problem::reserved).words(),
              u"Names starting with ferrow-switch- are kept for Ferrow."_s);
    EXPECT_EQ(F::ofServer(ServerRemote::Problem::badPort).words(), u"A port is a number from 1 to 65535."_s);
    // Equality looks at the payload, although both failures share one word.
    EXPECT_NE(F::ofName(RemoteNameRules::Problem::empty), F::ofName(RemoteNameRules::Problem::taken));
    EXPECT_EQ(F::ofName(RemoteNameRules::Problem::empty).word(), u"name_problem"_s);
    EXPECT_EQ(F::ofName(RemoteNameRules::Problem::taken).word(), u"name_problem"_s);
    EXPECT_EQ(F::ofServer(ServerRemote::Problem::noHost).word(), u"server_problem"_s);
    EXPECT_EQ(F(C::signInTookTooLong).word(), u"sign_in_took_too_long"_s);
    EXPECT_EQ(F(C::driveAPIOff).word(), u"drive_api_off"_s);
    EXPECT_EQ(F(C::notThere).words(), u"That remote is no longer in the configuration."_s);
    // A payload case cannot be made without its payload.
    EXPECT_EQ(F(C::nameProblem).kind(), C::failed);
    // Every case has a sentence and a word of its own.
    QSet<QString> words;
    // The casts rely on the cases from configLocked to failed having consecutive values. A payload
    // case placed between them would turn into failed, repeat its word and break the count below;
    // a case added after failed would not be visited.
    for (int c = int(C::configLocked); c <= int(C::failed); ++c) {
        const F failure{C(c)};
        EXPECT_FALSE(failure.words().isEmpty()) << c;
        words.insert(failure.word());
    }
    // The set drops repeats, so two cases sharing a word leave it one short. The + 1 counts both
    // ends: bounds 3 and 7 would need five words.
    EXPECT_EQ(words.size(), int(C::failed) - int(C::configLocked) + 1);
}
