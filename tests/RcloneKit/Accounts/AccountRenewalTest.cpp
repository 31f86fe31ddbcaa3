// Token renewal through the real rclone, both versions, offline: the remotes' token_url points at a
// loopback fake of the sign-in service, the account answers come from a loopback fake behind the
// injected addresses, and every request to the services' real hosts meets a proxy that refuses it.
#include "RcloneKit/Accounts/AccountScan.h"
#include "RcloneKit/Accounts/NetworkAccountHTTP.h"
#include "RcloneKit/Accounts/RemoteToken.h"
#include "RcloneKit/Core/RcloneError.h"

#include "support/FakePrograms.h"
#include "support/Fixtures.h"
#include "support/LoopbackHttp.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::HttpRequest;
using FerrowTest::HttpResponder;
using FerrowTest::LoopbackHttp;
using FerrowTest::runTask;
using Case = AccountFailure::Case;

namespace {

// Builds the JSON text rclone keeps in a remote's token option. The expiry decides whether rclone
// takes the access token as usable or renews it with the refresh token.
QString tokenText(const QString& access, const QDateTime& expiry)
{
    const QJsonObject token{{u"access_token"_s, access},
                            {u"token_type"_s, u"Bearer"_s},
                            {u"refresh_token"_s, u"refresh-1"_s},
                            {u"expiry"_s, expiry.toString(Qt::ISODate)}};
    return QString::fromUtf8(QJsonDocument(token).toJson(QJsonDocument::Compact));
}

// This process's children that still run.
int runningChildren()
{
    int count = 0;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Entries of /proc that are not process ids, such as self, don't parse as a number.
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        // A process can end between the listing and this open, which is no error here.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself hold blanks or parentheses, so the
        // fields are split only after the last one. From "42 (a (b) c) S 17 1" this leaves S, 17
        // and 1, where rest[1] is the parent's id.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == ::getpid() && FerrowTest::isRunning(pid))
            ++count;
    }
    return count;
}

// Joins the real rclone, run through a recorder, to two loopback servers: services plays both the
// sign-in service and the account services, and proxy refuses what rclone sends to real hosts. A
// test adds remotes, sets grant or refuseFirst, calls detect, and then reads the counters,
// bearers, log lines and recorded runs.
class AccountRenewal : public FerrowTest::RcloneRuns {
protected:
    // How the sign-in service answers a renewal. With stall it never replies, so the client hangs
    // until something ends it.
    enum class Grant { fresh, expired, refused, stall };

    void SetUp() override
    {
        FerrowTest::RcloneRuns::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked again before its settings are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // rclone reaches the services' real hosts through a proxy; loopback addresses go direct.
        proxy.setHandler([](const HttpRequest&, HttpResponder& out) { out.reply(403, "no"); });
        m_proxy.emplace("HTTPS_PROXY", proxy.baseUrl().toString().toUtf8());
        services.setHandler([this](const HttpRequest& r, HttpResponder& out) { answer(r, out); });
        // The script must be written while settings.executable still names the real rclone. After
        // the assignment below it would exec itself without end.
        recorded =
            programs.addRecorder(u"rclone"_s, "exec " + QFile::encodeName(settings.executable) + " \"$@\"\n");
        settings.executable = recorded;
        // The user's own options never reach an account run.
        settings.extraFlags = {u"--dump"_s, u"headers,bodies,auth"_s, u"-vv"_s};
    }

    void addRemote(const QString& name, const QString& type, const QString& access, const QDateTime& expiry,
                   QList<QPair<QString, QString>> more = {})
    {
        // Without the slash stripped, the token address could become "//token", which answer would
        // not recognise as the renewal path.
        const QString base = services.baseUrl().toString(QUrl::StripTrailingSlash);
        more += {{u"token"_s, tokenText(access, expiry)},
                 {u"token_url"_s, base + u"/token"_s},
                 {u"auth_url"_s, base + u"/auth"_s}};
        config.addRemote(name, type, more);
    }

