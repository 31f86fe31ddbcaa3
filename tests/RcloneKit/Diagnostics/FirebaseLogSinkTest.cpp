/*
 * Drives the sink that stores journal slots and feedback in a Firebase database, against a fake
 * cloud and a clock the tests move. A slot or an anonymous feedback goes out under a log identity,
 * which is signed up on first need and kept in the stand's store; signed feedback goes under the
 * account of a corner session instead. Tests make a second sink over the same store to act out a
 * new launch, and disable the stored identity to set off renewal. Some run the whole path, from
 * slot files through the uploader to the server.
 */
#include "RcloneKit/Diagnostics/FirebaseLogSink.h"
#include "RcloneKit/Diagnostics/LogUploader.h"
#include "RcloneKit/Journal/JournalFiles.h"
#include "support/CloudStand.h"
#include "support/JournalCapture.h"
#include "support/SecretsOutOfJournal.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::FakeCloud;
using FerrowTest::runTask;
using Route = FakeCloud::Route;

namespace {

// Initialising this constant is what registers the environment, before the tests start. GoogleTest
// takes ownership of the object, so nothing here may delete it.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new FerrowTest::SecretsOutOfJournal);

struct SinkStand : FerrowTest::CloudStand {
    std::shared_ptr<FirebaseLogSink> sink() const
    {
        // The callback holds its own copy of the store pointer and not the stand, so a sink keeps
        // the store that was in place when it was made.
        auto keep = store;
        return std::make_shared<FirebaseLogSink>(
            config(), wire, [keep] { return keep; }, clock, [] { return QDateTime::currentDateTimeUtc(); },
            FirebaseSession::Options{FirebaseSession::tokenLife, FerrowTest::countingRandom()});
    }
    QString storedUid() const { return store->current().value_or(WebIdentity{}).uid; }
    qsizetype requests() const
    {
        return cloud.count(Route::signUp) + cloud.count(Route::token) + cloud.count(Route::database);
    }
};

LogSlotRecord slot(int number, QByteArray text = "one\ntwo\n")
{
    return LogSlotRecord{number, std::move(text), u"1.2"_s, u"Debian 12"_s, u"pc"_s, u"error"_s, 2};
}

// Other exceptions pass through and fail the test themselves. When nothing is thrown the failure
// is recorded before other is returned, so a test that expects other cannot pass by mistake.
LogSinkFailure::Kind failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const LogSinkFailure& failure) {
        return failure.kind;
    }
    ADD_FAILURE() << "no failure";
    return LogSinkFailure::Kind::other;
}

} // namespace

TEST(FirebaseLogSink, WritesEachSlotUnderItsOwnIdentityAndDeletesIt)
{
    SinkStand stand;
    auto sink = stand.sink();
    EXPECT_EQ(runTask(sink->identifier()), std::nullopt);
    runTask(sink->deleteSlot(3, {}));
    EXPECT_EQ(stand.requests(), 0) << "no identity: nothing to delete and no sign-up";

    stand.cloud.setServerTime(1'700'000'000'000);
    runTask(sink->put(slot(0), {}));
    const QString uid = stand.storedUid();
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_EQ(runTask(sink->identifier()), uid.left(8));
    const QJsonObject node = stand.cloud.value(u"logs/"_s + uid + u"/0"_s).toObject();
    EXPECT_EQ(node.value(u"s"_s).toString(), u"one\ntwo\n"_s);
    EXPECT_EQ(node.value(u"n"_s).toInt(), 2);
    EXPECT_EQ(node.value(u"w"_s).toString(), u"error"_s);
    EXPECT_EQ(node.value(u"t"_s).toDouble(), 1'700'000'000'000.0) << "the server's own time";
    // With print=silent Firebase answers a write with 204 and no body, which is why 204 counts as
    // success in the next test's table.
    EXPECT_TRUE(stand.cloud.requests(Route::database).back().target.contains("print=silent"));

    runTask(sink->deleteSlot(0, {}));
    // Slot 0 was the single child, and a Firebase node without children ceases to exist, so the
    // parent is gone as well.
    EXPECT_TRUE(stand.cloud.value(u"logs/"_s + uid).isUndefined() ||
                stand.cloud.value(u"logs/"_s + uid).isNull());
    EXPECT_EQ(stand.cloud.count(Route::signUp), 1);
}

