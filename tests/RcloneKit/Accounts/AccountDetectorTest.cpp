// The account detector over a stand-in for its two rclone calls and the service: which calls it makes
// in which order, what it reports, and how every way of ending becomes an account or a failure.
#include "RcloneKit/Accounts/AccountDetector.h"
#include "RcloneKit/Core/RcloneError.h"

#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <deque>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Case = AccountFailure::Case;

namespace {

// The detector reads this as its clock and the dumps count their expiry from it, so a token's time
// left is exact to the second and checkedAt can be compared for equality.
const QDateTime kNow(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc());

// The dump of one remote "gd" whose access token expires `left` seconds from kNow (none: no expiry).
QByteArray dumpWith(const QString& type, const QString& access, std::optional<int> left)
{
    QJsonObject token{{u"access_token"_s, access}, {u"token_type"_s, u"Bearer"_s}};
    // Without a value the expiry key is left out altogether rather than written empty. With 301
    // the token says 2026-05-01T12:05:01Z.
    if (left)
        token.insert(u"expiry"_s, kNow.addSecs(*left).toString(Qt::ISODate));
    // The token goes in as a string that itself holds JSON, not as a nested object, so a reader
    // has to parse twice to reach the access token.
    const QJsonObject section{
        {u"type"_s, type},
        {u"token"_s, QString::fromUtf8(QJsonDocument(token).toJson(QJsonDocument::Compact))}};
    return QJsonDocument(QJsonObject{{u"gd"_s, section}}).toJson(QJsonDocument::Compact);
}

// Gives the dumps in turn (the last one again when they run out) and answers each renewal as told.
class StandInRclone final : public AccountRclone {
public:
    // Needs at least one entry whenever a dump can succeed, because configDump takes the front
    // without looking. A single entry answers every call.
    std::deque<QByteArray> dumps;
    // One entry per renewal call: a null pointer lets the call return normally, and so does an
    // empty queue.
    std::deque<std::exception_ptr> renewals;
    // Filled in order: "dump", "about" or "lsjson".
    QStringList calls;
    // Once set it stays set, so every dump fails with it and the queue above is not touched.
    std::exception_ptr dumpError;

    QCoro::Task<QByteArray> configDump(CancelToken cancel) override
    {
        // Noted before the cancel check and the error, so a call that throws still shows up in the
        // order the tests compare.
        calls.append(u"dump"_s);
        if (cancel.isCancelled())
            throw RcloneError::cancelled();
        if (dumpError)
            std::rethrow_exception(dumpError);
        // Copied before the pop, which destroys the front entry.
        QByteArray out = dumps.front();
        if (dumps.size() > 1)
            dumps.pop_front();
        co_return out;
    }
    QCoro::Task<void> refreshToken(Remote, bool shared, bool alternate, CancelToken) override
    {
        // The two flags cancel each other out: a plain drive starts with "about" and a shared one
        // with "lsjson", while the alternate try swaps them, so (false, true) gives "lsjson" and
        // (true, true) gives "about".
        calls.append(shared != alternate ? u"lsjson"_s : u"about"_s);
        if (!renewals.empty()) {
            const std::exception_ptr next = renewals.front();
            // Popped before the throw, so that the next renewal meets its own entry and not this
            // one again.
            renewals.pop_front();
            if (next)
                std::rethrow_exception(next);
        }
        // This makes the body a coroutine, so an exception above is kept in the task and reaches
        // whoever awaits it instead of leaving the call directly.
        co_return;
    }
};

// Plays the service: hands out its answers in turn and repeats the last one, so a lone 401 refuses
// every request. The count and the bearers include requests that end in the error.
class StandInService final : public AccountHTTP {
public:
    std::deque<AccountResponse> answers;
    std::exception_ptr error;
    int sent = 0;
    QStringList bearers;

    QCoro::Task<AccountResponse> send(AccountRequest request, CancelToken) override
    {
        ++sent;
        bearers.append(request.bearer());
        if (error)
            std::rethrow_exception(error);
        AccountResponse out = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        co_return out;
    }
};

// A status 200 answer in the shape the drive tests use. The values are pasted into the JSON
// unescaped, so they must not contain quotes or backslashes.
AccountResponse google(const QString& email, const QString& name = u"Ada"_s)
{
    return {200, u"{\"user\":{\"emailAddress\":\"%1\",\"displayName\":\"%2\"}}"_s.arg(email, name).toUtf8()};
}

struct Fixture {
    std::shared_ptr<StandInRclone> rclone = std::make_shared<StandInRclone>();
    std::shared_ptr<StandInService> service = std::make_shared<StandInService>();
    QStringList lines;

