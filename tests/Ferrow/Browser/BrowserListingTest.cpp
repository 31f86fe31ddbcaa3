// Listing a place: late answers dropped, the slow flag, the cache rule, and failures from a real
// rclone on a throw-away configuration (the fake gives only the sign-in texts).

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Core/HostKeyRefusal.h"
#include "RcloneKit/Remotes/ConfigFacts.h"
#include "RcloneKit/Setup/KnownHosts.h"

#include "support/FakeRclone.h"
#include "support/JournalCapture.h"
#include "support/Paths.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

// A remote lister that holds every answer until the test releases it.
struct HeldLister {
    // One listing the panel asked for. The test and the waiting coroutine share it, so it stays
    // alive after the panel has moved on to another place.
    struct Call {
        RemoteLocation place;
        AsyncEvent release;
        QList<RemoteEntry> answer;
        std::optional<RcloneError> failure;
    };
    // Kept in the order the panel asked: calls[0] is the oldest listing and calls.last() the
    // newest. A test picks the one it wants to answer by its position.
    QList<std::shared_ptr<Call>> calls;

    // Static, with the shared pointer taken by value, so the suspended coroutine owns its call and
    // needs nothing from the lister. The answer and the failure are read after the wait, so a test
    // may fill them in at any time before release.set().
    static QCoro::Task<QList<RemoteEntry>> answer(std::shared_ptr<Call> call)
    {
        co_await call->release.wait();
        // A failure wins over an answer. A call released with neither set gives an empty list,
        // which counts as a successful listing of an empty place.
        if (call->failure)
            throw *call->failure;
        co_return call->answer;
    }

    // Starts from the standard listers and replaces the remote one alone. The lambda keeps a
    // pointer to this object, so the HeldLister must outlive the panel that uses it.
    BrowserListers listers()
    {
        BrowserListers out = BrowserListers::standard();
        // The cancel token is ignored on purpose: a listing the panel has given up can still
        // answer late, which is what the tests of dropped answers need.
        out.remote = [this](RcloneService, RemoteLocation place, CancelToken) {
            auto call = std::make_shared<Call>();
            call->place = place;
            calls.append(call);
            return answer(call);
        };
        return out;
    }
};

// Makes entries that differ in name alone, placed under the given location, since the tests
// compare rows by name.
QList<RemoteEntry> entriesIn(const RemoteLocation& place, const QStringList& names)
{
    QList<RemoteEntry> out;
    for (const QString& name : names)
        out.append(RemoteEntry(std::nullopt, place.child(name), false, 1));
    return out;
}

QStringList rowNames(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& row : panel.rows())
        out.append(row.name());
    return out;
}

// The order of the members matters: the panel is built from the host and the lister, so both are
// declared before it and destroyed after it.
class HeldPanel : public ::testing::Test {
protected:
    // This body runs after the panel member has been built, so the service is in place before the
    // first go() but not at the panel's construction.
    HeldPanel() { host.rclone = RcloneService(RcloneSettings()); }

    FerrowTest::BrowserTestHost host;
    HeldLister lister;
    BrowserModel panel{host, BrowserModel::Side::remote, lister.listers()};
};

} // namespace