TEST(FirebaseLogSink, AnswersAreSortedByStatusWithTheirWords)
{
    // 200 and 204 are accepted, while 201 fails although it is a 2xx status. 401 and 403 are
    // refusals, 429 and 503 count as unreachable, 400 as other. The code is the body's error in
    // capitals with underscores for spaces; a missing or blank one gives way to "HTTP_" and the
    // status.
    const struct {
        int status;
        QByteArray body;
        std::optional<LogSinkFailure::Kind> failure;
        const char* code;
    } cases[] = {
        {200, "null", std::nullopt, ""},
        {204, "", std::nullopt, ""},
        {201, "", LogSinkFailure::Kind::other, "HTTP_201"},
        {401, R"({"error":"Permission denied"})", LogSinkFailure::Kind::refused, "PERMISSION_DENIED"},
        {403, "", LogSinkFailure::Kind::refused, "HTTP_403"},
        {429, "", LogSinkFailure::Kind::unreachable, "HTTP_429"},
        {503, "", LogSinkFailure::Kind::unreachable, "HTTP_503"},
        {400, R"({"error":"   "})", LogSinkFailure::Kind::other, "HTTP_400"},
    };
    SinkStand stand;
    auto sink = stand.sink();
    // Signs up first, so that each queued answer meets a single write under a settled identity.
    // One answer is queued per row: a sink that tried again would succeed and the row would fail.
    runTask(sink->put(slot(0), {}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        stand.cloud.answerNext(Route::database, {c.status, c.body});
        if (!c.failure) {
            EXPECT_NO_THROW(runTask(sink->put(slot(1), {})));
            continue;
        }
        EXPECT_EQ(failureOf([&] { runTask(sink->put(slot(1), {})); }), *c.failure);
        EXPECT_EQ(sink->lastProblem(), (LogSinkProblem{u"put"_s, c.status, QString::fromLatin1(c.code)}));
    }
    stand.cloud.answerNext(Route::database, {500, ""});
    EXPECT_EQ(failureOf([&] { runTask(sink->deleteSlot(1, {})); }), LogSinkFailure::Kind::unreachable);
    EXPECT_EQ(sink->lastProblem(), (LogSinkProblem{u"delete"_s, 500, u"HTTP_500"_s}));
}

TEST(FirebaseLogSink, NoAnswerIsUnreachableAndLeavesTheLastProblem)
{
    SinkStand stand;
    stand.overrides = [](WebControlConfig& c) { c.databaseURL = FerrowTest::deadAddress(); };
    // The override touches the database address alone. It has to be applied before the sink is
    // made, because a sink is given its settings at construction.
    stand.remake();
    auto sink = stand.sink();
    EXPECT_EQ(failureOf([&] { runTask(sink->put(slot(0), {})); }), LogSinkFailure::Kind::unreachable);
    EXPECT_EQ(sink->lastProblem(), std::nullopt);
}

TEST(FirebaseLogSink, AGoneIdentityIsRenewedOnceWhenAllowed)
{
    for (const bool may : {true, false}) {
        SCOPED_TRACE(may ? "renewal allowed" : "renewal held");
        SinkStand stand;
        {
            auto first = stand.sink();
            runTask(first->put(slot(0), {}));
        }
        const QString old = stand.storedUid();
        stand.cloud.disable(old);
        // A new launch: the stored identity must be exchanged for a token, which the service refuses.
        auto sink = stand.sink();
        sink->setMayRenew(may);
        if (may) {
            runTask(sink->put(slot(0), {}));
            const QString fresh = stand.storedUid();
            EXPECT_NE(fresh, old);
            EXPECT_FALSE(stand.cloud.value(u"logs/"_s + fresh + u"/0"_s).isUndefined());
            // The renewal is handed out once, named by the old identity's first eight characters,
            // and cleared by the reading.
            EXPECT_EQ(sink->takeRenewal(), old.left(8));
            EXPECT_EQ(sink->takeRenewal(), std::nullopt);
            EXPECT_EQ(runTask(sink->identifier()), fresh.left(8));
        } else {
            EXPECT_EQ(failureOf([&] { runTask(sink->put(slot(0), {})); }), LogSinkFailure::Kind::refused);
            // Filed under "token" and not "put", since the exchange failed before the slot could
            // be written.
            EXPECT_EQ(sink->lastProblem(), (LogSinkProblem{u"token"_s, 0, u"IDENTITY_GONE"_s}));
            EXPECT_EQ(stand.storedUid(), old) << "the identity stays stored";
            EXPECT_EQ(stand.cloud.count(Route::signUp), 1);
        }
    }
}

TEST(FirebaseLogSink, AServerRefusingEveryFreshIdentityGetsOneRenewalThenTheAttemptEnds)
{
    SinkStand stand;
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) {
        QFile file(QDir(dir.path()).filePath(JournalFiles::slotName(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("line\n");
    }
    {
        auto first = stand.sink();
        // Slot 5 has no file in the folder, so this write serves to get an identity stored and
        // does not stand in for one of the three sends.
        runTask(first->put(slot(5), {}));
    }
    stand.cloud.disable(stand.storedUid());
    auto sink = stand.sink();
    LogUploader::Options options;
    // The uploader and the session run on the same fake clock, so one advance ages the token and
    // moves the uploader's waits together.
    options.clock = [&] { return stand.clock.wall().now(); };
    options.sleeper = [&](double s, CancelToken token) { return stand.clock.sleepFor(seconds(s), token); };
    options.flush = [] {};
    LogUploader uploader(dir.path(), 6, sink, {}, options);
    // The first slot goes out under a fresh identity; while it is held the server turns that one
    // away too and its token ages out, so the next slot finds it gone again.
    stand.cloud.hold(Route::database);
    FerrowTest::Started<LogSendOutcome> send(uploader.sendNow());
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return stand.cloud.heldCount(Route::database) == 1; }));
    EXPECT_EQ(stand.cloud.count(Route::signUp), 2);
    stand.cloud.disable(stand.storedUid());
    // One second past its life the token cannot be used again, which forces the next slot into an
    // exchange that is refused.
    stand.clock.advance(seconds(FirebaseSession::tokenLife + 1));
    stand.cloud.hold(Route::database, false);
    stand.cloud.release(Route::database);
    ASSERT_TRUE(send.finish());
    ASSERT_TRUE(send.value);
    EXPECT_EQ(send.value->kind, LogSendOutcome::Kind::refused);
    // A renewal for each slot would show as a third sign-up here.
    EXPECT_EQ(stand.cloud.count(Route::signUp), 2) << "the first identity and one renewal";
    EXPECT_EQ(sink->lastProblem(), (LogSinkProblem{u"token"_s, 0, u"IDENTITY_GONE"_s}));
}

