/*
 * Checks the path from a remote's type to its account: fromRemoteType picks a provider, requests
 * lists the ways to ask in the order they are tried, ask sends them, interpret turns an answer
 * into an account or a failure, and withoutToken replaces a result that contains the access token.
 * Interpreting is tested alone on literal responses. Asking runs against ScriptedHTTP, which plays
 * one scripted step per request and keeps what was sent.
 */
#include "RcloneKit/Accounts/AccountLookup.h"
#include "RcloneKit/Net/LockedHttp.h"
#include "support/RunTask.h"

#include <QDebug>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Case = AccountFailure::Case;

namespace {

const AccountProvider google(AccountProvider::Case::google);
const AccountProvider dropbox(AccountProvider::Case::dropbox);
// Tests search dumps, results and log lines for this exact text, so it must not turn up in a
// fixture for another reason.
const QString kToken = u"ya29.SECRET-token"_s;

// The type stays drive even where the token is handed to dropbox; the requests checked below
// differ by provider, not by this type.
RemoteToken token(const QString& access = kToken)
{
    return RemoteToken(u"drive"_s, access, std::nullopt);
}

// Wraps a bare case as an AccountResult, so that failures and AccountAnswer values can share the
// expected column of a table.
AccountResult failure(Case c)
{
    return AccountFailure(c);
}

} // namespace

// The match is on the exact text, case included: "drive" gives google, while "Drive" and the empty
// string give nullopt.
TEST(AccountProvider, ComesOnlyFromTheTwoExactTypes)
{
    EXPECT_EQ(AccountProvider::fromRemoteType(u"drive"_s), google);
    EXPECT_EQ(AccountProvider::fromRemoteType(u"dropbox"_s), dropbox);
    for (const QString& type : {u"Drive"_s, u"onedrive"_s, u"DROPBOX"_s, u""_s})
        EXPECT_EQ(AccountProvider::fromRemoteType(type), std::nullopt) << type.toStdString();
}

TEST(AccountProvider, RequestsGoToTheApiHostsWithTheTokenAsBearerOnly)
{
    const std::vector<AccountRequest> g = google.requests(token());
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].method(), u"GET"_s);
    EXPECT_EQ(g[0].url().scheme(), u"https"_s);
    EXPECT_EQ(g[0].url().host(), u"www.googleapis.com"_s);
    EXPECT_EQ(g[0].url().path(), u"/drive/v3/about"_s);
    // The encoded form is compared because it is what goes out: the parentheses and commas of the
    // field list must stay unescaped.
    EXPECT_EQ(g[0].url().query(QUrl::FullyEncoded), u"fields=user(emailAddress,displayName,photoLink)"_s);
    EXPECT_EQ(g[0].contentType(), std::nullopt);
    EXPECT_EQ(g[0].body(), std::nullopt);
    EXPECT_EQ(g[0].bearer(), kToken);

    const std::vector<AccountRequest> d = dropbox.requests(token());
    // Dropbox has two ways to ask the same address. The second is a fallback that ask sends only
    // when the first answer is malformed, so their order matters.
    ASSERT_EQ(d.size(), 2u);
    for (const AccountRequest& r : d) {
        EXPECT_EQ(r.method(), u"POST"_s);
        EXPECT_EQ(r.url().toString(), u"https://api.dropboxapi.com/2/users/get_current_account"_s);
        EXPECT_EQ(r.bearer(), kToken);
    }
    // The first way sends the JSON text null, four bytes, which is a body and not the absence of
    // one. The second way has neither body nor content type.
    EXPECT_EQ(d[0].contentType(), u"application/json"_s);
    EXPECT_EQ(d[0].body(), QByteArray("null"));
    EXPECT_EQ(d[1].contentType(), std::nullopt);
    EXPECT_EQ(d[1].body(), std::nullopt);
}