TEST_F(HeldPanel, AnAnswerOfAPlaceLeftBehindIsDroppedWhenItComesLast)
{
    FerrowTest::JournalCapture journal;
    const RemoteLocation first(QStringLiteral("r"), QStringLiteral("first"));
    const RemoteLocation second(QStringLiteral("r"), QStringLiteral("second"));
    panel.go(first);
    panel.go(second);
    // Both requests have reached the lister without the event loop running, so go() starts its
    // listing at once. The second go() does not wait for the first answer.
    ASSERT_EQ(lister.calls.size(), 2);
    lister.calls[0]->answer = entriesIn(first, {"old"});
    lister.calls[1]->answer = entriesIn(second, {"new a", "new b"});

    // The newer listing is answered first, and the older one once the panel has settled. An answer
    // taken merely because it came last would put "old" back in the rows.
    lister.calls[1]->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    lister.calls[0]->release.set();
    // A dropped answer leaves no sign to wait for, so the loop is run once to let the late
    // coroutine finish before the checks.
    QCoreApplication::processEvents();

    EXPECT_EQ(rowNames(panel), (QStringList{"new a", "new b"}));
    EXPECT_EQ(panel.location(), second);
    // The late answer is not kept for later either: going back to the first place would have to
    // start from nothing.
    EXPECT_FALSE(panel.cache().contains(first));
    const auto listed = journal.take(QStringLiteral("browse.listed"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(listed.first(), "place").text(), second.argument());
    EXPECT_EQ(host.works, QStringList{"r"});
}

TEST_F(HeldPanel, APlaceListedBeforeShowsFromMemoryWhileItIsListedAgain)
{
    FerrowTest::JournalCapture journal;
    const RemoteLocation a(QStringLiteral("r"), QStringLiteral("a"));
    const RemoteLocation b(QStringLiteral("r"), QStringLiteral("b"));
    panel.go(a);
    // A place never listed before has nothing to show, so the phase is loading and the rows are
    // empty. Compare goBack() below, where the phase is loaded at once.
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::loading());
    EXPECT_TRUE(panel.rows().isEmpty());
    lister.calls.last()->answer = entriesIn(a, {"x", "y"});
    lister.calls.last()->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    panel.go(b);
    lister.calls.last()->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    // Empties the journal of the first two listings, so that the count further down covers the
    // return to the first place alone.
    journal.take();

    panel.goBack();
    // Loaded and refreshing hold together here: the remembered rows x and y are on show while the
    // new listing is still held.
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::loaded());
    EXPECT_TRUE(panel.refreshing());
    EXPECT_EQ(rowNames(panel), (QStringList{"x", "y"}));
    lister.calls.last()->answer = entriesIn(a, {"x", "y", "z"});
    lister.calls.last()->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    EXPECT_EQ(rowNames(panel), (QStringList{"x", "y", "z"}));
    auto listed = journal.take(QStringLiteral("browse.listed"));
    ASSERT_EQ(listed.size(), 1);
    // The field tells how the place was first shown, not where the final rows came from: z arrived
    // with the fresh answer, yet the record says from memory.
    EXPECT_TRUE(FerrowTest::fieldOf(listed.first(), "from_mem").toBool());

    // A refresh keeps what is shown until its answer comes, and is never from memory.
    panel.refresh();
    EXPECT_EQ(rowNames(panel), (QStringList{"x", "y", "z"}));
    lister.calls.last()->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    listed = journal.take(QStringLiteral("browse.listed"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_FALSE(FerrowTest::fieldOf(listed.first(), "from_mem").toBool());
}

TEST_F(HeldPanel, TheSlowFlagRisesAfterAQuarterSecondOfTheCurrentListingOnly)
{
    panel.go(RemoteLocation(QStringLiteral("r"), QStringLiteral("a")));
    // The clock is moved by hand, so no real time passes. At 200 ms the first listing is still 50
    // ms short of the limit.
    host.manualClock.advance(200ms);
    EXPECT_FALSE(panel.slow());
    // A new place restarts the wait; the first one's timer no longer counts.
    panel.go(RemoteLocation(QStringLiteral("r"), QStringLiteral("b")));
    // 300 ms have now passed since the first go(), but 100 ms since the second. A timer left over
    // from the first place would have raised the flag at 250 ms.
    host.manualClock.advance(100ms);
    EXPECT_FALSE(panel.slow());
    // 100 ms and 150 ms make 250 ms for the second place, which is exactly when the flag must be
    // up.
    host.manualClock.advance(150ms);
    EXPECT_TRUE(panel.slow());
    EXPECT_TRUE(panel.refreshing());
    lister.calls[1]->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    // The flag falls with the answer, so it describes the listing under way and not the last one
    // finished.
    EXPECT_FALSE(panel.slow());
    // The answer of the place left behind, released now, changes nothing.
    lister.calls[0]->failure = RcloneError::failed(3, QString());
    lister.calls[0]->release.set();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::loaded());
}

