#include "RcloneKit/Updates/UpdateFailure.h"
#include "RcloneKit/Updates/UpdateState.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Retry = UpdateFailure::Retry;
using Case = UpdateFailure::Case;

TEST(UpdateFailure, EachCaseHasItsRetryClassAndIntegrityFlag)
{
    struct Row {
        UpdateFailure failure;
        Retry retry;
        bool integrity;
    };
    const Row rows[] = {
        {UpdateFailure::siteError(503), Retry::soon, false},
        {UpdateFailure::notPublishedYet(u"1.70.0"_s), Retry::soon, false},
        {UpdateFailure::engineFailed(u"boom"_s), Retry::later, false},
        {UpdateFailure::wrongVersion(u"1.68.2"_s, u"1.68.1"_s), Retry::blocked, true},
        {UpdateFailure::skippedVersion(u"1.68.2"_s), Retry::blocked, false},
        {UpdateFailure(Case::offline), Retry::soon, false},
        {UpdateFailure(Case::timedOut), Retry::soon, false},
        {UpdateFailure(Case::unreadableVersionFile), Retry::soon, false},
        {UpdateFailure(Case::insecureRedirect), Retry::later, true},
        {UpdateFailure(Case::tooBig), Retry::later, true},
        {UpdateFailure(Case::checksumMissing), Retry::blocked, true},
        {UpdateFailure(Case::checksumMismatch), Retry::blocked, true},
        {UpdateFailure(Case::signatureRefused), Retry::blocked, true},
        {UpdateFailure(Case::engineSavedNothing), Retry::later, false},
        {UpdateFailure(Case::wrongContents), Retry::blocked, true},
        {UpdateFailure(Case::doesNotRun), Retry::blocked, true},
        {UpdateFailure(Case::wrongArch), Retry::blocked, true},
        {UpdateFailure(Case::cannotSave), Retry::later, false},
        {UpdateFailure::noReleaseKey(u"/usr/bin/rclone"_s), Retry::later, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.failure.retry(), row.retry) << row.failure.word().toStdString();
        EXPECT_EQ(row.failure.isIntegrity(), row.integrity) << row.failure.word().toStdString();
    }
    EXPECT_EQ(UpdateFailure::siteError(503).plain(), u"The download site had a problem (code 503)."_s);
    EXPECT_EQ(UpdateFailure::wrongVersion(u"1.68.2"_s, u"1.68.1"_s).plain(),
              u"The new rclone says it is version 1.68.1, not 1.68.2."_s);
    EXPECT_EQ(UpdateFailure::engineFailed(u"no luck."_s).plain(), u"rclone's own updater failed: no luck."_s);
    EXPECT_EQ(UpdateFailure::engineFailed(u"no luck"_s).plain(), u"rclone's own updater failed: no luck."_s);
}

TEST(UpdateFailure, FromMapsEveryOtherError)
{
    const auto from = [](auto error) { return UpdateFailure::from(std::make_exception_ptr(error)); };
    EXPECT_EQ(from(UpdateFailure::siteError(502)), UpdateFailure::siteError(502));
    const UpdateFailure long300 = from(std::runtime_error(std::string(300, 'e')));
    EXPECT_EQ(long300, UpdateFailure::engineFailed(QString(140, u'e')));
    // A cut never splits a character made of two UTF-16 units.
    const UpdateFailure emoji = from(std::runtime_error(std::string(139, 'e') + "\xF0\x9F\x98\x80 and on"));
    EXPECT_EQ(emoji.text(), QString(139, u'e'));
    EXPECT_EQ(from(42).kind(), Case::engineFailed);

    struct Row {
        QNetworkReply::NetworkError error;
        Case expected;
    };
    const Row rows[] = {
        {QNetworkReply::TimeoutError, Case::timedOut},
        {QNetworkReply::ConnectionRefusedError, Case::offline},
        {QNetworkReply::RemoteHostClosedError, Case::offline},
        {QNetworkReply::HostNotFoundError, Case::offline},
        {QNetworkReply::TemporaryNetworkFailureError, Case::offline},
        {QNetworkReply::NetworkSessionFailedError, Case::offline},
        {QNetworkReply::UnknownNetworkError, Case::offline},
        {QNetworkReply::OperationCanceledError, Case::offline},
        {QNetworkReply::ProxyConnectionRefusedError, Case::offline},
        {QNetworkReply::ContentNotFoundError, Case::offline},
        {QNetworkReply::SslHandshakeFailedError, Case::insecureRedirect},
        {QNetworkReply::InsecureRedirectError, Case::insecureRedirect},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UpdateFailure::from(row.error).kind(), row.expected) << int(row.error);
}