TEST(FirebaseLogSink, TheJournalReachesTheServerThroughTheUploader)
{
    FerrowTest::JournalCapture journal;
    SinkStand stand;
    QTemporaryDir dir;
    for (int i = 0; i < 2; ++i) {
        QFile file(QDir(dir.path()).filePath(JournalFiles::slotName(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("slot ") + QByteArray::number(i) + "\n");
    }
    LogUploader::Options options;
    options.clock = [&] { return stand.clock.wall().now(); };
    options.sleeper = [&](double s, CancelToken token) { return stand.clock.sleepFor(seconds(s), token); };
    options.flush = [] {};
    LogUploader uploader(dir.path(), 6, stand.sink(), {u"1.2"_s, u"Debian 12"_s, u"pc"_s}, options);
    // The end of a task sets off the send, which is due within five seconds of the fake clock. The
    // upload then runs on its own, so the test waits for the time of the last send.
    uploader.task(TaskMark::ended);
    stand.clock.advance(seconds(5));
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return uploader.lastSentAt().has_value(); }));
    const QString uid = stand.storedUid();
    EXPECT_EQ(stand.cloud.value(u"logs/"_s + uid + u"/1/s"_s).toString(), u"slot 1\n"_s);
    EXPECT_EQ(stand.cloud.value(u"logs/"_s + uid + u"/0/w"_s).toString(), u"task_end"_s);
    EXPECT_EQ(runTask(uploader.identifier()), uid.left(8));

    // Sending is switched off before the erasure, so no later send can put the slots back.
    uploader.setEnabled(false);
    runTask(uploader.eraseServerCopy());
    EXPECT_TRUE(stand.cloud.value(u"logs/"_s + uid).isUndefined() ||
                stand.cloud.value(u"logs/"_s + uid).isNull());
    // The 6 is the number of slots given to the uploader, not the two that had files.
    EXPECT_EQ(journal.named(u"sendlog.erased"_s).at(0).fields.at(0).value, JournalValue::integer(6));
}