TEST_F(HeldPanel, TheCacheIsEmptiedWholeOnceItHoldsMoreThanAHundredPlaces)
{
    // Runs from f0 to f101, which is 102 places. Each one is settled before the next go(), because
    // an answer for a place left behind would not be cached. The answers are empty lists, and
    // those are cached too.
    for (int i = 0; i <= 101; ++i) {
        panel.go(RemoteLocation(QStringLiteral("r"), QStringLiteral("f%1").arg(i)));
        lister.calls.last()->release.set();
        ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    }
    // 101 places were cached when the 102nd came back: it stays alone.
    ASSERT_EQ(panel.cache().size(), 1);
    // The limit is tested before the new place is added. When f100 comes back the cache holds 100,
    // which is not more than a hundred, so it grows to 101. When f101 comes back it holds 101, so
    // everything is dropped and f101 goes in.
    EXPECT_TRUE(panel.cache().contains(RemoteLocation(QStringLiteral("r"), QStringLiteral("f101"))));
}

TEST_F(HeldPanel, SignInFailuresMarkTheRemoteAndAreOfferedAgainAfterASignIn)
{
    host.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
    const RemoteLocation place(QStringLiteral("gd"), QStringLiteral("Work"));
    panel.go(place);
    // The error carries no remote name, so the panel has to fill in the remote of the open place
    // before it tells the host.
    lister.calls.last()->failure = RcloneError::signInExpired();
    lister.calls.last()->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    ASSERT_EQ(host.expired.size(), 1);
    EXPECT_EQ(host.expired[0].first, QStringLiteral("gd"));
    EXPECT_EQ(host.expired[0].second.kind(), AccountFailure::Case::signedOut);
    // rclone named no remote: the open place's remote is the one shown.
    EXPECT_EQ(panel.failure(), RcloneError::signInExpired(QStringLiteral("gd")));
    EXPECT_TRUE(panel.signInExpired());
    EXPECT_FALSE(panel.canReach());
    EXPECT_EQ(panel.signInRemote(), QStringLiteral("gd"));

    // A sign-in elsewhere: the panel lists again and the answer clears the failure.
    panel.retryAfterSignIn();
    // The retry started a new listing by itself. The count is checked first, because calls.last()
    // would otherwise still be the call already answered.
    ASSERT_EQ(lister.calls.size(), 2);
    lister.calls.last()->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    EXPECT_FALSE(panel.signInExpired());
    EXPECT_TRUE(panel.canReach());
    EXPECT_EQ(host.works, QStringList{"gd"});

    // While a listing loads, the account checks do not make it look signed out.
    host.problems.insert(QStringLiteral("gd"), AccountFailure(AccountFailure::Case::signedOut));
    panel.refresh();
    EXPECT_FALSE(panel.signInExpired());
    // A refused client is a different case from an expired sign-in: it raises signInRefused() and
    // reaches the host as clientRefused.
    lister.calls.last()->failure = RcloneError::clientRefused(QStringLiteral("gd"));
    lister.calls.last()->release.set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    EXPECT_TRUE(panel.signInRefused());
    EXPECT_EQ(host.expired.last().second.kind(), AccountFailure::Case::clientRefused);
    // A cancelled listing is never shown as a failure.
    panel.refresh();
    lister.calls.last()->failure = RcloneError::cancelled();
    lister.calls.last()->release.set();
    QCoreApplication::processEvents();
    // What still shows is the refusal from the listing before: the cancelled one neither replaces
    // it nor clears it.
    EXPECT_TRUE(panel.signInRefused());
}