TEST(UpdateState, WorkingStatesAndJournalFields)
{
    const QDateTime at(QDate(2026, 12, 19), QTime(10, 0), QTimeZone::utc());
    struct Row {
        UpdateState state;
        bool working;
        QString fields;
    };
    const Row rows[] = {
        {UpdateState::upToDate(u"1.68.2"_s, at), false, u"state=up_to_date version=1.68.2"_s},
        {UpdateState::waiting(u"1.69.0"_s), true, u"state=waiting version=1.69.0"_s},
        {UpdateState::downloading(u"1.69.0"_s, 0.5), true, u"state=downloading version=1.69.0"_s},
        {UpdateState::verifying(u"1.69.0"_s), true, u"state=verifying version=1.69.0"_s},
        {UpdateState::installing(u"1.69.0"_s), true, u"state=installing version=1.69.0"_s},
        {UpdateState::installed(u"1.69.0"_s, at), false, u"state=installed version=1.69.0"_s},
        {UpdateState::failed(UpdateFailure(Case::offline), at), false,
         u"state=failed why=offline detail=No internet connection."_s},
        {UpdateState::current(), false, u"state=current"_s},
        {UpdateState::checking(), true, u"state=checking"_s},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.state.isWorking(), row.working) << row.fields.toStdString();
        QStringList pairs;
        for (const JournalField& field : row.state.journalFields())
            pairs << field.key + u'=' + field.value.text();
        EXPECT_EQ(pairs.join(u' '), row.fields);
    }
    EXPECT_EQ(UpdateState::failed(UpdateFailure(Case::offline), at).journalFields().at(2).value.kind(),
              JournalValue::Kind::message);
    EXPECT_NE(UpdateState::downloading(u"1.69.0"_s, 0.5), UpdateState::downloading(u"1.69.0"_s, 0.6));
    EXPECT_EQ(UpdateState(), UpdateState::current());
}

TEST(UpdateRecord, CodesOnlyThePresentKeysWithDatesFrom2001)
{
    const auto json = [](const UpdateRecord& record) {
        return QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
    };
    const auto read = [](const char* text) {
        return UpdateRecord::fromJson(QJsonDocument::fromJson(QByteArray(text)).object());
    };
    EXPECT_EQ(json({}), u"{}"_s);
    EXPECT_EQ(read("{}"), UpdateRecord{});

    const QDateTime day2(QDate(2001, 1, 2), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(json({.lastCheck = day2}), u"{\"lastCheck\":86400}"_s);

    const UpdateRecord full{.lastCheck = day2.addMSecs(500),
                            .installedVersion = u"1.68.2"_s,
                            .installedAt = day2.addYears(20),
                            .installedBy = UpdateCheck::checksumOnly,
                            .blockedVersion = u"1.69.0"_s,
                            .blockedAt = day2.addDays(-1)};
    EXPECT_EQ(UpdateRecord::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toJson().value(u"installedBy"_s).toString(), u"checksumOnly"_s);
    EXPECT_EQ(full.toJson().value(u"blockedAt"_s).toDouble(), 0.0);

    // Unknown keys are ignored and null reads as absent.
    EXPECT_EQ(read(R"({"lastCheck":86400,"future":true,"blockedVersion":null})"),
              (UpdateRecord{.lastCheck = day2}));
    EXPECT_EQ(read(R"({"installedBy":"rcloneSignature"})")->installedBy, UpdateCheck::rcloneSignature);
    // A value of the wrong kind, an unknown proof or a date no calendar holds makes the record unreadable.
    for (const char* bad : {R"({"installedBy":"byHand"})", R"({"lastCheck":"yesterday"})",
                            R"({"installedVersion":168})", R"({"blockedAt":1e300})"})
        EXPECT_FALSE(read(bad)) << bad;
}

TEST(UpdateRecord, DatesAfterNowCountAsNow)
{
    const QDateTime now(QDate(2026, 12, 19), QTime(10, 0), QTimeZone::utc());
    const UpdateRecord record{
        .lastCheck = now.addYears(3), .blockedVersion = u"1.69.0"_s, .blockedAt = now.addDays(2)};
    const UpdateRecord clamped = record.clampedTo(now);
    EXPECT_EQ(clamped.lastCheck, now);
    EXPECT_EQ(clamped.blockedAt, now);
    const UpdateRecord past{.lastCheck = now.addDays(-1)};
    EXPECT_EQ(past.clampedTo(now), past);
}

TEST(UpdateSchedule, Defaults)
{
    const UpdateSchedule schedule;
    EXPECT_EQ(schedule.launchDelay, std::chrono::seconds(5));
    EXPECT_EQ(schedule.poll, std::chrono::minutes(15));
    EXPECT_EQ(schedule.every, std::chrono::hours(24));
    EXPECT_EQ(schedule.retryAfterTrouble, std::chrono::hours(1));
    EXPECT_EQ(schedule.idlePoll, std::chrono::seconds(30));
    EXPECT_EQ(schedule.blockFor, std::chrono::seconds(604'800));
    EXPECT_EQ(schedule.engineDeadline, std::chrono::minutes(5));
    EXPECT_EQ(schedule.probeTimeout, std::chrono::seconds(30));
    EXPECT_EQ(schedule.minimumProgramBytes, 1'000'000);
}