    AccountDetector detector()
    {
        AccountDetector d;
        d.rclone = rclone;
        d.http = service;
        d.now = [] { return kNow; };
        // Captures the fixture itself, so a detector must not outlive the fixture it came from.
        d.diagnostics = [this](const QString& line) { lines.append(line); };
        return d;
    }
    Detection detect(const QString& type, std::optional<RemoteFacts> facts = std::nullopt)
    {
        // The detector is a temporary that lives until the end of this full expression, which
        // covers the whole run of its task.
        return runTask(detector().detect(Remote{u"gd"_s, type, {}}, std::move(facts)));
    }
};

AccountFailure failureOf(const Detection& result)
{
    if (const auto* failure = std::get_if<AccountFailure>(&result))
        return *failure;
    ADD_FAILURE() << "an account where a failure was expected";
    // ADD_FAILURE does not stop the test, so something has to be returned. None of the tests here
    // expects this case, so it cannot pass for the wanted result.
    return AccountFailure(Case::turnedOff);
}

} // namespace

TEST(AccountDetector, RemotesThatCannotBeAskedRunNothing)
{
    // The service account alone would be answered from its key, as the next test shows; it is the
    // impersonation that makes this drive remote unsupported.
    RemoteFacts impersonating;
    impersonating.type = u"drive"_s;
    impersonating.serviceAccount = true;
    impersonating.impersonate = u"someone@example.com"_s;
    for (const auto& [type, facts] : std::vector<std::pair<QString, std::optional<RemoteFacts>>>{
             {u"sftp"_s, std::nullopt}, {u"s3"_s, std::nullopt}, {u"drive"_s, impersonating}}) {
        Fixture f;
        EXPECT_EQ(failureOf(f.detect(type, facts)), AccountFailure(Case::notSupported)) << type.toStdString();
        EXPECT_TRUE(f.rclone->calls.isEmpty());
        EXPECT_EQ(f.service->sent, 0);
    }
}

TEST(AccountDetector, AServiceAccountIsAnsweredFromItsKey)
{
    Fixture f;
    const QJsonObject section{
        {u"type"_s, u"drive"_s},
        {u"service_account_credentials"_s, u"{\"client_email\":\"robot@proj.iam.example\"}"_s}};
    f.rclone->dumps = {QJsonDocument(QJsonObject{{u"gd"_s, section}}).toJson()};
    RemoteFacts facts;
    facts.type = u"drive"_s;
    facts.serviceAccount = true;
    const Detection result = f.detect(u"drive"_s, facts);
    ASSERT_TRUE(std::holds_alternative<DetectedAccount>(result));
    const auto& account = std::get<DetectedAccount>(result);
    EXPECT_EQ(account.email, u"robot@proj.iam.example"_s);
    // One check for two optionals: it fails if either the name or the picture is present.
    EXPECT_FALSE(account.displayName || account.pictureURL);
    EXPECT_EQ(account.facts, facts);
    EXPECT_EQ(f.rclone->calls, QStringList{u"dump"_s});
    EXPECT_EQ(f.service->sent, 0);
    EXPECT_EQ(f.lines, QStringList{u"read a service account key"_s});
}

// Which calls a token's time left leads to, with the margin of 300 seconds.
TEST(AccountDetector, OnlyATokenAboutToExpireIsRenewedFirst)
{
    struct Row {
        std::optional<int> left;
        bool shared;
        QStringList calls;
    };
    // The margin is inclusive: 301 seconds left is used as it is, 300 is renewed first. A token
    // without an expiry counts as lasting, and a shared drive is renewed with the other command.
    for (const Row& row : {Row{std::nullopt, false, {u"dump"_s}}, Row{301, false, {u"dump"_s}},
                           Row{300, false, {u"dump"_s, u"about"_s, u"dump"_s}},
                           Row{-5, false, {u"dump"_s, u"about"_s, u"dump"_s}},
                           Row{-5, true, {u"dump"_s, u"lsjson"_s, u"dump"_s}}}) {
        Fixture f;
        // The second dump has 3600 seconds left, well past the margin, so one renewal is enough.
        // Rows that do not renew never reach it.
        f.rclone->dumps = {dumpWith(u"drive"_s, u"old"_s, row.left), dumpWith(u"drive"_s, u"new"_s, 3600)};
        f.service->answers = {google(u"ada@example.com"_s)};
        RemoteFacts facts;
        facts.type = u"drive"_s;
        facts.sharedDrive = row.shared;
        const Detection result = f.detect(u"drive"_s, facts);
        ASSERT_TRUE(std::holds_alternative<DetectedAccount>(result)) << row.left.value_or(0);
        const auto& account = std::get<DetectedAccount>(result);
        EXPECT_EQ(account.email, u"ada@example.com"_s);
        EXPECT_EQ(account.displayName, u"Ada"_s);
        EXPECT_EQ(account.checkedAt, kNow);
        EXPECT_EQ(f.rclone->calls, row.calls) << row.left.value_or(0);
        // More than one call means a renewal took place, and then the single request must carry
        // the token from the second dump.
        EXPECT_EQ(f.service->bearers, QStringList{row.calls.size() > 1 ? u"new"_s : u"old"_s});
    }
}