namespace {

// The same panel with its default listers, so listings run a real rclone. The configuration is
// declared first and destroyed last, after the panel and the host that use it.
class RealRclonePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        RcloneSettings settings;
        settings.executable = FerrowTest::TempRcloneConfig::rcloneProgram();
        settings.configPath = config.configPath();
        host.rclone = RcloneService(settings);
        host.addRemote(QStringLiteral("local"));
        data = config.dataFolder();
        QDir().mkpath(data + "/photos");
        QFile file(data + "/photos/IMG_0001.JPG");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its photo.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
    }
    // The wait is long because a real process has to start, read its configuration and answer.
    bool settled()
    {
        return spinUntil([&] { return !panel.refreshing(); }, 30s);
    }

    FerrowTest::TempRcloneConfig config;
    QString data;
    FerrowTest::BrowserTestHost host;
    BrowserModel panel{host, BrowserModel::Side::remote};
};

} // namespace

TEST_F(RealRclonePanel, AMissingFolderFailsWithAWarningFirstThenInfo)
{
    FerrowTest::JournalCapture journal;
    // A listing that works comes first, so the failure that follows is due to the missing folder
    // and not to the set-up.
    panel.go(RemoteLocation(QStringLiteral("local"), data + "/photos"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rowNames(panel), QStringList{"IMG_0001.JPG"});
    EXPECT_EQ(host.works, QStringList{"local"});

    const RemoteLocation missing(QStringLiteral("local"), data + "/missing");
    panel.go(missing);
    ASSERT_TRUE(settled());
    // The same place fails a second time in a row, which is what makes the second record a repeat.
    panel.refresh();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(panel.failure().has_value());
    const auto* failed = panel.failure()->as<RcloneError::Failed>();
    ASSERT_NE(failed, nullptr);
    // 3 is rclone's exit code for a directory that was not found.
    EXPECT_EQ(failed->status, 3);
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::failed(panel.failure()->errorDescription()));
    const auto events = journal.take(QStringLiteral("browse.list_failed"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].level, JournalLevel::warning);
    // The first failure of the place is a warning with "again" false. The repeat is logged as info
    // with "again" true, so a place that keeps failing does not fill the journal with warnings.
    EXPECT_FALSE(FerrowTest::fieldOf(events[0], "again").toBool());
    EXPECT_EQ(events[1].level, JournalLevel::info);
    EXPECT_TRUE(FerrowTest::fieldOf(events[1], "again").toBool());
    EXPECT_EQ(FerrowTest::fieldOf(events[1], "cause").text(), panel.failure()->word());
    EXPECT_EQ(FerrowTest::fieldOf(events[1], "place").text(), missing.argument());
}

TEST_F(RealRclonePanel, ALockedConfigurationAsksForItsPassword)
{
    // The encrypted fixture is copied into the test's own folder, so rclone never works on the
    // shared file.
    const QString locked = config.folder() + "/locked.conf";
    ASSERT_TRUE(
        QFile::copy((FerrowTest::fixturesDir() + QStringLiteral("/rclone/encrypted-rclone.conf")), locked));
    // Takes the settings made in SetUp and changes the configuration path alone, so the same
    // program runs against the locked file. The service is replaced before the first listing.
    RcloneSettings settings = host.rclone->settings();
    settings.configPath = locked;
    host.rclone = RcloneService(settings);
    panel.go(RemoteLocation(QStringLiteral("local"), data));
    ASSERT_TRUE(settled());
    // The host is asked for the password and the panel shows the failure as well: the listing does
    // not stay loading while the password is awaited.
    EXPECT_EQ(host.passwordAsked, QStringLiteral("needed"));
    EXPECT_EQ(panel.failure(), RcloneError::passwordNeeded());
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::failed(RcloneError::passwordNeeded().errorDescription()));
}

// A remote made elsewhere, whose known_hosts file lists its server by one kind of key only: the panel
// never says another machine may be answering when rclone may have been shown a key of another kind,
// on either rclone, since nobody told rclone which kind to ask for. A remote the newest rclone wrote
// with that kind to ask for ("host_key_algorithms") logs in there, and is no impostor to 1.60.1,
// which reads past the key and asks for the kind it likes best.
class ServerPanel : public FerrowTest::BothRclones {};

