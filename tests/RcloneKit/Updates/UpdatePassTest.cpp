/*
 * Drives whole update passes through RcloneUpdater, from the version check over the idle wait and
 * the fetch to installing or rolling back, and checks the states, the stored record and the files
 * left behind. The fixture plays the host app: its fields answer what the updater asks (installs,
 * idle or not, enabled or not) and collect what it reports. A stub fetcher usually supplies a
 * small fake program; two tests use the real steps beside a real rclone. The pass sleeps on a
 * manual clock, which drive() moves on, while TLS and processes run in real time. Set the fields
 * before starting a pass, since the callbacks read them as it runs.
 */
#include "RcloneKit/Updates/UpdatePass.h"
#include "RcloneKit/Async/ManualClock.h"

#include "support/Paths.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/StubRelease.h"
#include "support/TlsStandIn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Case = UpdateFailure::Case;
using K = UpdateState::Kind;

namespace {

using Stub = FerrowTest::StubRelease;
using FerrowTest::StubFetcher;

class UpdatePassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { authority = new FerrowTest::TestAuthority; }
    static void TearDownTestSuite()
    {
        delete authority;
        authority = nullptr;
    }

    UpdatePassTest()
    {
        // The release on offer unless a test overrides it, so 1.69.0 is the version the passes
        // below expect.
        site.answer(u"/version.txt"_s, {.body = "rclone v1.69.0\n"});
        HttpsUpdateNetwork::Options o;
        o.allowedHosts = {u"localhost"_s};
        o.extraRoots = {authority->ca()};
        // The network's own limits run on the boot clock: the manual one moves in 30 s steps here.
        network = std::make_unique<HttpsUpdateNetwork>(o);
    }

    // Without the stub no fetcher factory is set and the steps fall back on their own; without the
    // key no signing data is set. The updater keeps callbacks that capture the fixture and steps
    // that hold a raw pointer to the network, so it must not outlive the fixture.
    std::unique_ptr<RcloneUpdater> make(bool withStub = true, bool withKey = true)
    {
        UpdatePass::Parts parts;
        parts.network = network.get();
        if (withKey)
            parts.signing = DirectFetcher::Signing{
                .keyring = (FerrowTest::fixturesDir() + QStringLiteral("/updates/test-release-keyring.gpg"))};
        if (withStub) {
            parts.makeFetcher =
                [this](const std::optional<RcloneInstall>& engine) -> std::unique_ptr<ReleaseFetcher> {
                // Records which installed rclone, if any, the pass chose as its engine.
                engines.push_back(engine);
                return std::make_unique<StubFetcher>(stub, &fetches, progress);
            };
        }
        UpdaterHost host{
            // A copy: g++ 12 moves a member named in a co_return, which would empty the list for the
            // next pass.
            .installs = [this]() -> QCoro::Task<QList<RcloneInstall>> {
                QList<RcloneInstall> found = installs;
                co_return found;
            },
            .isIdle = [this]() -> QCoro::Task<bool> {
                // Takes the scripted answers one by one; once they run out, the app counts as
                // idle. The count lets a test show that the pass never came to ask.
                ++idleAsks;
                if (busy.empty())
                    co_return true;
                const bool idle = busy.front();
                busy.pop_front();
                co_return idle;
            },
            .isEnabled = [this]() -> QCoro::Task<bool> { co_return enabled; },
            .didInstall = [this](const RcloneInstall& install) -> QCoro::Task<void> {
                told.push_back(install);
                co_return;
            },
        };
        // The wall time and the sleeps come from the same manual clock, so moving it by days also
        // ages the dates kept in the memory.
        return std::make_unique<RcloneUpdater>(
            store, UpdateClock(clock->wall(), *clock), memory, std::move(host), RcloneArch::amd64,
            ReleaseSource(site.url(u"/"_s)), UpdateSchedule(), UpdatePass::steps(std::move(parts)),
            [this](UpdateState state) -> QCoro::Task<void> {
                states.push_back(std::move(state));
                co_return;
            });
    }

