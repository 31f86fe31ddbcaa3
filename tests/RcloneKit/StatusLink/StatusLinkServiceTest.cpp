#include "RcloneKit/StatusLink/StatusLinkService.h"
#include "RcloneKit/StatusLink/StatusLinkID.h"
#include "RcloneKit/StatusLink/StatusLinkStore.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using Route = FakeCloud::Route;
using Kind = ShareProblem::Kind;

namespace {

// The pointer is there only so that the call runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so nothing here may delete it.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// 26 characters from the identifier alphabet, which has no i, l, o or u. The tests derive bad
// identifiers from it by cutting, replacing or upper-casing characters.
const QString kId = u"0123456789abcdefghjkmnpqrs"_s;
// Also a valid identifier. It starts with z and kId with 0, so a sorted list holds kId first.
const QString kOtherId = u"zyxwvtsrqpnmkjhgfedcba9876"_s;

FakeCloud::Options shareOptions()
{
    // The form must give 20 to 40 letters and digits, or prepare() answers misfit. With 1 in place
    // of %1 the length is 9 + 1 + 18 = 28.
    FakeCloud::Options options;
    // User ids of the real service's shape: letters and digits, 28 of them.
    options.uidForm = u"ShareUser%1abcdefghijklmnopqr"_s;
    return options;
}

// The service over a stand-in cloud whose rules let each user reach only share/<own uid>.
struct ServiceStand : CloudStand {
    ServiceStand() : CloudStand(shareOptions())
    {
        cloud.setRule(FakeCloud::ownNodesUnder({u"share"_s}));
        remakeService();
    }
    // A new service over the same kept identity, as the next launch would make.
    void remakeService()
    {
        // Cloud, wire, store and clock are the stand's own and outlive the service, so only the
        // service's memory is lost. config() is asked again here, which is why a test that changes
        // overrides has to call this afterwards.
        service = std::make_unique<StatusLinkService>(config(), wire, store, clock,
                                                      StatusLinkService::Options{countingRandom(), {}});
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
    // caller gets an empty string and carries on, so a test that depends on the id sees further
    // failures after this one.
    QString prepared()
    {
        const ShareResult<QString> uid = runTask(service->prepare());
        EXPECT_TRUE(uid.ok()) << (uid.ok() ? "" : uid.problem().code.toStdString());
        return uid.ok() ? uid.value() : QString();
    }
    // Looks straight into the cloud's data rather than through the service, so a fault in read()
    // cannot hide one in create() or update(). A deleted link shows as null.
    QJsonValue node(const QString& uid, const QString& id) const
    {
        return cloud.value(u"share/"_s + uid + u'/' + id);
    }
    std::unique_ptr<StatusLinkService> service;
};

// No problem becomes "success"; otherwise kind, stage, status and code are joined by spaces. A
// refused removal, for instance, ends in: delete 403 "PERMISSION_DENIED". The quotes keep an empty
// code visible.
std::string describe(const std::optional<ShareProblem>& problem)
{
    if (!problem)
        return "success";
    return (kindText(problem->kind) + u' ' + stageText(problem->stage) + u' ' +
            QString::number(problem->status) + u" \""_s + problem->code + u'"')
        .toStdString();
}

// Comparing parsed objects makes key order and spacing irrelevant. Text that does not parse gives
// an empty object, so a typing slip in an expected value shows up as a mismatch with {}.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

FakeCloud::Answer answer(int status, QByteArray body = {})
{
    return FakeCloud::Answer{status, std::move(body), {{"Content-Type", "application/json"}}};
}

} // namespace

TEST(StatusLinkService, LinksAreMadeKeptReadListedAndDeleted)
{
    ServiceStand stand;
    // Asking for the known id must not sign anybody up: it stays empty until prepare() has made an
    // identity, and the user count is 1 after that.
    EXPECT_EQ(runTask(stand.service->knownUID()), std::nullopt);
    const QString uid = stand.prepared();
    ASSERT_EQ(uid, u"ShareUser1abcdefghijklmnopqr"_s);
    EXPECT_EQ(stand.cloud.users(), 1);
    EXPECT_EQ(runTask(stand.service->knownUID()), std::optional<QString>(uid));

    stand.cloud.setServerTime(1'734'600'000'000);
    // The figures land in the node in argument order: 500 as p, 3 as nf, 10 as tf, 1048576 as sp
    // and 120 as eta. Both c and t take the server time set just above, not a time from the
    // record.
    const ShareDone made = runTask(
        stand.service->create(kId, uid, StatusRecord(StatusWord::uploading, 500, 3, 10, 1048576, 120)));
    EXPECT_EQ(describe(made.failure()), "success");
    EXPECT_EQ(stand.node(uid, kId).toObject(),
              object(R"({"c":1734600000000,"t":1734600000000,"s":"uploading","p":500,"nf":3,"tf":10,
                         "sp":1048576,"eta":120})"));
    // Taken as a copy of the last database request, so it has to be read before any further call
    // to the service.
    const HttpRequest put = stand.cloud.requests(Route::database).back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.path(), "/share/" + uid.toUtf8() + "/" + kId.toUtf8() + ".json");
    EXPECT_TRUE(
        QUrlQuery(QString::fromUtf8(put.target.mid(put.target.indexOf('?') + 1))).hasQueryItem(u"print"_s));