namespace {

// The default id is computed at each call from the real time, so records of one test differ in
// their paths. The blanks round the address and its capitals show what is trimmed and what is
// kept.
FeedbackRecord feedback(std::optional<QString> log,
                        QString id = FeedbackRecord::pushID(QDateTime::currentDateTimeUtc()))
{
    return FeedbackRecord(FeedbackDraft{u"It froze"_s, u" Typed@Example.org "_s},
                          {u"1.2"_s, u"Debian 12"_s, {}}, 60, std::move(log), std::move(id));
}

} // namespace

TEST(FirebaseLogSink, AnAnonymousFeedbackIsOneUpdateWithItsLogBesideIt)
{
    SinkStand stand;
    auto sink = stand.sink();
    const FeedbackRecord withLog = feedback(u"a line\n"_s);
    runTask(sink->sendFeedback(withLog, {}));
    const QString uid = stand.storedUid();
    ASSERT_FALSE(uid.isEmpty()) << "the feedback signed up";
    // Both nodes travel in one PATCH at the root, which Firebase applies as a whole or not at all,
    // so a feedback cannot say it has a log while the log is missing.
    ASSERT_EQ(stand.cloud.count(Route::database), 1);
    const auto request = stand.cloud.requests(Route::database).front();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.path(), "/.json");
    EXPECT_TRUE(request.target.contains("print=silent"));
    const QString node = u"feedback/"_s + withLog.id;
    EXPECT_EQ(stand.cloud.value(node + u"/uid"_s).toString(), uid);
    EXPECT_EQ(stand.cloud.value(node + u"/text"_s).toString(), u"It froze"_s);
    EXPECT_EQ(stand.cloud.value(node + u"/emailTyped"_s).toString(), u"Typed@Example.org"_s);
    EXPECT_EQ(stand.cloud.value(node + u"/app"_s).toString(), u"mac"_s);
    EXPECT_TRUE(stand.cloud.value(node + u"/at"_s).isDouble()) << "the server's time";
    // The default is the opposite of the expected value, here and for the record without a log, so
    // a missing key fails the check.
    EXPECT_EQ(stand.cloud.value(node + u"/log"_s).toBool(false), true);
    EXPECT_EQ(stand.cloud.value(u"feedbackLogs/"_s + withLog.id + u"/log"_s).toString(), u"a line\n"_s);

    const FeedbackRecord alone = feedback(std::nullopt);
    runTask(sink->sendFeedback(alone, {}));
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + alone.id + u"/log"_s).toBool(true), false);
    EXPECT_TRUE(stand.cloud.value(u"feedbackLogs/"_s + alone.id).isNull());
    EXPECT_EQ(stand.cloud.count(Route::signUp), 1);

    // An id the database client turns away costs no request and leaves no account.
    const qsizetype before = stand.requests();
    EXPECT_EQ(failureOf([&] { runTask(sink->sendFeedback(feedback(std::nullopt, u"not-a-push-id"_s), {})); }),
              LogSinkFailure::Kind::other);
    EXPECT_EQ(stand.requests(), before);
    EXPECT_EQ(sink->lastProblem(), std::nullopt);
}