TEST_P(ServerPanel, AServerKnownByOneKindOfKeyIsNotCalledAnImpostor)
{
    FerrowTest::TempRcloneConfig config;
    FerrowTest::ServedSftp sftp(config, config.dataFolder(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    QFile hosts(sftp.knownHostsFile());
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    QByteArray ed25519;
    // Keeps the Ed25519 line and drops the other kinds of key. The spaces around the type match it
    // as a whole field, and split() removed the line end, so it is put back.
    for (const QByteArray& line : hosts.readAll().split('\n'))
        if (line.contains(" ssh-ed25519 "))
            ed25519 = line + '\n';
    hosts.close();
    // An empty known_hosts file would make the server unknown rather than known by one kind of
    // key, which is another case.
    ASSERT_FALSE(ed25519.isEmpty());
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hosts.write(ed25519);
    hosts.close();

    FerrowTest::BrowserTestHost host;
    RcloneSettings settings;
    settings.executable = program();
    settings.configPath = config.configPath();
    // The features must match the program being run, since the last part of the test chooses its
    // expected result by them.
    settings.features = RcloneFeatures::of(version());
    host.rclone = RcloneService(settings);
    host.addRemote(sftp.remote(), QStringLiteral("sftp"));
    const FerrowTest::RcloneAnswer dump =
        FerrowTest::runRealRclone(config, {QStringLiteral("config"), QStringLiteral("dump")}, program());
    // The host's facts come from rclone's own dump of the configuration, so they describe the
    // remote as it was really written.
    host.factsTable = ConfigFacts::parse(dump.output);
    BrowserModel panel{host, BrowserModel::Side::remote};
    panel.go(RemoteLocation(sftp.remote(), QString()));
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing() && panel.failure().has_value(); }, 60s));
    // The expected sentence is built from the same file, host and port, then compared with what
    // the panel shows. Without a refusal it becomes an empty string, and the check of its opening
    // words fails instead of the program.
    const QString said = KnownHosts::typeRefusal(sftp.knownHostsFile(), QStringLiteral("127.0.0.1"),
                                                 QString::number(sftp.port()), false)
                             .value_or(QString());
    EXPECT_TRUE(said.startsWith(QStringLiteral("This computer knows only the server's Ed25519 key")));
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::failed(said));
    EXPECT_NE(panel.phase(), BrowserModel::Phase::failed(HostKeyRefusal::changedKey()));

    QList<QPair<QString, QString>> keys;
    const QJsonObject section = QJsonDocument::fromJson(dump.output).object().value(sftp.remote()).toObject();
    // Copies the options of the served remote to a second one, so the two differ by
    // host_key_algorithms alone. The type is left out because addRemote() takes it as an argument
    // of its own.
    for (auto key = section.begin(); key != section.end(); ++key)
        if (key.key() != QStringLiteral("type"))
            keys.append({key.key(), key.value().toString()});
    keys.append({QStringLiteral("host_key_algorithms"), QStringLiteral("ssh-ed25519")});
    config.addRemote(QStringLiteral("told"), QStringLiteral("sftp"), keys);
    host.addRemote(QStringLiteral("told"), QStringLiteral("sftp"));
    // The configuration has gained a remote since the first dump, so it is dumped again. The facts
    // must know of the key kinds before the second panel lists.
    const FerrowTest::RcloneAnswer toldDump =
        FerrowTest::runRealRclone(config, {QStringLiteral("config"), QStringLiteral("dump")}, program());
    host.factsTable = ConfigFacts::parse(toldDump.output);
    ASSERT_EQ(host.factsTable.value(QStringLiteral("told")).hostKeyKinds, true);
    // Gives the served folder one file. The wait below ends on a failure or on a row, and an empty
    // folder listed with success would show neither.
    QFile hello(config.dataFolder() + QStringLiteral("/hello.txt"));
    ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
    hello.write("hi");
    hello.close();
    BrowserModel told{host, BrowserModel::Side::remote};
    told.go(RemoteLocation(QStringLiteral("told"), QString()));
    ASSERT_TRUE(
        spinUntil([&] { return !told.refreshing() && (told.failure() || !told.entries().isEmpty()); }, 60s));
    if (settings.features.hostKeyAlgorithms) {
        EXPECT_EQ(told.failure(), std::nullopt);
        EXPECT_EQ(told.entries().size(), 1);
    } else {
        // The older rclone fails for the same reason as before, so the sentence made for the first
        // remote is expected again.
        EXPECT_EQ(told.phase(), BrowserModel::Phase::failed(said));
        EXPECT_NE(told.phase(), BrowserModel::Phase::failed(HostKeyRefusal::changedKey()));
    }
}