    // The update leaves the creation time and removes the figures it no longer knows.
    stand.cloud.setServerTime(1'734'600'060'000);
    // The speed and remaining time are left empty here. The surviving c shows that a PATCH merges
    // into the node, so sp and eta disappear only because the update clears them explicitly. The
    // server clock moved on by 60,000 ms, and t moves with it while c does not.
    const ShareDone updated =
        runTask(stand.service->update(kId, uid, StatusRecord(StatusWord::done, 1000, 10, 10, {}, {}, true)));
    EXPECT_EQ(describe(updated.failure()), "success");
    EXPECT_EQ(stand.cloud.requests(Route::database).back().method, "PATCH");
    EXPECT_EQ(
        stand.node(uid, kId).toObject(),
        object(R"({"c":1734600000000,"t":1734600060000,"s":"done","p":1000,"nf":10,"tf":10,"v":true})"));

    const auto read = runTask(stand.service->read(kId, uid));
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read.value());
    EXPECT_EQ(StatusRecord::word(read.value()), StatusWord::done);
    // A link that is not there is a successful read with no value. Callers must look at ok() first
    // and then at the value, since the two answer different questions.
    const auto missing = runTask(stand.service->read(kOtherId, uid));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value());

    // Names that are not identifiers are no links of ours.
    stand.cloud.setValue(u"share/"_s + uid + u"/abc"_s, QJsonValue(1));
    // Differs from kId only in its last letter, a capital S, so it has the right length and fails
    // on the alphabet alone. The name abc above fails on length.
    stand.cloud.setValue(u"share/"_s + uid + u"/0123456789abcdefghjkmnpqrS"_s, QJsonValue(1));
    stand.cloud.setValue(u"share/"_s + uid + u'/' + kOtherId, QJsonObject{{u"s"_s, u"waiting"_s}});
    const auto listed = runTask(stand.service->listIDs(uid));
    ASSERT_TRUE(listed.ok());
    QStringList ids = listed.value();
    // Sorted because the test does not rely on the order in which the service lists identifiers.
    ids.sort();
    EXPECT_EQ(ids, QStringList({kId, kOtherId}));

    // A restart keeps the identity: the next launch reaches the same links without signing up.
    stand.remakeService();
    EXPECT_EQ(runTask(stand.service->knownUID()), std::optional<QString>(uid));
    const ShareDone removed = runTask(stand.service->remove(kId, uid));
    EXPECT_EQ(describe(removed.failure()), "success");
    EXPECT_EQ(stand.cloud.requests(Route::database).back().method, "DELETE");
    EXPECT_TRUE(stand.node(uid, kId).isNull());
    EXPECT_EQ(stand.cloud.users(), 1);

    // An empty list is a list.
    runTask(stand.service->remove(kOtherId, uid));
    // The two stray names are still stored at this point, so the whole node is set to null. The
    // listing then has no object to walk and must still succeed with no entries.
    stand.cloud.setValue(u"share/"_s + uid, QJsonValue());
    const auto none = runTask(stand.service->listIDs(uid));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().isEmpty());
}