    // Runs a pass to its end, moving the manual clock on whenever the pass sleeps (its quiet waits).
    void drive(QCoro::Task<void> task)
    {
        bool done = false;
        // The coroutine refers to its captures through the closure: the closure must outlive it.
        const auto driverBody = [&]() -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        };
        auto driver = driverBody();
        QElapsedTimer waited;
        waited.start();
        // The 60 seconds are real time, a bound for a pass that hangs. The wait inside lets the
        // event loop serve sockets and processes.
        while (!done && waited.elapsed() < 60'000) {
            QTest::qWait(2);
            // Time moves only while something sleeps on the clock. Moving it regardless would age
            // the pass while it is busy with real work.
            if (clock->sleepers() > 0)
                clock->advance(30s);
        }
        ASSERT_TRUE(done);
    }

    std::vector<K> kinds() const
    {
        std::vector<K> out;
        for (const UpdateState& s : states) {
            // Folds neighbours of the same kind into one, so a download with many progress states
            // counts once. A kind that comes back later is listed again, as waiting is in the
            // install test.
            if (out.empty() || out.back() != s.kind())
                out.push_back(s.kind());
        }
        return out;
    }

    // Writes the stub as an executable program, creating the folder if needed. It serves for the
    // previous copy as well as the live one. The file is closed before it can be run, because
    // Linux refuses to execute a file that is still open for writing.
    void putLive(const QString& path, const Stub& s)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(s.program());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static inline FerrowTest::TestAuthority* authority = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FerrowTest::TlsStandIn site{*authority};
    std::unique_ptr<HttpsUpdateNetwork> network;
    QTemporaryDir dir;
    // Uses dir in its initializer, so it has to be declared after it.
    RcloneStore store{dir.filePath(u"Ferrow/rclone"_s)};
    // Belongs to the fixture and not to the updater, so a block or a last check survives into the
    // next pass.
    MemoryUpdateMemory memory;
    Stub stub;
    std::vector<double> progress;
    int fetches = 0;
    int idleAsks = 0;
    // The answers isIdle gives in turn, so true means idle and false means busy, despite the name.
    // Empty means idle.
    std::deque<bool> busy;
    bool enabled = true;
    QList<RcloneInstall> installs;
    std::vector<std::optional<RcloneInstall>> engines;
    std::vector<RcloneInstall> told;
    std::vector<UpdateState> states;
};

} // namespace

TEST_F(UpdatePassTest, NothingIsFetchedWhenAnRcloneHereIsAsNew)
{
    // The installed version equals the offered one, and equal is enough to leave it alone.
    installs = {
        RcloneInstall{.url = u"/usr/local/bin/rclone"_s, .version = u"1.69.0"_s, .arch = RcloneArch::amd64}};
    auto updater = make();
    drive(updater->checkIfEnabled());
    EXPECT_EQ(updater->state(), UpdateState::upToDate(u"1.69.0"_s, clock->wall().now()));
    EXPECT_EQ(fetches, 0);
    // A check that finds nothing to do still counts as a check and is stored.
    EXPECT_EQ(memory.load().lastCheck, clock->wall().now());
    EXPECT_EQ(kinds(), (std::vector<K>{K::checking, K::upToDate}));
}