FERROW_ON_BOTH_RCLONES(ServerPanel);

TEST(FakeRclonePanel, SignInTextsMarkTheRemote)
{
    FerrowTest::FakeRclone fake;
    // The fake program finds its scenario through the environment it inherits from this process,
    // so the variable is set before a panel starts it.
    qputenv("FAKE_RCLONE_SCENARIO", QFile::encodeName(fake.scenarioPath()));
    // 1.60.1's own words for an expired sign-in (recorded), and the refusal of the client as rclone
    // 1.75.0 words it with golang.org/x/oauth2's newer error text, which 1.60.1 cannot tell from an expiry.
    struct Row {
        const char* log;
        const char* scenario;
        AccountFailure::Case marked;
    };
    const Row rows[] = {
        {"drive-sign-in-expired.log", nullptr, AccountFailure::Case::signedOut},
        {nullptr,
         "version v1.75.0\ncommand lsjson\nstderr 2025/03/05 09:07:01 Failed to create file system for "
         "\"gd:\": "
         "couldn't find root directory ID: oauth2: \"unauthorized_client\" \"Unauthorized\"\nexit 1\n",
         AccountFailure::Case::clientRefused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log ? row.log : "newer refusal");
        QString scenario;
        if (row.scenario) {
            scenario = QString::fromUtf8(row.scenario);
        } else {
            QFile file((FerrowTest::fixturesDir() + QStringLiteral("/rclone-log/")) +
                       QString::fromUtf8(row.log));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            scenario = QStringLiteral("version v1.60.1-DEV\ncommand lsjson\n");
            // Each line of the log becomes one "stderr" line of the scenario, so the fake repeats
            // it word for word. Empty pieces are skipped, such as the one split() leaves after the
            // last line end.
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    scenario += QStringLiteral("stderr ") + QString::fromUtf8(line) + QLatin1Char('\n');
            scenario += QStringLiteral("exit 1\n");
        }
        // Written anew for each row, before the panel starts the fake.
        fake.scenario(scenario);

        // A new host and panel for each row, so the single entry expected in host.expired belongs
        // to this row and no failure is carried over.
        FerrowTest::BrowserTestHost host;
        RcloneSettings settings;
        settings.executable = FerrowTest::FakeRclone::program();
        host.rclone = RcloneService(settings);
        host.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
        BrowserModel panel(host, BrowserModel::Side::remote);
        panel.go(RemoteLocation(QStringLiteral("gd"), QString()));
        ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }, 30s));
        ASSERT_EQ(host.expired.size(), 1);
        EXPECT_EQ(host.expired[0].first, QStringLiteral("gd"));
        EXPECT_EQ(host.expired[0].second.kind(), row.marked);
        EXPECT_EQ(panel.phase().kind, BrowserModel::Phase::Kind::failed);
        // Checks the flag that goes with the marked case: signInExpired() for the recorded log,
        // signInRefused() for the newer text.
        EXPECT_EQ(row.marked == AccountFailure::Case::signedOut ? panel.signInExpired()
                                                                : panel.signInRefused(),
                  true);
    }
    // The variable belongs to the whole test process, so it is removed once the last row is done.
    qunsetenv("FAKE_RCLONE_SCENARIO");
}