// Checks the order of the local tests: the identifier's shape comes first, then whether the kept
// identity matches the user id asked for. Only a call that passes both may reach the network.
TEST(StatusLinkService, RefusedBeforeAnyRequest)
{
    ServiceStand stand;
    const QString shortId = kId.left(25);
    const StatusRecord record(StatusWord::waiting);
    // Well formed, 28 letters and digits, so it is turned down for belonging to another identity
    // and not for its shape.
    const QString otherUid = u"SomeoneElse1abcdefghijklmnop"_s;
    // The operation is handed over as a callable so that the requests can be counted before it
    // runs. The count covers database, sign-up and token routes, since an early token exchange
    // would also break the rule.
    const auto check = [&](const char* what, const ShareProblem& expected, auto&& operation) {
        const qsizetype before = stand.cloud.requests(Route::database).size() +
                                 stand.cloud.count(Route::signUp) + stand.cloud.count(Route::token);
        const std::optional<ShareProblem> got = operation();
        EXPECT_EQ(describe(got), describe(expected)) << what;
        EXPECT_EQ(stand.cloud.requests(Route::database).size() + stand.cloud.count(Route::signUp) +
                      stand.cloud.count(Route::token),
                  before)
            << what << " sent a request";
    };
    // The status is 0 in both expected problems because no server has answered.
    const auto bad = [](ShareStage stage) { return ShareProblem(Kind::refused, stage, 0, u"BAD_PATH"); };
    const auto gone = [](ShareStage stage) {
        return ShareProblem(Kind::identityGone, stage, 0, u"NO_IDENTITY");
    };

    // No identity kept yet: a bad identifier is refused first, anything else finds no identity.
    check("create, short id", bad(ShareStage::put),
          [&] { return runTask(stand.service->create(shortId, otherUid, record)).failure(); });
    // Upper-casing keeps the length at 26, so only the alphabet check can catch it.
    check("update, upper case", bad(ShareStage::patch),
          [&] { return runTask(stand.service->update(kId.toUpper(), otherUid, record)).failure(); });
    check("delete, empty", bad(ShareStage::remove),
          [&] { return runTask(stand.service->remove(QString(), otherUid)).failure(); });
    // A slash would add a level to the database path. The length is again right, which leaves the
    // alphabet check to stop it.
    check("read, slash", bad(ShareStage::get),
          [&] { return runTask(stand.service->read(kId.left(25) + u'/', otherUid)).failure(); });
    check("update without identity", gone(ShareStage::patch),
          [&] { return runTask(stand.service->update(kId, otherUid, record)).failure(); });
    check("list without identity", gone(ShareStage::get),
          [&] { return runTask(stand.service->listIDs(otherUid)).failure(); });

    const QString uid = stand.prepared();
    check("update of another identity's link", gone(ShareStage::patch),
          [&] { return runTask(stand.service->update(kId, otherUid, record)).failure(); });
    // The user id is compared as a whole: starting with our own id is not enough.
    check("list of a path below ours", gone(ShareStage::get),
          [&] { return runTask(stand.service->listIDs(uid + u"/x"_s)).failure(); });
    check("create, short id, identity kept", bad(ShareStage::put),
          [&] { return runTask(stand.service->create(shortId, uid, record)).failure(); });

    // Forgotten: every write finds no identity until the next prepare signs up anew.
    runTask(stand.service->forget());
    // Forgetting must clear both the service's own memory and the store, otherwise the old
    // identity would come back at the next launch.
    EXPECT_EQ(runTask(stand.service->knownUID()), std::nullopt);
    EXPECT_FALSE(stand.store->current());
    check("update after forget", gone(ShareStage::patch),
          [&] { return runTask(stand.service->update(kId, uid, record)).failure(); });
    const QString second = stand.prepared();
    EXPECT_NE(second, uid);
    EXPECT_EQ(stand.cloud.users(), 2);
    // The same identifier can be used again, because the new link lies under a different user id.
    EXPECT_EQ(describe(runTask(stand.service->create(kId, second, record)).failure()), "success");
}