TEST(AccountRequest, TextFormsShowNeitherQueryNorBodyNorToken)
{
    const AccountRequest g = google.requests(token())[0];
    EXPECT_EQ(g.description(), u"GET www.googleapis.com/drive/v3/about"_s);
    const AccountRequest d = dropbox.requests(token())[0];
    EXPECT_EQ(d.description(), u"POST api.dropboxapi.com/2/users/get_current_account"_s);
    // A URL without a host still gets a readable description, with a question mark where the host
    // would stand.
    const AccountRequest hostless(QUrl(u"/path"_s), u"GET"_s, std::nullopt, std::nullopt, kToken);
    EXPECT_EQ(hostless.description(), u"GET ?/path"_s);

    for (const AccountRequest& r : {g, d}) {
        QString dumped;
        QDebug(&dumped) << r;
        EXPECT_FALSE(dumped.contains(kToken)) << dumped.toStdString();
        // "fields" occurs in google's query and "null" in dropbox's body, so between them the two
        // requests cover both leaks.
        EXPECT_FALSE(dumped.contains(u"fields"_s)) << dumped.toStdString();
        EXPECT_FALSE(dumped.contains(u"null"_s)) << dumped.toStdString();
        // The path must appear, otherwise an empty dump would pass the three checks above.
        EXPECT_TRUE(dumped.contains(r.url().path())) << dumped.toStdString();
    }
}

// Malformed needs three things at once: the dropbox provider, status 400 and the phrase in its
// exact case near the start of the body. It is what makes ask go on to the second way.
TEST(AccountProvider, OnlyDropboxsUndecodableBodyAnswerIsMalformed)
{
    const QByteArray text =
        "Error in call to API function \"users/get_current_account\": could not decode input as JSON";
    EXPECT_TRUE(dropbox.isMalformed({400, text}));
    // The phrase begins at offset 396 + 2 + 1 = 399 and ends at 421, which is too far into the
    // body to be found.
    EXPECT_TRUE(dropbox.isMalformed({400, QByteArray(396, 'x') + "\xff\xfe could not decode input"}) ==
                false);
    // Bytes that are not valid UTF-8 before the phrase don't hide it. It is 22 characters long and
    // ends at offset 300 + 22 = 322, still near enough to the start.
    EXPECT_TRUE(dropbox.isMalformed({400, QByteArray(300, '\xff') + "could not decode input"}));
    EXPECT_FALSE(dropbox.isMalformed({400, QByteArray(400, ' ') + "could not decode input"}));
    EXPECT_FALSE(dropbox.isMalformed({400, "Could Not Decode Input"}));
    EXPECT_FALSE(dropbox.isMalformed({500, text}));
    EXPECT_FALSE(google.isMalformed({400, text}));
}