TEST(FirebaseLogSink, ASignedFeedbackGoesUnderTheAccountAndNamesTheLogIdentity)
{
    SinkStand stand;
    stand.cloud.addGoogleAccount(u"google-ada"_s, QJsonObject{{u"email"_s, u"Ada@Example.COM"_s}});
    // This session stays signed out. Its refusal shows that the signed call does not fall back to
    // a log identity: not one request is made.
    CornerSession nobody(stand.config(), stand.wire, std::make_shared<MemoryCornerStore>(), stand.clock);
    CornerSession corner(stand.config(), stand.wire, std::make_shared<MemoryCornerStore>(), stand.clock);
    auto sink = stand.sink();

    EXPECT_EQ(failureOf([&] { runTask(sink->sendFeedback(feedback(std::nullopt), nobody, {})); }),
              LogSinkFailure::Kind::refused);
    EXPECT_EQ(sink->lastProblem(), std::nullopt) << "no account is no failure of the service";
    EXPECT_EQ(stand.requests(), 0);

    const CornerIdentity ada = runTask(corner.signIn(u"google-ada"_s));
    const FeedbackRecord first = feedback(u"log\n"_s);
    runTask(sink->sendFeedback(first, corner, {}));
    EXPECT_EQ(stand.cloud.count(Route::signUp), 0) << "the signed road never makes a log identity";
    EXPECT_TRUE(stand.storedUid().isEmpty());
    const QString node = u"feedback/"_s + first.id;
    EXPECT_EQ(stand.cloud.value(node + u"/uid"_s).toString(), ada.uid);
    EXPECT_EQ(stand.cloud.value(node + u"/email"_s).toString(), u"ada@example.com"_s);
    EXPECT_TRUE(stand.cloud.value(node + u"/logUid"_s).isNull());
    EXPECT_TRUE(stand.cloud.value(node + u"/emailTyped"_s).isNull()) << "the proven address only";
    EXPECT_EQ(stand.cloud.value(u"feedbackLogs/"_s + first.id + u"/log"_s).toString(), u"log\n"_s);
    // The uid in the node is just what the sender wrote; the token in the query shows whose rights
    // the write used.
    EXPECT_EQ(stand.cloud.uidOf(
                  QUrlQuery(QUrl(QString::fromLatin1(stand.cloud.requests(Route::database).back().target)))
                      .queryItemValue(u"auth"_s)),
              ada.uid);

    runTask(sink->put(slot(0), {}));
    const FeedbackRecord second = feedback(std::nullopt);
    runTask(sink->sendFeedback(second, corner, {}));
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + second.id + u"/logUid"_s).toString(), stand.storedUid());
}

TEST(FirebaseLogSink, AFeedbackUnderAGoneIdentityRenewsItOnce)
{
    SinkStand stand;
    {
        auto first = stand.sink();
        runTask(first->put(slot(0), {}));
    }
    const QString gone = stand.storedUid();
    stand.cloud.disable(gone);
    auto sink = stand.sink();
    const FeedbackRecord record = feedback(std::nullopt);
    runTask(sink->sendFeedback(record, {}));
    const QString renewed = stand.storedUid();
    EXPECT_NE(renewed, gone);
    // The node has to carry the identity that is valid after the renewal; one built beforehand and
    // sent again would still name the gone uid.
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + record.id + u"/uid"_s).toString(), renewed);
    EXPECT_EQ(sink->takeRenewal(), gone.left(8));

    // Renewal held: the feedback is refused and the identity stays.
    stand.cloud.disable(renewed);
    // A new sink has no token yet, so it must exchange the disabled identity; the one above could
    // still hold a usable token.
    auto held = stand.sink();
    held->setMayRenew(false);
    EXPECT_EQ(failureOf([&] { runTask(held->sendFeedback(feedback(std::nullopt), {})); }),
              LogSinkFailure::Kind::refused);
    EXPECT_EQ(held->lastProblem(), (LogSinkProblem{u"token"_s, 0, u"IDENTITY_GONE"_s}));
    EXPECT_EQ(stand.storedUid(), renewed);
}