TEST(StatusLinkService, DatabaseAnswersAreClassified)
{
    ServiceStand stand;
    const QString uid = stand.prepared();
    const StatusRecord record(StatusWord::uploading, 10);
    struct Case {
        int status;
        QByteArray body;
        ShareProblem expected;
    };
    // The status picks the kind: 408, 429, 500 and 503 are worth another try and count as
    // unreachable, while the rest here are refused. The code comes from the error text if that is
    // a string: "Too many attempts, try later" becomes TOO_MANY_ATTEMPTS_TRY_LATER, and unknown
    // text becomes OTHER. With no body, or a nested error object, it is HTTP_ and the status.
    const std::vector<Case> cases{
        {401,
         R"({"error":"Permission denied"})",
         {Kind::refused, ShareStage::patch, 401, u"PERMISSION_DENIED"}},
        {403,
         R"({"error":"permission denied: rule failed"})",
         {Kind::refused, ShareStage::patch, 403, u"PERMISSION_DENIED"}},
        {503, {}, {Kind::unreachable, ShareStage::patch, 503, u"HTTP_503"}},
        {500, R"({"error":"Internal"})", {Kind::unreachable, ShareStage::patch, 500, u"OTHER"}},
        {429, {}, {Kind::unreachable, ShareStage::patch, 429, u"HTTP_429"}},
        {408, {}, {Kind::unreachable, ShareStage::patch, 408, u"HTTP_408"}},
        {404,
         R"({"error":"Something we never heard of"})",
         {Kind::refused, ShareStage::patch, 404, u"OTHER"}},
        {400,
         R"({"error":"Too many attempts, try later"})",
         {Kind::refused, ShareStage::patch, 400, u"TOO_MANY_ATTEMPTS_TRY_LATER"}},
        {400, R"({"error":{"message":"nested"}})", {Kind::refused, ShareStage::patch, 400, u"HTTP_400"}},
        // Not what a database write answers.
        {201, {}, {Kind::refused, ShareStage::patch, 201, u"HTTP_201"}},
        {409, {}, {Kind::refused, ShareStage::patch, 409, u"HTTP_409"}},
    };
    for (const Case& c : cases) {
        // Each scripted answer is set just before the one call meant to receive it, so cases do
        // not run into each other.
        stand.cloud.answerNext(Route::database, answer(c.status, c.body));
        const ShareDone got = runTask(stand.service->update(kId, uid, record));
        EXPECT_EQ(describe(got.failure()), describe(c.expected)) << c.status << " " << c.body.toStdString();
    }
    // 204 without a body and 200 are success, for reads and writes alike.
    stand.cloud.answerNext(Route::database, answer(204));
    EXPECT_EQ(describe(runTask(stand.service->create(kId, uid, record)).failure()), "success");
    stand.cloud.answerNext(Route::database, answer(200, "null"));
    const auto read = runTask(stand.service->read(kId, uid));
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.value());
    // Valid JSON that is not an object holds no links, so it lists as empty rather than as a
    // failure.
    stand.cloud.answerNext(Route::database, answer(200, R"("not an object")"));
    const auto listed = runTask(stand.service->listIDs(uid));
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed.value().isEmpty());

    // A real refusal of the stand-in's rules, not a scripted one.
    stand.cloud.setRule([](const QString&, const QStringList&, bool) { return false; });
    // Replaces the rule set by ServiceStand for the rest of the test, so the owner's own request
    // is now denied too.
    const ShareDone denied = runTask(stand.service->remove(kId, uid));
    ASSERT_TRUE(denied.failure());
    EXPECT_EQ(denied.problem().kind, Kind::refused);
    EXPECT_EQ(denied.problem().stage, ShareStage::remove);
    EXPECT_EQ(denied.problem().status, 403);
}

TEST(StatusLinkService, NoAnswerIsUnreachable)
{
    ServiceStand stand;
    const QString uid = stand.prepared();
    const QUrl dead = deadAddress();
    // Only the database address is changed. The remade service can still exchange its token, so
    // the failure belongs to the put stage and not to renew. No answer arrives, hence status 0 and
    // an empty code.
    stand.overrides = [dead](WebControlConfig& c) { c.databaseURL = dead; };
    stand.remakeService();
    const ShareDone got = runTask(stand.service->create(kId, uid, StatusRecord(StatusWord::waiting)));
    EXPECT_EQ(describe(got.failure()), describe(ShareProblem(Kind::unreachable, ShareStage::put, 0, u"")));
}