TEST(AccountProvider, InterpretsEveryAnswer)
{
    const QString photo = u"https://lh3.googleusercontent.com/a/photo"_s;
    // Longer than the 100 characters kept of a display name, so the row that uses it expects
    // exactly 100 and not a failure.
    const QString longName(150, u'n');
    // The provider is held by reference, which works because google and dropbox are file-level
    // constants that outlive the table.
    struct Row {
        const char* name;
        const AccountProvider& provider;
        AccountResponse response;
        AccountResult expected;
    };
    // A 200 is a failure only when its body is no JSON object (unreadable) or lacks an address
    // with exactly one @ (noEmail); a bad name or picture is just dropped. A 403 is sorted by its
    // reason. A reason in the errors list wins over the status, and a rate or daily limit becomes
    // rateLimited. From a dropbox summary the first non-empty part between slashes counts, so
    // "/invalid_account_type/.." gives invalid_account_type. A reason of 41 characters, or with a
    // blank or a non-ASCII letter, is replaced by "other".
    const Row rows[] = {
        {"google answer",
         google,
         {200,
          R"({"user":{"emailAddress":" ada@example.com ","displayName":"Ada","photoLink":"https://lh3.googleusercontent.com/a/photo"}})"},
         AccountAnswer{u"ada@example.com"_s, u"Ada"_s, photo}},
        {"dropbox answer",
         dropbox,
         {200,
          R"({"email":"Bob@Example.com","name":{"display_name":"Bob B"},"profile_photo_url":"https://dl.dropboxusercontent.com/p.jpg"})"},
         AccountAnswer{u"Bob@Example.com"_s, u"Bob B"_s, u"https://dl.dropboxusercontent.com/p.jpg"_s}},
        {"dropbox fields are not google's",
         dropbox,
         {200, R"({"user":{"emailAddress":"ada@example.com"}})"},
         failure(Case::noEmail)},
        {"name kept to 100",
         google,
         {200, QByteArray(R"({"user":{"emailAddress":"a@b.c","displayName":")") + longName.toUtf8() + "\"}}"},
         AccountAnswer{u"a@b.c"_s, QString(100, u'n'), std::nullopt}},
        {"blank name is none",
         google,
         {200, R"({"user":{"emailAddress":"a@b.c","displayName":" \u0001\t "}})"},
         AccountAnswer{u"a@b.c"_s, std::nullopt, std::nullopt}},
        {"foreign picture dropped",
         google,
         {200,
          R"({"user":{"emailAddress":"a@b.c","displayName":"A","photoLink":"https://example.com/p.png"}})"},
         AccountAnswer{u"a@b.c"_s, u"A"_s, std::nullopt}},
        {"wrong types count as absent",
         google,
         {200, R"({"user":{"emailAddress":"a@b.c","displayName":7,"photoLink":[]}})"},
         AccountAnswer{u"a@b.c"_s, std::nullopt, std::nullopt}},
        {"array", google, {200, "[]"}, failure(Case::unreadable)},
        {"not json", google, {200, "<html>"}, failure(Case::unreadable)},
        {"empty body", dropbox, {200, ""}, failure(Case::unreadable)},
        {"empty object", google, {200, "{}"}, failure(Case::noEmail)},
        {"user not an object", google, {200, R"({"user":"ada@example.com"})"}, failure(Case::noEmail)},
        {"no at", google, {200, R"({"user":{"emailAddress":"ada.example.com"}})"}, failure(Case::noEmail)},
        {"two ats", dropbox, {200, R"({"email":"a@b@c"})"}, failure(Case::noEmail)},
        {"401", google, {401, R"({"user":{"emailAddress":"ada@example.com"}})"}, failure(Case::signedOut)},
        {"429", dropbox, {429, "anything"}, failure(Case::rateLimited)},
        {"403 rate reason",
         google,
         {403, R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})"},
         failure(Case::rateLimited)},
        {"403 daily limit in details",
         google,
         {403, R"({"error":{"details":[{"x":1},{"reason":"dailyLimitExceeded"}]}})"},
         failure(Case::rateLimited)},
        {"403 status",
         google,
         {403, R"({"error":{"status":"PERMISSION_DENIED"}})"},
         AccountFailure::denied(u"PERMISSION_DENIED"_s)},
        {"403 errors before status",
         google,
         {403, R"({"error":{"errors":[{"reason":"insufficientPermissions"}],"status":"PERMISSION_DENIED"}})"},
         AccountFailure::denied(u"insufficientPermissions"_s)},
        {"403 dropbox summary",
         dropbox,
         {403, R"({"error_summary":"too_many_requests/..."})"},
         failure(Case::rateLimited)},
        {"403 dropbox other summary",
         dropbox,
         {403, R"({"error_summary":"/invalid_account_type/.."})"},
         AccountFailure::denied(u"invalid_account_type"_s)},
        {"403 empty", google, {403, ""}, AccountFailure::denied(u"other"_s)},
        {"403 long reason",
         google,
         {403, QByteArray(R"({"error":{"status":")") + QByteArray(41, 'A') + "\"}}"},
         AccountFailure::denied(u"other"_s)},
        {"403 blank in reason",
         google,
         {403, R"({"error":{"status":"NOT ALLOWED"}})"},
         AccountFailure::denied(u"other"_s)},
        {"403 non-ascii reason",
         google,
         {403, R"({"error":{"status":"refusé"}})"},
         AccountFailure::denied(u"other"_s)},
        {"500", google, {500, "oops"}, AccountFailure::serviceError(500)},
        {"204", google, {204, ""}, AccountFailure::serviceError(204)},
        {"302", dropbox, {302, ""}, AccountFailure::serviceError(302)},
        {"400 malformed is a service error when interpreted",
         dropbox,
         {400, "could not decode input"},
         AccountFailure::serviceError(400)},
    };
    // Interpreting looks at one response alone. A malformed 400 is therefore an ordinary service
    // error here; trying the next way is left to ask.
    for (const Row& row : rows)
        EXPECT_EQ(row.provider.interpret(row.response), row.expected) << row.name;
}

// A service could repeat the token in its answer, and results are shown and saved. An account
// holding it in its address, name or picture is thrown away whole as unreadable, while a denial
// keeps its kind and loses only the reason.
TEST(AccountLookup, AnEchoedTokenNeverLeavesTheLookup)
{
    const auto answer = [](QString email, std::optional<QString> name, std::optional<QString> picture) {
        return AccountResult(AccountAnswer{std::move(email), std::move(name), std::move(picture)});
    };
    const AccountResult clean = answer(u"ada@example.com"_s, u"Ada"_s, std::nullopt);
    // An answer without the token must come back unchanged, absent picture included.
    EXPECT_EQ(AccountLookup::withoutToken(clean, kToken), clean);
    EXPECT_EQ(
        AccountLookup::withoutToken(answer(kToken + u"@example.com"_s, std::nullopt, std::nullopt), kToken),
        failure(Case::unreadable));
    EXPECT_EQ(AccountLookup::withoutToken(answer(u"a@b.c"_s, u"x"_s + kToken, std::nullopt), kToken),
              failure(Case::unreadable));
    EXPECT_EQ(AccountLookup::withoutToken(
                  answer(u"a@b.c"_s, std::nullopt, u"https://lh3.googleusercontent.com/"_s + kToken), kToken),
              failure(Case::unreadable));
    EXPECT_EQ(AccountLookup::withoutToken(AccountFailure::denied(u"pre_"_s + kToken), kToken),
              AccountResult(AccountFailure::denied(u"other"_s)));
    EXPECT_EQ(AccountLookup::withoutToken(AccountFailure::denied(u"PERMISSION_DENIED"_s), kToken),
              AccountResult(AccountFailure::denied(u"PERMISSION_DENIED"_s)));
    // A denial's reason passes the code rule, so a token with a dot never reaches one; a plain token can.
    const QString plain = u"abcdef"_s;
    EXPECT_EQ(google.interpret({403, R"({"error":{"status":"abcdef"}})"}),
              AccountResult(AccountFailure::denied(plain)));
    EXPECT_EQ(AccountLookup::withoutToken(google.interpret({403, R"({"error":{"status":"abcdef"}})"}), plain),
              AccountResult(AccountFailure::denied(u"other"_s)));
}

namespace {

// Stands in for the network: answers from a script, or throws what the script says.
class ScriptedHTTP final : public AccountHTTP {
public:
    // The steps are functions and not ready responses, so that a step can throw the way a
    // transport does.
    std::vector<std::function<AccountResponse()>> script;
    std::vector<AccountRequest> sent;

    // The request is taken by value because a coroutine may run on after the caller's own object
    // is gone.
    QCoro::Task<AccountResponse> send(AccountRequest request, CancelToken) override
    {
        // Recording comes first: the new size minus one is the index of this request's step, and a
        // request whose step throws still counts as sent.
        sent.push_back(request);
        // With at(), a lookup that sends more requests than the script has steps ends in
        // std::out_of_range instead of reading past the end.
        co_return script.at(sent.size() - 1)();
    }
};

} // namespace

TEST(AccountLookup, AsksInOrderAndInterpretsTheLastAnswer)
{
    const QByteArray bob = R"({"email":"bob@example.com"})";
    const QByteArray malformed = "could not decode input";
    // The provider is a copy here. The sent count and the log lines are checked beside the result,
    // since a right result could still come from one request too many.
    struct Row {
        const char* name;
        AccountProvider provider;
        std::vector<std::function<AccountResponse()>> script;
        std::size_t sent;
        AccountResult expected;
        QStringList lines;
    };
    // The steps capture bob and malformed by reference, so both are declared before the table and
    // live as long as it does.
    const std::vector<Row> rows{
        {"dropbox first answer",
         dropbox,
         {[&] {
             return AccountResponse{200, bob};
         }},
         1,
         AccountAnswer{u"bob@example.com"_s, std::nullopt, std::nullopt},
         {u"the service answered with status 200, way 1 of 2"_s}},
        {"dropbox malformed then body-less",
         dropbox,
         {[&] {
              return AccountResponse{400, malformed};
          },
          [&] {
              return AccountResponse{200, bob};
          }},
         2,
         AccountAnswer{u"bob@example.com"_s, std::nullopt, std::nullopt},
         {u"the service answered with status 400, way 1 of 2"_s,
          u"the service answered with status 200, way 2 of 2"_s}},
        {"dropbox malformed twice",
         dropbox,
         {[&] {
              // Both ways are used up after a second malformed answer, so that last answer is
              // interpreted and gives service error 400.
              return AccountResponse{400, malformed};
          },
          [&] {
              return AccountResponse{400, malformed};
          }},
         2,
         AccountFailure::serviceError(400),
         {u"the service answered with status 400, way 1 of 2"_s,
          u"the service answered with status 400, way 2 of 2"_s}},
        {"dropbox plain 400 ends",
         dropbox,
         {[&] {
             // A 400 without the phrase isn't malformed: the second way is not tried, although
             // dropbox has one.
             return AccountResponse{400, "bad"};
         }},
         1,
         AccountFailure::serviceError(400),
         {u"the service answered with status 400, way 1 of 2"_s}},
        {"echoed token",
         google,
         {[&] {
             // The name is valid JSON and would be accepted, so only the token check in ask can
             // turn this answer into unreadable. The log line still reports status 200.
             return AccountResponse{200, QByteArray(R"({"user":{"emailAddress":"a@b.c","displayName":")") +
                                             kToken.toUtf8() + "\"}}"};
         }},
         1,
         failure(Case::unreadable),
         {u"the service answered with status 200, way 1 of 1"_s}},
        {"transport failure is offline",
         google,
         {[]() -> AccountResponse { throw LockedHttpError(LockedHttpError::Kind::timedOut); }},
         1,
         failure(Case::offline),
         {}},
        {"refused address is offline",
         dropbox,
         {[]() -> AccountResponse { throw LockedHttpError(LockedHttpError::Kind::refusedAddress); }},
         1,
         failure(Case::offline),
         {}},
        {"cancelled",
         google,
         {[]() -> AccountResponse { throw CancellationError(); }},
         1,
         failure(Case::cancelled),
         {}},
    };
    // Each row gets a new ScriptedHTTP, because the length of sent picks the step and must start
    // at zero.
    for (const Row& row : rows) {
        ScriptedHTTP http;
        http.script = row.script;
        QStringList lines;
        const AccountResult result =
            runTask(AccountLookup::ask(http, row.provider, token(), AccountEndpoints::production(),
                                       [&lines](const QString& line) { lines.append(line); }));
        EXPECT_EQ(result, row.expected) << row.name;
        EXPECT_EQ(http.sent.size(), row.sent) << row.name;
        // A line is logged per answer received, not per request sent: the rows whose step throws
        // expect one request and no line.
        EXPECT_EQ(lines, row.lines) << row.name;
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(kToken));
    }
}

// Only transport errors and cancellation become failures. Another exception leaves ask as it is,
// so a fault in the program is not reported as being offline.
TEST(AccountLookup, OtherErrorsPassOn)
{
    ScriptedHTTP http;
    http.script = {[]() -> AccountResponse { throw std::runtime_error("disk on fire"); }};
    EXPECT_THROW(runTask(AccountLookup::ask(http, google, token())), std::runtime_error);
}