// A renewal's two calls and what each outcome makes of the next look at the configuration.
TEST(AccountDetector, ARenewalTriesTheOtherCommandOnlyWhileTheTokenStaysStale)
{
    // Thrown by a renewal, this does not decide the outcome by itself: the configuration is read
    // again first, and a fresh token there still leads to an account.
    const auto expired = std::make_exception_ptr(AccountFailure(Case::signedOut));
    struct Row {
        const char* what;
        // Runs in step with freshAfter, one entry per renewal call in both; the stale dump that
        // comes before them is added in the loop.
        std::vector<std::exception_ptr> renewals;
        // The token the dumps after each call show: fresh or not.
        std::vector<bool> freshAfter;
        QStringList calls;
        std::optional<Case> failure;
        // One line is expected for each renewal call, including one that throws, so only the row
        // that tries both commands has 2.
        int refreshLines;
    };
    const std::vector<Row> rows{
        {"the call returned (a plain failure does), then a fresh token",
         {nullptr},
         {true},
         {u"dump"_s, u"about"_s, u"dump"_s},
         {},
         1},
        {"an expired sign-in, still stale",
         {expired},
         {false},
         {u"dump"_s, u"about"_s, u"dump"_s},
         Case::signedOut,
         1},
        {"an expired sign-in, yet fresh", {expired}, {true}, {u"dump"_s, u"about"_s, u"dump"_s}, {}, 1},
        {"both worked, still stale",
         {nullptr, nullptr},
         {false, false},
         {u"dump"_s, u"about"_s, u"dump"_s, u"lsjson"_s, u"dump"_s},
         Case::staleToken,
         2},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.rclone->dumps = {dumpWith(u"drive"_s, u"old"_s, -10)};
        // In the last row this makes three stale dumps in all: the first look and one after each
        // command. That gives the five calls listed there.
        for (const bool fresh : row.freshAfter)
            f.rclone->dumps.push_back(dumpWith(u"drive"_s, fresh ? u"new"_s : u"old"_s, fresh ? 3600 : -10));
        f.rclone->renewals.assign(row.renewals.begin(), row.renewals.end());
        f.service->answers = {google(u"ada@example.com"_s)};
        const Detection result = f.detect(u"drive"_s);
        EXPECT_EQ(f.rclone->calls, row.calls) << row.what;
        if (row.failure)
            EXPECT_EQ(failureOf(result), AccountFailure(*row.failure)) << row.what;
        else
            EXPECT_TRUE(std::holds_alternative<DetectedAccount>(result)) << row.what;
        EXPECT_EQ(f.lines.count(u"asked rclone to refresh the token"_s), row.refreshLines) << row.what;
    }
}