    // One handler serves both roles and tells them apart by path: /token is a renewal and counts
    // in grants, anything else is an account request and counts in asked.
    void answer(const HttpRequest& r, HttpResponder& out)
    {
        if (r.path() == "/token") {
            ++grants;
            switch (grant) {
            case Grant::fresh:
                out.reply(200,
                          R"({"access_token":"new-access","token_type":"Bearer","refresh_token":"refresh-1",)"
                          R"("expires_in":3600})");
                return;
            case Grant::expired:
                out.reply(
                    400,
                    R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
                return;
            case Grant::refused:
                out.reply(
                    401,
                    R"({"error":"invalid_client","error_description":"The OAuth client was not found."})");
                return;
            case Grant::stall:
                return;
            }
        }
        const QByteArray bearer = r.headers.value("authorization");
        // Counted before the refusal, so asked holds refused requests too and refuseFirst hits
        // only the very first one.
        ++asked;
        if (refuseFirst && asked == 1) {
            out.reply(401, "{}");
            return;
        }
        if (r.path() == "/drive/v3/about")
            out.reply(200, R"({"user":{"emailAddress":"ada@example.com","displayName":"Ada"}})");
        else
            out.reply(200, R"({"email":"bob@example.com","name":{"display_name":"Bob"}})");
        // Reached only by requests that got an account, so a refused token never shows up in
        // bearers.
        bearers.append(QString::fromUtf8(bearer));
    }

    // Reads settings at the time of the call, so a test that changes the configuration path must
    // do so first. The log callback writes to the fixture's lines, which ties the detector's use
    // to the life of the fixture.
    AccountDetector detector()
    {
        AccountDetector d;
        d.rclone = std::make_shared<RcloneAccountRuns>(RcloneService(settings));
        LockedHttp::Limits limits = NetworkAccountHTTP::defaultLimits();
        // Ten seconds is well below the 60 that runTask is given in detect, so a stuck account
        // request ends as a result and not as a test that runs out of time.
        limits.idle = 10s;
        limits.total = 10s;
        d.http = std::make_shared<NetworkAccountHTTP>(AllowedHosts::loopbackForTests(), limits);
        // Both services share one address; answer sends the Drive or the Dropbox account by the
        // path asked for.
        d.endpoints = AccountEndpoints{services.baseUrl(), services.baseUrl()};
        d.diagnostics = [this](const QString& line) { lines.append(line); };
        return d;
    }

    Detection detect(const QString& name, const QString& type,
                     std::optional<RemoteFacts> facts = std::nullopt)
    {
        return runTask(detector().detect(Remote{name, type, {}}, std::move(facts)), 60s);
    }

    // Reads the configuration back through rclone itself, which shows the token that it really
    // stored.
    QByteArray dump()
    {
        return FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, program()).output;
    }

    // The verbs of the runs, in order.
    QStringList verbs() const
    {
        QStringList out;
        // A config run is listed as dump and the others by their first argument, so the verbs can
        // be compared as a short list.
        for (const QStringList& run : programs.runs(u"rclone"_s))
            out.append(run.value(0) == u"config"_s ? u"dump"_s : run.value(0));
        return out;
    }

    LoopbackHttp proxy;
    LoopbackHttp services;
    FerrowTest::FakePrograms programs;
    QString recorded;
    // Optional because the proxy's address is known only in SetUp. Declared after proxy, it is
    // also destroyed before it.
    std::optional<FerrowTest::ScopedVariable> m_proxy;
    Grant grant = Grant::fresh;
    bool refuseFirst = false;
    int grants = 0;
    int asked = 0;
    QStringList bearers;
    QStringList lines;
};

// Taken from the real clock, because rclone compares the expiry with the real time and must find
// it two days past.
const QDateTime kPast = QDateTime::currentDateTimeUtc().addDays(-2);

} // namespace

// The sequence under test is dump, a harmless command, dump: the first reads the expired token,
// the command makes rclone renew and save it, and the second reads the new one for the account
// request.
TEST_P(AccountRenewal, AnExpiredTokenIsRenewedByRcloneAndThenAsked)
{
    addRemote(u"gd"_s, u"drive"_s, u"old-access"_s, kPast);
    addRemote(u"team"_s, u"drive"_s, u"old-access"_s, kPast, {{u"team_drive"_s, u"0ATeam"_s}});
    addRemote(u"box"_s, u"dropbox"_s, u"old-access"_s, kPast);
    // These facts make the detector renew with lsjson; the other two remotes have no facts and use
    // about.
    RemoteFacts shared;
    shared.type = u"drive"_s;
    shared.sharedDrive = true;
    struct Row {
        QString name;
        QString type;
        std::optional<RemoteFacts> facts;
        QString verb;
        QString email;
    };
    for (const Row& row : {Row{u"gd"_s, u"drive"_s, {}, u"about"_s, u"ada@example.com"_s},
                           Row{u"team"_s, u"drive"_s, shared, u"lsjson"_s, u"ada@example.com"_s},
                           Row{u"box"_s, u"dropbox"_s, {}, u"about"_s, u"bob@example.com"_s}}) {
        // The counter and the recorded runs go on over all three rows, so each row is compared
        // with the state just before it.
        const int before = grants;
        const qsizetype runsBefore = programs.runs(u"rclone"_s).size();
        const Detection result = detect(row.name, row.type, row.facts);
        // The message is built only when the assertion fails, and then the result holds the
        // failure that std::get asks for.
        ASSERT_TRUE(std::holds_alternative<DetectedAccount>(result))
            << row.name.toStdString() << " " << std::get<AccountFailure>(result).kindWord().toStdString();
        EXPECT_EQ(std::get<DetectedAccount>(result).email, row.email);
        EXPECT_EQ(grants, before + 1) << row.name.toStdString();
        EXPECT_EQ(verbs().mid(runsBefore), (QStringList{u"dump"_s, row.verb, u"dump"_s}))
            << row.name.toStdString();
        EXPECT_EQ(TokenReader::read(dump(), row.name).accessToken(), u"new-access"_s);
    }
    // Three rows, one account request each, and all with the new token: the expired one was never
    // sent to the account service.
    EXPECT_EQ(bearers, QStringList(3, u"Bearer new-access"_s));
    // Exactly their own flags: none of the user's options reached a run.
    for (const QStringList& run : programs.runs(u"rclone"_s)) {
        EXPECT_FALSE(run.contains(u"--dump"_s)) << run.join(u' ').toStdString();
        EXPECT_FALSE(run.contains(u"-vv"_s));
    }
}