// The update never gets as far as its own request, so the stage is renew and not patch. The status
// stays 0 even where the token service answered 503 or 400.
TEST(StatusLinkService, TokenFailuresAreTheRenewStep)
{
    ServiceStand stand;
    const QString uid = stand.prepared();
    struct Case {
        const char* what;
        std::function<void(ServiceStand&)> arrange;
        ShareProblem expected;
    };
    // All cases share one stand. Disabling the user is not undone, so that case has to stay last;
    // a case after it would meet the disabled user as well.
    const std::vector<Case> cases{
        {"token service busy",
         [](ServiceStand& s) { s.cloud.answerNext(Route::token, answer(503)); },
         {Kind::unreachable, ShareStage::renew, 0, u""}},
        {"token expired",
         [](ServiceStand& s) {
             s.cloud.answerNext(Route::token, answer(400, R"({"error":{"message":"TOKEN_EXPIRED"}})"));
         },
         {Kind::identityGone, ShareStage::renew, 0, u"IDENTITY_GONE"}},
        {"user disabled",
         [&uid](ServiceStand& s) { s.cloud.disable(uid); },
         {Kind::identityGone, ShareStage::renew, 0, u"IDENTITY_GONE"}},
    };
    for (const Case& c : cases) {
        // A new launch holds no token, so its first request exchanges the kept refresh token.
        stand.remakeService();
        c.arrange(stand);
        const ShareDone got = runTask(stand.service->update(kId, uid, StatusRecord(StatusWord::waiting)));
        EXPECT_EQ(describe(got.failure()), describe(c.expected)) << c.what;
    }
}

TEST(StatusLinkService, SignUpOutcomes)
{
    struct Case {
        const char* what;
        std::optional<FakeCloud::Answer> signUp;
        ShareProblem expected;
    };
    // The two answers saying that anonymous sign-up is closed give noIdentity; other 4xx answers
    // are refused. A busy sign-up service leaves status 0 and no code, unlike a busy database,
    // which keeps 503 and HTTP_503.
    const std::vector<Case> cases{
        {"closed to anonymous identities",
         answer(400, R"({"error":{"message":"OPERATION_NOT_ALLOWED"}})"),
         {Kind::noIdentity, ShareStage::signup, 400, u"OPERATION_NOT_ALLOWED"}},
        {"admin only",
         answer(400, R"({"error":{"message":"ADMIN_ONLY_OPERATION"}})"),
         {Kind::noIdentity, ShareStage::signup, 400, u"ADMIN_ONLY_OPERATION"}},
        {"bad key",
         answer(400, R"({"error":{"message":"API key not valid. Please pass a valid API key."}})"),
         {Kind::refused, ShareStage::signup, 400, u"API_KEY_NOT_VALID"}},
        {"forbidden, no reason", answer(403, {}), {Kind::refused, ShareStage::signup, 403, u"HTTP_403"}},
        {"busy", answer(503, {}), {Kind::unreachable, ShareStage::signup, 0, u""}},
    };
    for (const Case& c : cases) {
        // A fresh stand for each case, so that the store check below cannot be upset by an
        // identity from an earlier one.
        ServiceStand stand;
        stand.cloud.answerNext(Route::signUp, *c.signUp);
        const ShareResult<QString> got = runTask(stand.service->prepare());
        EXPECT_EQ(describe(got.failure()), describe(c.expected)) << c.what;
        EXPECT_FALSE(stand.store->current()) << c.what;
    }

    // A kept identity whose user id would not fit a path is not used, and no new one is made.
    {
        ServiceStand stand;
        // 19 characters, one short of the least allowed. It goes directly into the store, and the
        // service is then remade so that it has to find the identity there.
        runTask(stand.store->save(WebIdentity{QString(19, u'a'), u"refresh"_s, u"0011223344556677"_s, {}}));
        stand.remakeService();
        const ShareResult<QString> got = runTask(stand.service->prepare());
        EXPECT_EQ(describe(got.failure()), describe(ShareProblem(Kind::misfit, ShareStage::signup, 0, u"")));
        EXPECT_EQ(stand.cloud.count(Route::signUp), 0);
    }
    // The same for a freshly signed-up one of an unexpected shape.
    {
        FakeCloud::Options options;
        options.uidForm = u"odd-uid-%1"_s;
        // Built on CloudStand directly because ServiceStand fixes the form of its user ids. The
        // first id here is odd-uid-1, which is too short and contains dashes.
        CloudStand raw(options);
        StatusLinkService service(raw.config(), raw.wire, raw.store, raw.clock);
        const ShareResult<QString> got = runTask(service.prepare());
        EXPECT_EQ(describe(got.failure()), describe(ShareProblem(Kind::misfit, ShareStage::signup, 0, u"")));
    }
}