TEST_F(UpdatePassTest, InstallsANewerReleaseWhenTheAppIsIdle)
{
    installs = {
        RcloneInstall{.url = u"/usr/bin/rclone"_s, .version = u"1.60.1"_s, .arch = RcloneArch::amd64}};
    putLive(store.live(), Stub{.says = u"1.68.0"_s});
    // Busy at the first look, idle at the second; busy again once the download is proved, then idle.
    busy = {false, true, false, true};
    // The fetcher reports 0.3 after 0.5. The bar must not run backwards, so that step is left out
    // and the states show no fraction, then 0.5, then 0.7.
    progress = {0.5, 0.3, 0.7};
    auto updater = make();
    drive(updater->checkNow());

    ASSERT_EQ(updater->state().kind(), K::installed)
        << (updater->state().failure() ? updater->state().failure()->plain().toStdString() : std::string());
    EXPECT_EQ(fetches, 1);
    // The first waiting comes from the first false in the list. The second falls between two
    // installing states: the app was busy again when the program was ready, so the pass waited
    // before putting it in place.
    EXPECT_EQ(kinds(), (std::vector<K>{K::checking, K::waiting, K::downloading, K::verifying, K::installing,
                                       K::waiting, K::installing, K::installed}));
    std::vector<std::optional<double>> bar;
    for (const UpdateState& s : states) {
        if (s.kind() == K::downloading)
            bar.push_back(s.fraction());
    }
    EXPECT_EQ(bar, (std::vector<std::optional<double>>{std::nullopt, 0.5, 0.7}));

    const UpdateRecord record = memory.load();
    EXPECT_EQ(record.installedVersion, u"1.69.0"_s);
    EXPECT_EQ(record.installedBy, UpdateCheck::rcloneSignature);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].origin, RcloneInstall::Origin::ferrow);
    EXPECT_EQ(told[0].url, store.live());
    // The live copy that was replaced is kept as the previous one, which a rollback depends on.
    QFile previous(store.previous());
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_TRUE(previous.readAll().contains("rclone v1.68.0"));
    EXPECT_TRUE(QDir(store.staging()).isEmpty());
    // 1.60.1 is no engine: its self-update is older than the signature fix.
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_FALSE(engines[0]);
}