// The error code decides the kind: invalid_grant means the user is signed out, invalid_client that
// the client was refused. Neither renewal saves a token, so the same two remotes serve for both
// rounds.
TEST_P(AccountRenewal, ARefusedRenewalIsADeadSignIn)
{
    addRemote(u"gd"_s, u"drive"_s, u"old-access"_s, kPast);
    addRemote(u"box"_s, u"dropbox"_s, u"old-access"_s, kPast);
    for (const auto& [refusal, failure] :
         {std::pair{Grant::expired, Case::signedOut}, std::pair{Grant::refused, Case::clientRefused}}) {
        grant = refusal;
        for (const auto& [name, type] : {std::pair{u"gd"_s, u"drive"_s}, std::pair{u"box"_s, u"dropbox"_s}}) {
            const Detection result = detect(name, type);
            ASSERT_TRUE(std::holds_alternative<AccountFailure>(result)) << name.toStdString();
            EXPECT_EQ(std::get<AccountFailure>(result), AccountFailure(failure)) << name.toStdString();
        }
    }
    // After a refused renewal there is nothing valid to ask with, so the account service must not
    // hear from any of the four attempts.
    EXPECT_EQ(asked, 0);
}

// The token has two days left, so the first dump leads straight to an account request. The 401
// then causes the about run, a second dump and a second request, and asked ends at 2. The retry
// happens once only.
TEST_P(AccountRenewal, AFreshTokenRefusedOnceIsAskedAgainAfterARenewal)
{
    addRemote(u"gd"_s, u"drive"_s, u"old-access"_s, QDateTime::currentDateTimeUtc().addDays(2));
    refuseFirst = true;
    const Detection result = detect(u"gd"_s, u"drive"_s);
    ASSERT_TRUE(std::holds_alternative<DetectedAccount>(result));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(verbs(), (QStringList{u"dump"_s, u"about"_s, u"dump"_s}));
    EXPECT_TRUE(lines.contains(u"the service refused the token, refreshing once"_s));
}

TEST_P(AccountRenewal, ALockedConfigurationCostsOneRun)
{
    const QString locked = config.folder() + u"/locked.conf"_s;
    // The encrypted fixture is copied into the test's own folder, so that a run cannot change the
    // original.
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-two-remotes.conf"), locked));
    settings.configPath = locked;
    QStringList updates;
    // The clock and the detector are temporaries, but they live to the end of the full statement,
    // and runTask returns only after the scan is done.
    runTask(AccountScan::run({{u"a"_s, u"drive"_s, {}}, {u"b"_s, u"dropbox"_s, {}}, {u"c"_s, u"drive"_s, {}}},
                             {}, detector(), 150s, *std::make_shared<BootClock>(),
                             [&updates](const QString& name, const std::optional<Detection>& result) {
                                 updates.append(
                                     name + u'=' +
                                     (result ? std::get<AccountFailure>(*result).kindWord() : u"none"_s));
                             }),
            60s);
    // An update without a result marks the start of a check. Only a has one: its locked answer
    // holds for the whole configuration, so b and c get it without a run of their own.
    EXPECT_EQ(updates, (QStringList{u"a=none"_s, u"a=locked"_s, u"b=locked"_s, u"c=locked"_s}));
    EXPECT_EQ(programs.runs(u"rclone"_s).size(), 1);
}