TEST(StatusLinkService, ALockedSecretStoreMeansNoIdentityAndNoSignUp)
{
    ServiceStand stand;
    const QString uid = stand.prepared();
    // The first service may still hold the identity in memory. Only a new one has to turn to the
    // locked store.
    stand.remakeService();
    stand.store->setAvailable(false);
    EXPECT_EQ(runTask(stand.service->knownUID()), std::nullopt);
    // A store that cannot be read gives noIdentity, whereas an empty one gives identityGone to
    // link calls, both with the code NO_IDENTITY. The kind alone tells a passing state from a lost
    // identity, so callers must not go by the code.
    EXPECT_EQ(describe(runTask(stand.service->prepare()).failure()),
              describe(ShareProblem(Kind::noIdentity, ShareStage::signup, 0, u"NO_IDENTITY")));
    EXPECT_EQ(describe(runTask(stand.service->create(kId, uid, StatusRecord(StatusWord::waiting))).failure()),
              describe(ShareProblem(Kind::noIdentity, ShareStage::put, 0, u"NO_IDENTITY")));
    // Signing up here would put a new identity in place of the kept one, and links under the old
    // user id could no longer be changed.
    EXPECT_EQ(stand.cloud.users(), 1);
    EXPECT_EQ(stand.cloud.count(Route::database), 0);

    // Once the store answers again the kept identity is found, not replaced.
    stand.store->setAvailable(true);
    // The service is not remade, so this also shows that it does not hold on to the earlier failed
    // lookup.
    EXPECT_EQ(stand.prepared(), uid);
    EXPECT_EQ(describe(runTask(stand.service->create(kId, uid, StatusRecord(StatusWord::waiting))).failure()),
              "success");
    EXPECT_EQ(stand.cloud.users(), 1);
}

TEST(ShareProblem, CodesAreFixedToTheClosedList)
{
    // A known code passes if it stands alone or is followed by an underscore, and the rest is cut
    // off; PERMISSION_DENIEDX has no underscore there and becomes OTHER. HTTP_ needs digits after
    // it, and the four of HTTP_5031 are too many. Letter case counts, and an empty code stays
    // empty.
    const std::vector<std::pair<QString, QString>> cases{
        {u""_s, u""_s},
        {u"PERMISSION_DENIED"_s, u"PERMISSION_DENIED"_s},
        {u"PERMISSION_DENIED_BECAUSE_OF_RULES"_s, u"PERMISSION_DENIED"_s},
        {u"PERMISSION_DENIEDX"_s, u"OTHER"_s},
        {u"API_KEY_NOT_VALID_PLEASE_PASS_A_VALID_API_KEY"_s, u"API_KEY_NOT_VALID"_s},
        {u"HTTP_503"_s, u"HTTP_503"_s},
        {u"HTTP_0"_s, u"HTTP_0"_s},
        {u"HTTP_5031"_s, u"OTHER"_s},
        {u"HTTP_"_s, u"OTHER"_s},
        {u"HTTP_5A"_s, u"OTHER"_s},
        {u"SOMETHING_ELSE"_s, u"OTHER"_s},
        {u"permission_denied"_s, u"OTHER"_s},
    };
    for (const auto& [code, fixed] : cases)
        EXPECT_EQ(ShareProblem::fixed(code), fixed) << code.toStdString();
    // The constructor fixes its code, so no service text can reach a problem.
    EXPECT_EQ(ShareProblem(Kind::refused, ShareStage::get, 404, u"Some Text").code, u"OTHER"_s);
}