TEST_F(UpdatePassTest, AFetchedProgramMustBeWholeAndTheVersionAsked)
{
    struct Row {
        Stub stub;
        std::optional<UpdateFailure> expected;
    };
    // The size limit sits between 999,999 and 1,000,000 bytes: one byte less is refused. A wrong
    // version is reported with the version asked for first and the one the program gave second.
    const Row rows[] = {
        {Stub{.size = 999'999}, UpdateFailure(Case::wrongContents)},
        {Stub{.size = 1'000'000}, std::nullopt},
        {Stub{.says = u"1.68.1"_s}, UpdateFailure::wrongVersion(u"1.69.0"_s, u"1.68.1"_s)},
        {Stub{.arch = u"arm64"_s}, UpdateFailure(Case::wrongArch)},
    };
    for (const Row& row : rows) {
        // Each row starts with an empty store and an empty record, so neither a program installed
        // by one row nor a version blocked by it can decide the next.
        QDir(store.folder()).removeRecursively();
        memory.save({});
        stub = row.stub;
        auto updater = make();
        drive(updater->checkNow());
        if (row.expected) {
            EXPECT_EQ(updater->state().failure(), row.expected) << row.stub.size;
            EXPECT_FALSE(store.hasLive());
        } else {
            EXPECT_EQ(updater->state().kind(), K::installed);
        }
    }
}

TEST_F(UpdatePassTest, ABlockedVersionIsSkippedForAWeekUnlessAskedFor)
{
    // The program says 1.68.1 where 1.69.0 was asked for, which fails the pass and blocks 1.69.0.
    stub = Stub{.says = u"1.68.1"_s};
    auto updater = make();
    drive(updater->checkNow());
    ASSERT_EQ(updater->state().failure(), UpdateFailure::wrongVersion(u"1.69.0"_s, u"1.68.1"_s));
    const QDateTime blockedAt = *memory.load().blockedAt;
    EXPECT_EQ(memory.load().blockedVersion, u"1.69.0"_s);

    // From here on the fetcher would deliver a good program, so what stops the next pass is the
    // block alone.
    stub = Stub{};
    clock->advance(24h * 6);
    drive(updater->checkIfEnabled());
    EXPECT_EQ(updater->state().failure(), UpdateFailure::skippedVersion(u"1.69.0"_s));
    // Still the one fetch of the first pass: the skip comes before the download. The date of the
    // block stays too, so being skipped doesn't start the week anew.
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(memory.load().blockedAt, blockedAt);

    // 6 + 2 = 8 days since the block, more than a week. The version is tried again, and installing
    // it clears the block.
    clock->advance(24h * 2);
    drive(updater->checkIfEnabled());
    EXPECT_EQ(updater->state().kind(), K::installed);
    EXPECT_FALSE(memory.load().blockedVersion);
}

TEST_F(UpdatePassTest, AnInstalledCopyThatDoesNotStartIsRolledBack)
{
    putLive(store.live(), Stub{.says = u"1.68.0"_s});
    // This program starts in the staging folder but not in its final place, so it passes the
    // checks before the install and fails the one after it.
    stub = Stub{.onlyWhileStaged = true};
    auto updater = make();
    drive(updater->checkNow());
    EXPECT_EQ(updater->state().failure(), UpdateFailure(Case::doesNotRun));
    QFile live(store.live());
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    // The old copy is back in the live place, the version is blocked and the host was told of no
    // install.
    EXPECT_TRUE(live.readAll().contains("rclone v1.68.0"));
    EXPECT_EQ(memory.load().blockedVersion, u"1.69.0"_s);
    EXPECT_TRUE(told.empty());
}

TEST_F(UpdatePassTest, SwitchedOffWhileWaitingEndsQuietly)
{
    // More than one busy answer, so that a second look would still find the app busy and the end
    // can come only from the switch.
    busy = {false, false, false};
    auto updater = make();
    bool done = false;
    // The coroutine refers to its captures through the closure: the closure must outlive it.
    const auto driverBody = [&]() -> QCoro::Task<void> {
        co_await updater->checkIfEnabled();
        done = true;
    };
    auto driver = driverBody();
    // The switch has to be thrown while the pass sleeps between two looks; before that it might be
    // read too early.
    QTRY_VERIFY_WITH_TIMEOUT(clock->sleepers() > 0, 60'000);
    ASSERT_EQ(updater->state(), UpdateState::waiting(u"1.69.0"_s));
    const auto checked = memory.load().lastCheck;
    enabled = false;
    // Wakes the pass, which has to ask again whether updates are enabled before it goes on.
    clock->advance(30s);
    QTRY_VERIFY_WITH_TIMEOUT(done, 60'000);
    // Switching off is no failure: the state goes back to current, the time of the check stays as
    // it was and nothing is fetched.
    EXPECT_EQ(updater->state(), UpdateState::current());
    EXPECT_EQ(memory.load().lastCheck, checked);
    EXPECT_EQ(fetches, 0);
}

TEST_F(UpdatePassTest, WithoutAnEngineTheDirectFetcherAsksTheSite)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    // Debian's real 1.60.1 is installed; its self-update is too old to be trusted with the signature.
    const QString debian = FerrowTest::rcloneProgram(FerrowTest::RealRclone::debian);
    installs = {RcloneInstall{
        .url = debian, .version = FerrowTest::rcloneVersion(debian), .arch = RcloneArch::amd64}};
    // Replaces the fixture's answer. No checksum list is set for 1.68.2, so the direct fetcher
    // asks for it once, gets no list, and the pass ends as failed.
    site.answer(u"/version.txt"_s, {.body = "rclone v1.68.2\n"});
    auto updater = make(/*withStub=*/false);
    drive(updater->checkNow());
    EXPECT_EQ(site.requests(u"/v1.68.2/SHA256SUMS"_s), 1);
    EXPECT_EQ(updater->state().kind(), K::failed);
}

// A build without rclone's release key, beside an rclone whose own self-update does not check the
// signature (Debian's 1.60.1): the site is not asked, no release is waited for or fetched, no version
// is blocked, and the pass says why nothing can happen, on the automatic check as on the button.
TEST_F(UpdatePassTest, WithoutAReleaseKeyOrASigningRcloneNothingIsFetchedOrBlamed)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    const QString debian = FerrowTest::rcloneProgram(FerrowTest::RealRclone::debian);
    installs = {RcloneInstall{
        .url = debian, .version = FerrowTest::rcloneVersion(debian), .arch = RcloneArch::amd64}};
    // Newer than the installed rclone, so the pass can't end early by finding it up to date.
    site.answer(u"/version.txt"_s, {.body = "rclone v1.99.0\n"});
    auto updater = make(/*withStub=*/false, /*withKey=*/false);
    // Both ways of starting a pass use the same updater, one after the other.
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "automatic");
        // Without this the second run would be compared with the states of both.
        states.clear();
        drive(manual ? updater->checkNow() : updater->checkIfEnabled());
        EXPECT_EQ(kinds(), (std::vector<K>{K::checking, K::failed})) << "never waiting or downloading";
        ASSERT_TRUE(updater->state().failure());
        EXPECT_EQ(*updater->state().failure(), UpdateFailure::noReleaseKey(debian));
        EXPECT_NE(updater->state().failure()->retry(), UpdateFailure::Retry::blocked);
        EXPECT_EQ(memory.load().blockedVersion, std::nullopt) << "the version is not to blame";
        // The failed pass still stores the time of its check.
        EXPECT_EQ(memory.load().lastCheck, clock->wall().now());
    }
    // Checked after the loop, so the zeros hold for the automatic and the manual run together.
    EXPECT_EQ(site.requests(u"/v1.99.0/SHA256SUMS"_s), 0);
    EXPECT_EQ(site.requests(u"/version.txt"_s), 0) << "nothing it could say would change the answer";
    EXPECT_EQ(idleAsks, 0);
    // The sentence about the system's packages belongs to programs under /usr/bin; the path in a
    // home folder below gets the first sentence alone.
    if (debian.startsWith(u"/usr/bin/"_s)) {
        EXPECT_EQ(updater->state().failure()->plain(),
                  u"This build cannot update rclone: it holds no release key to check a download with. The "
                  u"rclone in use is kept current by the system's packages."_s);
    }
    EXPECT_EQ(UpdateFailure::noReleaseKey(u"/home/ann/bin/rclone"_s).plain(),
              u"This build cannot update rclone: it holds no release key to check a download with."_s);
}