TEST(AccountDetector, AFreshTokenRefusedOnceIsRenewedAndAskedAgain)
{
    {
        // By the clock this token has an hour left, so only the service's 401 can set off the
        // renewal, and the second request goes out with the new token.
        Fixture f;
        f.rclone->dumps = {dumpWith(u"drive"_s, u"old"_s, 3600), dumpWith(u"drive"_s, u"new"_s, 7200)};
        f.service->answers = {{401, "{}"}, google(u"ada@example.com"_s)};
        const Detection result = f.detect(u"drive"_s);
        ASSERT_TRUE(std::holds_alternative<DetectedAccount>(result));
        EXPECT_EQ(f.service->bearers, (QStringList{u"old"_s, u"new"_s}));
        EXPECT_EQ(f.lines, (QStringList{u"the service answered with status 401, way 1 of 1"_s,
                                        u"the service refused the token, refreshing once"_s,
                                        u"asked rclone to refresh the token"_s,
                                        u"the service answered with status 200, way 1 of 1"_s}));
    }
    {
        Fixture f;
        f.rclone->dumps = {dumpWith(u"drive"_s, u"old"_s, 3600), dumpWith(u"drive"_s, u"new"_s, 7200)};
        // The lone 401 also answers the request after the renewal, so the detector gives up after
        // two requests.
        f.service->answers = {{401, "{}"}};
        EXPECT_EQ(failureOf(f.detect(u"drive"_s)), AccountFailure(Case::signedOut));
        EXPECT_EQ(f.service->sent, 2);
    }
    {
        // Renewed before asking and still refused: no second renewal.
        Fixture f;
        // Already expired, so the one renewal is spent before the first request, and the refusal
        // ends the detection at once.
        f.rclone->dumps = {dumpWith(u"drive"_s, u"old"_s, -1), dumpWith(u"drive"_s, u"new"_s, 7200)};
        f.service->answers = {{401, "{}"}};
        EXPECT_EQ(failureOf(f.detect(u"drive"_s)), AccountFailure(Case::signedOut));
        EXPECT_EQ(f.service->sent, 1);
        EXPECT_EQ(f.rclone->calls.count(u"about"_s), 1);
    }
}

TEST(AccountDetector, EveryOtherEndingBecomesItsFailure)
{
    struct Row {
        const char* what;
        std::exception_ptr dumpError;
        std::exception_ptr sendError;
        AccountResponse answer;
        AccountFailure failure;
    };
    // An empty exception lets its stage succeed, so a row fails at the first stage it fills: the
    // dump, then the request, then the answer.
    const std::vector<Row> rows{
        {"locked without password",
         std::make_exception_ptr(RcloneError::passwordNeeded()),
         {},
         {},
         AccountFailure(Case::locked)},
        {"wrong password",
         std::make_exception_ptr(RcloneError::passwordWrong()),
         {},
         {},
         AccountFailure(Case::locked)},
        {"dump offline",
         std::make_exception_ptr(RcloneError::offline()),
         {},
         {},
         AccountFailure(Case::rcloneFailed)},
        {"dump cancelled",
         std::make_exception_ptr(RcloneError::cancelled()),
         {},
         {},
         AccountFailure(Case::cancelled)},
        {"anything else",
         std::make_exception_ptr(std::runtime_error("odd")),
         {},
         {},
         AccountFailure(Case::rcloneFailed)},
        {"request cancelled",
         {},
         std::make_exception_ptr(CancellationError()),
         {},
         AccountFailure(Case::cancelled)},
        {"an echoed token",
         {},
         {},
         google(u"ada@example.com"_s, u"tok_123"_s),
         AccountFailure(Case::unreadable)},
        {"an echoed token in a denial",
         {},
         {},
         {403, R"({"error":{"errors":[{"reason":"tok_123"}]}})"},
         AccountFailure::denied(u"other"_s)},
    };
    for (const Row& row : rows) {
        Fixture f;
        // The same text that the last two rows echo in their answers. Having no expiry, it is not
        // renewed, so each row meets a single dump.
        f.rclone->dumps = {dumpWith(u"drive"_s, u"tok_123"_s, std::nullopt)};
        f.rclone->dumpError = row.dumpError;
        f.service->error = row.sendError;
        f.service->answers = {row.answer};
        EXPECT_EQ(failureOf(f.detect(u"drive"_s)), row.failure) << row.what;
        // Whatever the ending, the token must not turn up in the diagnostic lines.
        for (const QString& line : f.lines)
            EXPECT_FALSE(line.contains(u"tok_123"_s)) << row.what;
    }
}

TEST(AccountDetector, AbsentFactsAreTheTypeAlone)
{
    Fixture f;
    f.rclone->dumps = {dumpWith(u"dropbox"_s, u"tok"_s, std::nullopt)};
    // This service has its own answer shape, with the email at the top level and the display name
    // nested under the name.
    f.service->answers = {{200, R"({"email":"bob@example.com","name":{"display_name":"Bob"}})"}};
    const Detection result = f.detect(u"dropbox"_s);
    ASSERT_TRUE(std::holds_alternative<DetectedAccount>(result));
    EXPECT_EQ(std::get<DetectedAccount>(result).facts, AccountDetector::typeOnly(u"dropbox"_s));
    EXPECT_EQ(std::get<DetectedAccount>(result).email, u"bob@example.com"_s);
}