TEST(ShareProblem, IdentityFailuresAsProblems)
{
    struct Case {
        WebAuthFailure failure;
        ShareProblem expected;
    };
    const ShareStage at = ShareStage::signup;
    // Text of the form "HTTP number words" is split into status and code, with extra spaces and a
    // plus sign allowed. 99999999999 does not fit a 32-bit int, so it gives status 0 and OTHER,
    // just as "HTTP x" does. Text without the prefix keeps status 0 and may still match a known
    // code. Empty failure text becomes OTHER, although fixed() leaves an empty code empty.
    const std::vector<Case> cases{
        {WebAuthFailure::notAllowed(), {Kind::noIdentity, at, 400, u"OPERATION_NOT_ALLOWED"}},
        {WebAuthFailure::signedOut(), {Kind::identityGone, at, 0, u"IDENTITY_GONE"}},
        {WebAuthFailure::unreachable(), {Kind::unreachable, at, 0, u""}},
        {WebAuthFailure::refused(u"permission denied"_s), {Kind::refused, at, 0, u"PERMISSION_DENIED"}},
        {WebAuthFailure::refused(u"..."_s), {Kind::refused, at, 0, u"OTHER"}},
        {WebAuthFailure::other(u"HTTP 400 ADMIN_ONLY_OPERATION"_s),
         {Kind::noIdentity, at, 400, u"ADMIN_ONLY_OPERATION"}},
        {WebAuthFailure::other(u"HTTP 403"_s), {Kind::refused, at, 403, u"HTTP_403"}},
        {WebAuthFailure::other(u"HTTP  401   API key not valid"_s),
         {Kind::refused, at, 401, u"API_KEY_NOT_VALID"}},
        {WebAuthFailure::other(u"HTTP +404"_s), {Kind::refused, at, 404, u"HTTP_404"}},
        {WebAuthFailure::other(u"HTTP x"_s), {Kind::refused, at, 0, u"OTHER"}},
        {WebAuthFailure::other(u"HTTP 99999999999"_s), {Kind::refused, at, 0, u"OTHER"}},
        {WebAuthFailure::other(u"no identity"_s), {Kind::refused, at, 0, u"NO_IDENTITY"}},
        {WebAuthFailure::other(u""_s), {Kind::refused, at, 0, u"OTHER"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(ShareProblem::of(c.failure, at)), describe(c.expected))
            << c.failure.text().toStdString();
}

TEST(ShareProblem, StageWords)
{
    // Each stage must come back unchanged from its own word, so a new stage needs an entry in both
    // directions and in this list.
    for (ShareStage stage : {ShareStage::signup, ShareStage::renew, ShareStage::put, ShareStage::patch,
                             ShareStage::remove, ShareStage::get})
        EXPECT_EQ(shareStageFrom(stageText(stage)), stage);
    // The word differs from the enumerator, since delete is a reserved word in C++. Reading a word
    // back is case sensitive, as the next check shows.
    EXPECT_EQ(stageText(ShareStage::remove), u"delete"_s);
    EXPECT_FALSE(shareStageFrom(u"Put"));
}

TEST(StatusLinkService, LinksSurviveARestart)
{
    QTemporaryDir dir;
    // The Ferrow folder does not exist yet, so save() must create it along with the file.
    const QString path = dir.filePath(u"Ferrow/status-links.json"_s);
    ServiceStand stand;
    const QString uid = stand.prepared();
    const std::optional<QString> id = StatusLinkID::make();
    ASSERT_TRUE(id);
    ASSERT_TRUE(runTask(stand.service->create(*id, uid, StatusRecord(StatusWord::waiting))).ok());
    StoredStatusLink link;
    link.id = *id;
    link.upload = QUuid::createUuid();
    link.name = u"Renders"_s;
    // A quarter of a second has an exact binary form, so the time can be compared for equality
    // after its trip through the file.
    link.made = 1734600000.25;
    link.lastWrite = link.made;
    link.uid = uid;
    ASSERT_EQ(StatusLinkStore(path).save({link}), std::nullopt);

    // The next launch: a new service over the kept identity and a new store over the file.
    stand.remakeService();
    const StatusLinkLoad loaded = StatusLinkStore(path).load();
    // Has to be an ASSERT: first() on an empty list is undefined, and the reference taken next
    // points into loaded.
    ASSERT_EQ(loaded.links, QList<StoredStatusLink>({link}));
    const StoredStatusLink& kept = loaded.links.first();
    EXPECT_EQ(runTask(stand.service->knownUID()), kept.uid);
    // From here on only the loaded link supplies the identifier and user id, which shows that the
    // file together with the kept identity is enough to list, update, read and remove the link.
    const auto listed = runTask(stand.service->listIDs(*kept.uid));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value(), QStringList({kept.id}));
    EXPECT_TRUE(runTask(stand.service->update(kept.id, *kept.uid, StatusRecord(StatusWord::done))).ok());
    EXPECT_EQ(StatusRecord::word(runTask(stand.service->read(kept.id, *kept.uid)).value()), StatusWord::done);
    EXPECT_TRUE(runTask(stand.service->remove(kept.id, *kept.uid)).ok());
    EXPECT_TRUE(stand.node(uid, kept.id).isNull());
    EXPECT_EQ(stand.cloud.users(), 1);
}