// Each remote has one second while its renewal hangs. Two timeouts in a row are taken as a service
// that won't answer, so c is given the same failure without being tried and a long list doesn't
// cost a second per remote.
TEST_P(AccountRenewal, AStallingServiceTimesOutTwiceThenHoldsTheRest)
{
    grant = Grant::stall;
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        addRemote(name, u"drive"_s, u"old-access"_s, kPast);
    BootClock clock;
    QStringList updates;
    runTask(AccountScan::run({{u"a"_s, u"drive"_s, {}}, {u"b"_s, u"drive"_s, {}}, {u"c"_s, u"drive"_s, {}}},
                             {}, detector(), 1s, clock,
                             [&updates](const QString& name, const std::optional<Detection>& result) {
                                 updates.append(
                                     name + u'=' +
                                     (result ? std::get<AccountFailure>(*result).kindWord() : u"none"_s));
                             }),
            60s);
    EXPECT_EQ(updates, (QStringList{u"a=none"_s, u"a=took too long"_s, u"b=none"_s, u"b=took too long"_s,
                                    u"c=took too long"_s}));
    // Each of the first two got as far as its renewal (on a loaded machine the limit may end one
    // sooner); the third ran nothing.
    const QList<QStringList> runs = programs.runs(u"rclone"_s);
    // At most a dump and an about run for each of a and b, 2 x 2 = 4. The lower bound is a dump
    // for each.
    EXPECT_LE(runs.size(), 4);
    EXPECT_GE(verbs().count(u"dump"_s), 2);
    // The list is searched for a whole argument, so only the remote c given as "c:" would match,
    // not a path that contains those letters.
    for (const QStringList& run : runs)
        EXPECT_FALSE(run.contains(u"c:"_s)) << run.join(u' ').toStdString();
    // The rclone runs left hanging on the renewal must be ended with their time limit, or they
    // would stay behind as children of this process.
    EXPECT_EQ(runningChildren(), 0);
}

FERROW_ON_BOTH_RCLONES(AccountRenewal);

TEST(RcloneAccountRuns, CarryOnlyTheirOwnFlags)
{
    QProcessEnvironment environment;
    // rclone also reads its flags from RCLONE_ variables, so leaving out the user's extra options
    // is not enough. Those that change logging, remote control or certificate checks are dropped.
    // Those that locate or unlock the configuration, define a remote or name a client must stay,
    // or the run would see other remotes than the user has.
    for (const auto& [key, kept] :
         std::vector<std::pair<QString, bool>>{{u"RCLONE_DUMP"_s, false},
                                               {u"RCLONE_VERBOSE"_s, false},
                                               {u"RCLONE_LOG_LEVEL"_s, false},
                                               {u"RCLONE_LOG_FILE"_s, false},
                                               {u"RCLONE_RC"_s, false},
                                               {u"RCLONE_NO_CHECK_CERTIFICATE"_s, false},
                                               {u"RCLONE_CONFIG"_s, true},
                                               {u"RCLONE_CONFIG_PASS"_s, true},
                                               {u"RCLONE_CONFIG_GD_TYPE"_s, true},
                                               {u"RCLONE_PASSWORD_COMMAND"_s, true},
                                               {u"RCLONE_CACHE_DIR"_s, true},
                                               {u"RCLONE_DRIVE_CLIENT_ID"_s, true},
                                               {u"RCLONE_DROPBOX_CLIENT_ID"_s, true},
                                               {u"HTTPS_PROXY"_s, true},
                                               {u"PATH"_s, true}}) {
        // Keys pile up in one environment over the loop, so a later key is also filtered in the
        // presence of the earlier ones.
        environment.insert(key, u"1"_s);
        EXPECT_EQ(RcloneAccountRuns::withoutFlagVariables(environment).contains(key), kept)
            << key.toStdString();
    }
    // One attempt with short timeouts: the command is run to renew a token, and repeating it would
    // only delay the answer.
    const QStringList limits{u"--contimeout"_s, u"10s"_s, u"--timeout"_s,           u"20s"_s,
                             u"--retries"_s,    u"1"_s,   u"--low-level-retries"_s, u"1"_s};
    const QStringList about = QStringList{u"about"_s, u"gd:"_s, u"--json"_s} + limits;
    // The listing is kept small, with folders of the top level only and no MIME types, as its
    // content isn't what the run is for.
    const QStringList top =
        QStringList{u"lsjson"_s, u"gd:"_s, u"--dirs-only"_s, u"--max-depth"_s, u"1"_s, u"--no-mimetype"_s} +
        limits;
    // The command depends on whether the two flags agree: both false or both true gives about, and
    // one without the other gives lsjson.
    EXPECT_EQ(RcloneAccountRuns::refreshArguments(u"gd"_s, false, false), about);
    EXPECT_EQ(RcloneAccountRuns::refreshArguments(u"gd"_s, true, true), about);
    EXPECT_EQ(RcloneAccountRuns::refreshArguments(u"gd"_s, true, false), top);
    EXPECT_EQ(RcloneAccountRuns::refreshArguments(u"gd"_s, false, true), top);
    // A name rclone would read as a flag never reaches its command line.
    EXPECT_THROW(RcloneAccountRuns::refreshArguments(u"--dump"_s, false, false), RcloneError);
}
