#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneFeatures.h"

#include "support/FakeRclone.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using Origin = RcloneInstall::Origin;

namespace {

// Quick stops, so a hanging program costs milliseconds.
constexpr OneShotTimings kQuickStop{std::chrono::milliseconds(100), std::chrono::milliseconds(100),
                                    std::chrono::milliseconds(100)};

const RcloneLocator::ProbeTimings kQuickProbe{std::chrono::milliseconds(300), kQuickStop};

// Copies of the fake rclone in folders of their own, each answering with its own scenario.
class Programs {
public:
    QString add(const QString& folder, const QString& scenario, mode_t mode = 0755)
    {
        QDir(m_dir.path()).mkpath(folder);
        const QString path = m_dir.filePath(folder + QStringLiteral("/rclone"));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(FerrowTest::FakeRclone::program(), path));
        ::chmod(QFile::encodeName(path).constData(), mode);
        QFile file(path + QStringLiteral(".scenario"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(scenario.toUtf8());
        return path;
    }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

RcloneInstall install(const char* version, Origin origin = Origin::found, const char* url = "/x")
{
    return {QString::fromLatin1(url), QString::fromLatin1(version), origin, std::nullopt};
}

QStringList urls(const QList<RcloneInstall>& installs)
{
    QStringList out;
    for (const auto& i : installs)
        out.append(i.url);
    return out;
}

} // namespace

TEST(RcloneLocator, ReadsVersionAndArchitecture)
{
    const struct {
        const char* output;
        std::optional<QString> version;
        std::optional<RcloneArch> arch;
    } cases[] = {
        {"rclone v1.60.1-DEV\n- os/version: debian 12.5 (64 bit)\n- os/kernel: 6.1.0 (x86_64)\n- os/arch: "
         "amd64\n",
         QStringLiteral("1.60.1-DEV"), RcloneArch::amd64},
        {"\n\nrclone v1.68.2\r\n- os/arch: arm64 (ARMv8 compatible)\n", QStringLiteral("1.68.2"),
         RcloneArch::arm64},
        {"rclone   1.75.0\n  os/arch: linux/amd64\n", QStringLiteral("1.75.0"), std::nullopt},
        {"rclone v1.65.0-beta.7000.abc1234\n- os/arch: riscv64\n", QStringLiteral("1.65.0-beta.7000.abc1234"),
         std::nullopt},
        {"rclone version\n- os/arch: amd64\n", std::nullopt, RcloneArch::amd64},
        {"Rclone v1.68.2\n", std::nullopt, std::nullopt},
        {"restic 0.16.4 compiled with go1.21\n", std::nullopt, std::nullopt},
        {"rclone\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"rclone v1.60.1\n- os/arch:\n- os/arch: arm64\n", QStringLiteral("1.60.1"), std::nullopt},
    };
    for (const auto& c : cases) {
        const QString output = QString::fromUtf8(c.output);
        EXPECT_EQ(RcloneLocator::version(output), c.version) << c.output;
        EXPECT_EQ(RcloneLocator::arch(output), c.arch) << c.output;
    }
}

TEST(RcloneLocator, ComparesTheNumbersOnly)
{
    using std::strong_ordering;
    const struct {
        const char* a;
        const char* b;
        strong_ordering order;
    } cases[] = {
        {"1.68", "1.68.0", strong_ordering::equal},
        {"1.9", "1.10", strong_ordering::less},
        {"1.68.10", "1.68.9", strong_ordering::greater},
        {"1.60.1-DEV", "1.60.1", strong_ordering::equal},
        {"1.65.0-beta.7000.abc1234", "1.64.2", strong_ordering::greater},
        {"1.x.3", "1.0.3", strong_ordering::equal},
        {"-DEV", "0", strong_ordering::equal},
        {"", "0.0.1", strong_ordering::less},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RcloneLocator::compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
}

TEST(RcloneLocator, RanksReleasesThenNewerThenOwnCopyThenPlace)
{
    // A release beats a newer pre-release.
    EXPECT_EQ(urls(RcloneLocator::ranked({install("1.69.0-beta.1.abc", Origin::ferrow, "/own"),
                                          install("1.68.2", Origin::found, "/found")})),
              (QStringList{"/found", "/own"}));
    // Same release: the own copy first.
    EXPECT_EQ(urls(RcloneLocator::ranked(
                  {install("1.68.2", Origin::found, "/found"), install("1.68.2", Origin::ferrow, "/own")})),
              (QStringList{"/own", "/found"}));
    // Same release, both found: the earlier place first, also with the versions spelled differently.
    EXPECT_EQ(urls(RcloneLocator::ranked({install("1.68", Origin::found, "/a"),
                                          install("1.68.0", Origin::found, "/b"),
                                          install("1.68.0", Origin::found, "/c")})),
              (QStringList{"/a", "/b", "/c"}));
    // Debian's build is a pre-release: any release of any age wins over it.
    EXPECT_EQ(urls(RcloneLocator::ranked({install("1.60.1-DEV", Origin::found, "/usr/bin/rclone"),
                                          install("1.59.0", Origin::found, "/old"),
                                          install("1.61.0", Origin::found, "/new")})),
              (QStringList{"/new", "/old", "/usr/bin/rclone"}));
}

TEST(RcloneLocator, CandidatesAreTheLinuxPlacesInOrder)
{
    EXPECT_EQ(RcloneLocator::candidatePaths(QStringLiteral("/home/ann")),
              (QStringList{"/home/linuxbrew/.linuxbrew/bin/rclone", "/usr/local/bin/rclone",
                           "/snap/bin/rclone", "/home/ann/bin/rclone", "/home/ann/.local/bin/rclone",
                           "/home/ann/go/bin/rclone", "/usr/bin/rclone"}));
}

// The folders of PATH are searched after the fixed places, in their order, each program once whatever
// name reaches it; an empty or relative folder is never searched, even where the current folder holds
// an rclone, and only a regular file is listed.
TEST(RcloneLocator, TheSearchLooksAlongPathAfterTheFixedPlaces)
{
    Programs programs;
    const QString home = programs.path(QStringLiteral("home"));
    const QString kept = programs.add(QStringLiteral("home/.local/bin"), QStringLiteral("version v1.69.0\n"));
    const QString a = programs.add(QStringLiteral("a"), QStringLiteral("version v1.69.0\n"));
    const QString b = programs.add(QStringLiteral("b"), QStringLiteral("version v1.70.0\n"));
    programs.add(QStringLiteral("."), QStringLiteral("version v1.70.0\n"));
    QDir(programs.path(QString())).mkpath(QStringLiteral("empty"));
    QDir(programs.path(QString())).mkpath(QStringLiteral("folder/rclone"));
    ASSERT_TRUE(QFile::link(programs.path(QStringLiteral("a")), programs.path(QStringLiteral("link"))));
    const QString dir = programs.path(QString());
    const QStringList fixed = RcloneLocator::candidatePaths(home);
    ASSERT_TRUE(fixed.contains(kept));

    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    const struct {
        QString path;
        QStringList after;
    } cases[] = {
        {QString(), {}},
        {dir + QStringLiteral("/a:") + dir + QStringLiteral("/empty:") + dir + QStringLiteral("/b"), {a, b}},
        {dir + QStringLiteral("/b:") + dir + QStringLiteral("/a"), {b, a}},
        // Another name of a place listed before: a slash more, a linked folder, a fixed place.
        {dir + QStringLiteral("/a/:") + dir + QStringLiteral("/a//:") + dir + QStringLiteral("/link"), {a}},
        {dir + QStringLiteral("/link:") + dir + QStringLiteral("/a"), {dir + QStringLiteral("/link/rclone")}},
        {home + QStringLiteral("/.local/bin:") + dir + QStringLiteral("/a"), {a}},
        // The current folder by any name but its own is never searched, nor is a folder named rclone.
        {QStringLiteral("::.:a:./b:empty/..:") + dir + QStringLiteral("/folder"), {}},
        {QStringLiteral(":") + dir, {dir + QStringLiteral("/rclone")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RcloneLocator::searchedPaths(home, c.path), fixed + c.after) << c.path.toStdString();
    ASSERT_TRUE(QDir::setCurrent(cwd));
}

TEST(RcloneFeatures, GatesFollowTheNumericVersion)
{
    const struct {
        const char* version;
        RcloneFeatures features;
    } cases[] = {
        {"1.60.1-DEV", {}},
        {"v1.60.1-DEV", {}},
        {"1.62.0", {true, true, false, false, false, false, false, false}},
        {"1.63.0", {true, true, true, false, false, false, false, true}},
        {"1.64.2", {true, true, true, true, false, false, false, true}},
        {"1.65.0-beta.7000.abc1234", {true, true, true, true, true, false, false, true}},
        {"1.68.0", {true, true, true, true, true, true, false, true}},
        {"1.75.0", {true, true, true, true, true, true, false, true}},
        {"1.75.1", RcloneFeatures::newest()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RcloneFeatures::of(QString::fromLatin1(c.version)), c.features) << c.version;
}

TEST(RcloneArch, MachineNames)
{
    EXPECT_EQ(RcloneArchs::fromMachine(QStringLiteral("x86_64")), RcloneArch::amd64);
    EXPECT_EQ(RcloneArchs::fromMachine(QStringLiteral("aarch64")), RcloneArch::arm64);
    EXPECT_EQ(RcloneArchs::fromMachine(QStringLiteral("riscv64")), RcloneArch::amd64);
    EXPECT_EQ(fromWord<RcloneArch>(QStringLiteral("AMD64")), std::nullopt);
}

TEST(RcloneLocatorProbe, TheRealRcloneIsAnInstall)
{
    const QString real = FerrowTest::TempRcloneConfig::rcloneProgram();
    ASSERT_FALSE(real.isEmpty());
    const auto found =
        FerrowTest::runTask(RcloneLocator::probe(real, RcloneLocator::probeLimit, Origin::found));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->url, real);
    EXPECT_EQ(found->origin, Origin::found);
    EXPECT_TRUE(found->version.at(0).isDigit()) << found->version.toStdString();
    EXPECT_EQ(found->arch, RcloneArchs::current());
}

TEST(RcloneLocatorProbe, ProgramsThatAreNotInstalls)
{
    Programs programs;
    const QString failing = programs.add("failing", "command version\nstdout rclone v1.70.0\nexit 1\n");
    const QString hanging = programs.add("hanging", "ignore-sigint\ncommand version\nhang\n");
    const QString other = programs.add("other", "command version\nstdout Rclone v1.70.0\n");
    const QString shared = programs.add("shared", "version v1.70.0\n", 0775);
    const QString plain = programs.add("plain", "version v1.70.0\n", 0644);
    for (const QString& path : {failing, hanging, other, shared, plain, programs.path("missing/rclone")}) {
        const auto found = FerrowTest::runTask(
            RcloneLocator::probe(path, std::chrono::milliseconds(300), Origin::found, kQuickStop));
        EXPECT_FALSE(found.has_value()) << path.toStdString();
    }
}

// The limit counts time the machine spent asleep: it runs on the continuous clock, here a manual one
// that jumps ten seconds while the program hangs.
TEST(RcloneLocatorProbe, TheLimitRunsOnTheContinuousClock)
{
    Programs programs;
    const QString hanging = programs.add("hanging", "ignore-sigint\ncommand version\nhang\n");
    const auto clock = std::make_shared<ManualClock>();
    QTimer::singleShot(200,
                       [clock] { clock->advance(RcloneLocator::probeLimit - std::chrono::milliseconds(1)); });
    QTimer::singleShot(400, [clock] { clock->advance(std::chrono::milliseconds(1)); });
    QElapsedTimer elapsed;
    elapsed.start();
    const auto found = FerrowTest::runTask(
        RcloneLocator::probe(hanging, RcloneLocator::probeLimit, Origin::found, kQuickStop, clock),
        std::chrono::seconds(8));
    EXPECT_FALSE(found.has_value());
    EXPECT_GE(elapsed.elapsed(), 400) << "the probe ended before the clock reached its limit";
}

TEST(RcloneLocatorProbe, DiscoverProbesEachPathOnceAndRanks)
{
    Programs programs;
    const QString brew = programs.add("brew", "version v1.68.2\n");
    const QString local = programs.add("local", "version v1.69.0\n");
    const QString own = programs.add("own", "version v1.69.0\n");
    const QString beta = programs.add("beta", "version v1.70.0-beta.8000.1a2b3c4\n");
    const QString debian = programs.add("debian", "version v1.60.1-DEV\n");
    const QString hanging = programs.add("hanging", "command version\nhang\n");
    const QStringList candidates{brew, local, programs.path("none/rclone"), hanging, own, beta, debian};

    const auto found = FerrowTest::runTask(RcloneLocator::discover({debian}, own, candidates, kQuickProbe),
                                           std::chrono::seconds(60));
    EXPECT_EQ(urls(found), (QStringList{own, local, brew, beta, debian}));
    EXPECT_EQ(found.first().origin, Origin::ferrow);
    EXPECT_EQ(found.last().origin, Origin::found);
    EXPECT_EQ(found.last().version, QStringLiteral("1.60.1-DEV"));
}

TEST(RcloneLocatorProbe, DebiansBuildAloneIsUsed)
{
    Programs programs;
    const QString debian = programs.add("debian", "version v1.60.1-DEV\n");
    const auto found = FerrowTest::runTask(
        RcloneLocator::discover({}, std::nullopt, {programs.path("a/rclone"), debian}, kQuickProbe));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().version, QStringLiteral("1.60.1-DEV"));
    EXPECT_EQ(found.first().arch, RcloneArch::amd64);
}

TEST(RcloneLocatorProbe, BothRealProgramsAreRankedByReleaseThenOwnCopy)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::newest);
    const QString debian = FerrowTest::realRclone();
    const QString newest = FerrowTest::newestRclone();
    const auto version = [](const QString& program) { return FerrowTest::rcloneVersion(program); };

    // The newest as Ferrow's own copy, Debian's on PATH: the release comes first.
    const auto ownNewest =
        FerrowTest::runTask(RcloneLocator::discover({}, newest, {debian}), std::chrono::seconds(60));
    ASSERT_EQ(urls(ownNewest), (QStringList{newest, debian}));
    EXPECT_EQ(ownNewest.at(0).origin, Origin::ferrow);
    EXPECT_EQ(ownNewest.at(0).version, version(newest));
    EXPECT_EQ(ownNewest.at(1).version, version(debian));
    for (const auto& install : ownNewest)
        EXPECT_EQ(install.arch, RcloneArchs::current()) << install.url.toStdString();

    // Debian's as the own copy: a release found elsewhere still wins over Debian's pre-release build.
    const auto ownDebian =
        FerrowTest::runTask(RcloneLocator::discover({}, debian, {newest}), std::chrono::seconds(60));
    ASSERT_EQ(urls(ownDebian), (QStringList{newest, debian}));
    EXPECT_EQ(ownDebian.at(0).origin, Origin::found);
    EXPECT_EQ(ownDebian.at(1).origin, Origin::ferrow);
}

// A program whose file is the one that answered before is taken at its word, by this search and by a
// later launch's; one whose file was touched, rewritten or replaced is asked again. The fake answers
// from a scenario file beside it, so a changed scenario shows whether the program was asked.
TEST(RcloneLocatorProbe, AnUnchangedProgramIsTakenAtTheWordItGaveBefore)
{
    Programs programs;
    QTemporaryDir state;
    const QString kept = state.filePath(QStringLiteral("answers.json"));
    const QString program = programs.add("p", "version v1.69.0\n");
    const auto answer = [&](std::shared_ptr<ProbeMemory> memory) {
        RcloneLocator::ProbeTimings timings = kQuickProbe;
        timings.memory = std::move(memory);
        const auto found = FerrowTest::runTask(RcloneLocator::discover({}, std::nullopt, {program}, timings));
        return found.isEmpty() ? QString() : found.first().version;
    };
    const auto answers = [&](const char* version) {
        QFile file(program + QStringLiteral(".scenario"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("version v") + version + "\n");
    };
    const auto memory = std::make_shared<ProbeMemory>(kept);
    EXPECT_EQ(answer(memory), QStringLiteral("1.69.0"));
    answers("1.70.0");
    EXPECT_EQ(answer(memory), QStringLiteral("1.69.0")) << "an unchanged program was asked again";
    EXPECT_EQ(answer(std::make_shared<ProbeMemory>(kept)), QStringLiteral("1.69.0"))
        << "a later launch asked an unchanged program again";
    EXPECT_EQ(answer(nullptr), QStringLiteral("1.70.0"));

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"touched",
         [&] {
             const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
             ::utimensat(AT_FDCWD, QFile::encodeName(program).constData(), times, 0);
         }},
        {"made private", [&] { ::chmod(QFile::encodeName(program).constData(), 0700); }},
        {"replaced", [&] { programs.add("p", "version v1.70.0\n"); }},
    };
    QString before = QStringLiteral("1.69.0");
    int next = 71;
    for (const Change& change : changes) {
        const QByteArray now = "1." + QByteArray::number(next++) + ".0";
        answers(now.constData());
        EXPECT_EQ(answer(std::make_shared<ProbeMemory>(kept)), before) << change.what;
        change.make();
        answers(now.constData());
        EXPECT_EQ(answer(std::make_shared<ProbeMemory>(kept)), QString::fromLatin1(now)) << change.what;
        before = QString::fromLatin1(now);
    }

    // A program that no longer answers is not taken at its old word, nor is one no longer trusted.
    programs.add("p", "command version\nexit 1\n");
    EXPECT_EQ(answer(std::make_shared<ProbeMemory>(kept)), QString());
    programs.add("p", "version v1.72.0\n");
    EXPECT_EQ(answer(std::make_shared<ProbeMemory>(kept)), QStringLiteral("1.72.0"));
    ::chmod(QFile::encodeName(program).constData(), 0777);
    EXPECT_EQ(answer(std::make_shared<ProbeMemory>(kept)), QString());
    ::chmod(QFile::encodeName(program).constData(), 0755);

    // A kept file that cannot be read is set aside, and the programs are asked.
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"answers\": [{\"path\": ");
    }
    answers("1.73.0");
    EXPECT_EQ(answer(std::make_shared<ProbeMemory>(kept)), QStringLiteral("1.73.0"));
    EXPECT_EQ(QDir(state.path()).entryList({QStringLiteral("answers.unreadable-*")}).size(), 1);
}

// Debian's and the newest rclone read from what they answered before give what asking them gives.
TEST(RcloneLocatorProbe, AnAnswerKeptIsTheAnswerGiven)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::newest);
    QTemporaryDir state;
    const QString kept = state.filePath(QStringLiteral("answers.json"));
    const QStringList both{FerrowTest::realRclone(), FerrowTest::newestRclone()};
    RcloneLocator::ProbeTimings timings;
    timings.memory = std::make_shared<ProbeMemory>(kept);
    const auto asked = FerrowTest::runTask(RcloneLocator::discover({}, both.last(), {both.first()}, timings),
                                           std::chrono::seconds(60));
    ASSERT_EQ(asked.size(), 2);
    timings.memory = std::make_shared<ProbeMemory>(kept);
    const auto recalled = FerrowTest::runTask(
        RcloneLocator::discover({}, both.last(), {both.first()}, timings), std::chrono::seconds(60));
    EXPECT_EQ(recalled, asked);
    EXPECT_EQ(recalled, FerrowTest::runTask(RcloneLocator::discover({}, both.last(), {both.first()}),
                                            std::chrono::seconds(60)));
}