TEST(FirebaseLogSink, FeedbackFromTheUploaderReachesTheServerWithTheJournalOnlyWhileSendingIsOn)
{
    FerrowTest::JournalCapture journal;
    SinkStand stand;
    stand.cloud.addGoogleAccount(u"google-ada"_s, QJsonObject{{u"email"_s, u"ada@example.com"_s}});
    CornerSession corner(stand.config(), stand.wire, std::make_shared<MemoryCornerStore>(), stand.clock);
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(JournalFiles::slotName(0)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("what led up to it\n");
    // Until the file is closed the line may sit in QFile's buffer and be missing from the copy.
    file.close();
    LogUploader::Options options;
    options.clock = [&] { return stand.clock.wall().now(); };
    options.sleeper = [&](double s, CancelToken token) { return stand.clock.sleepFor(seconds(s), token); };
    options.flush = [] {};
    LogUploader uploader(dir.path(), 6, stand.sink(), {u"1.2"_s, u"Debian 12"_s, u"pc"_s}, options);

    // QJsonObject keeps its keys sorted and push ids sort by time, so key n is the n-th feedback
    // sent, counted from 0. Past the end the result is an empty string, which the checks after
    // each call catch.
    const auto idOf = [&](qsizetype n) {
        const QJsonObject feedback = stand.cloud.value(u"feedback"_s).toObject();
        return feedback.keys().value(n);
    };
    // A session that is signed out is accepted here and the feedback goes anonymously, unlike at
    // the sink, which refuses it.
    EXPECT_EQ(runTask(uploader.sendFeedback({u"Anonymous"_s, {}}, &corner, -300)).kind,
              FeedbackOutcome::Kind::sent);
    // The journal upload that follows a feedback is waited for separately; without this the checks
    // on the logs node could come too early.
    runTask(uploader.feedbackRefreshed());
    const QString uid = stand.storedUid();
    const QString first = idOf(0);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + first + u"/uid"_s).toString(), uid);
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + first + u"/tz"_s).toInt(), -300);
    EXPECT_EQ(stand.cloud.value(u"feedbackLogs/"_s + first + u"/log"_s).toString(), u"what led up to it\n"_s);
    EXPECT_EQ(stand.cloud.value(u"logs/"_s + uid + u"/0/w"_s).toString(), u"feedback"_s)
        << "the journal was brought up to date right after";

    const CornerIdentity ada = runTask(corner.signIn(u"google-ada"_s));
    // Moves the id's time part on; two ids of the same millisecond would be ordered by their
    // random parts and idOf could mix them up.
    stand.clock.advance(seconds(1));
    EXPECT_EQ(runTask(uploader.sendFeedback({u"Signed"_s, {}}, &corner, std::nullopt)).kind,
              FeedbackOutcome::Kind::sent);
    runTask(uploader.feedbackRefreshed());
    const QString second = idOf(1);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_LT(first, second) << "push ids sort by time";
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + second + u"/uid"_s).toString(), ada.uid);
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + second + u"/logUid"_s).toString(), uid);

    uploader.setEnabled(false);
    runTask(uploader.eraseServerCopy());
    stand.clock.advance(seconds(1));
    EXPECT_EQ(runTask(uploader.sendFeedback({u"Off"_s, {}}, &corner, std::nullopt)).kind,
              FeedbackOutcome::Kind::sent);
    runTask(uploader.feedbackRefreshed());
    const QString third = idOf(2);
    ASSERT_FALSE(third.isEmpty());
    EXPECT_EQ(stand.cloud.value(u"feedback/"_s + third + u"/log"_s).toBool(true), false);
    EXPECT_TRUE(stand.cloud.value(u"feedbackLogs/"_s + third).isNull());
    EXPECT_TRUE(stand.cloud.value(u"logs/"_s + uid).isNull()) << "no journal follows while sending is off";
    const auto events = journal.named(u"sendlog.feedback"_s);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[1].fields.at(1).value, JournalValue::word(u"google"_s));
}