TEST_F(UpdatePassTest, ABrokenOwnCopyIsHealedAtLaunch)
{
    const Stub working{.says = u"1.68.0"_s};
    // Starts only in the staging folder, so as a live or previous copy it is broken.
    const Stub broken{.says = u"1.68.0"_s, .onlyWhileStaged = true};
    struct Row {
        std::optional<Stub> live;
        std::optional<Stub> previous;
        bool liveAfter;
        const char* says;
    };
    // A working copy stays. A broken one gives way to the previous copy, so the second row ends
    // with 1.67.0 live. If the previous copy is broken too, or there is none, no live copy may
    // remain.
    const Row rows[] = {
        {working, std::nullopt, true, "1.68.0"},
        {broken, Stub{.says = u"1.67.0"_s}, true, "1.67.0"},
        {broken, broken, false, ""},
        {broken, std::nullopt, false, ""},
    };
    for (const Row& row : rows) {
        QDir(store.folder()).removeRecursively();
        if (row.live)
            putLive(store.live(), *row.live);
        if (row.previous)
            putLive(store.previous(), *row.previous);
        // Healing is called directly, without an updater or a pass, and works on the store's files
        // alone.
        FerrowTest::runTask(UpdatePass::healOwnCopy(store, UpdateSchedule(), nullptr));
        EXPECT_EQ(store.hasLive(), row.liveAfter) << row.says;
        if (row.liveAfter) {
            QFile live(store.live());
            live.open(QIODevice::ReadOnly);
            // Reads the version out of the program file, which shows which of the two copies ended
            // up in the live place.
            EXPECT_TRUE(live.readAll().contains(QByteArray("rclone v") + row.says));
        }
    }
}
