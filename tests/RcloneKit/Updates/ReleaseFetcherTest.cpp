/*
 * Tests two ways of bringing a new rclone into a staging folder, and the parts they rest on.
 * SelfUpdateFetcher runs an installed program, played here by a shell script, and is judged by
 * exit status, error text and the file left behind. DirectFetcher downloads signed checksums and
 * an archive from a local TLS server that answers with fixtures. Fetches are coroutines that
 * runTask drives to their end, and failureOf turns a thrown UpdateFailure into a value to compare.
 * Whether OpenSSL is loaded is recorded before main, since later tests may load it.
 */
#include "RcloneKit/Updates/ReleaseFetcher.h"
#include "RcloneKit/Async/ManualClock.h"

#include "support/Paths.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"
#include "support/TlsStandIn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <link.h>
#include <string_view>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using Case = UpdateFailure::Case;

namespace {

// Whether OpenSSL's library is among those loaded into this process now.
bool cryptoLoaded()
{
    // dl_iterate_phdr stops at the first callback that returns non-zero and passes that value on,
    // so the result is 1 once a match is found and 0 after a full walk without one.
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   // A string_view must not be built from a null pointer, so a missing name
                   // becomes an empty one, which matches nothing.
                   const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
                   // Matches on the file name up to ".so", so a versioned name such as
                   // /usr/lib/libcrypto.so.3 is found too.
                   return name.find("/libcrypto.so") != std::string_view::npos ? 1 : 0;
               },
               nullptr) != 0;
}

// Taken as the program starts, before any test: a test that talks TLS loads the library later.
const bool cryptoAtStart = cryptoLoaded();

QByteArray fixture(const QString& name)
{
    QFile file((FerrowTest::fixturesDir() + QStringLiteral("/updates/")) + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives nullopt when the task succeeds and drops its result. Exceptions of other types pass
// through and fail the test.
template <typename T> std::optional<UpdateFailure> failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const UpdateFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// A program standing in for an installed rclone's self-update: a shell script with the given body.
QString engine(const QTemporaryDir& dir, const QByteArray& body)
{
    // The path is the same for each call with one folder, so a new script overwrites the last: run
    // one fetcher to its end before building the next.
    const QString path = dir.filePath(u"engine"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\n" + body);
    // Closing flushes the script to disk. It also has to come before the run, because Linux
    // refuses to execute a file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(SelfUpdateFetcher, ReadsAFailedRunByItsPhrases)
{
    const QString v = u"1.68.2"_s;
    struct Row {
        QString standardError;
        UpdateFailure expected;
    };
    // The rows pin the order of the rules. Known phrases come first, whatever their case, and a
    // bad signature outranks a timeout in the same text. Otherwise the reason is taken from the
    // CRITICAL or Error line, even when "last line" follows it, then from the last line that is
    // not blank. It is trimmed and cut to 140 characters, so 300 letters come back as 140.
    const Row rows[] = {
        {u"Error: invalid hashsum signature: openpgp: invalid signature"_s,
         UpdateFailure(Case::signatureRefused)},
        {u"archive hash mismatch"_s, UpdateFailure(Case::checksumMismatch)},
        {u"Get \"https://downloads.rclone.org/\": DIAL TCP: lookup: no such host"_s,
         UpdateFailure(Case::offline)},
        {u"proxyconnect tcp: dial tcp 127.0.0.1:9: connect: connection refused"_s,
         UpdateFailure(Case::offline)},
        {u"context deadline exceeded"_s, UpdateFailure(Case::timedOut)},
        {u"invalid hashsum signature; then a timeout"_s, UpdateFailure(Case::signatureRefused)},
        {u"failed to get hashsum list: bad HTTP status 404"_s, UpdateFailure::notPublishedYet(v)},
        // rclone 1.60.1 writes the log's date before its "Error: "; newer ones a level word.
        {u"2026/12/19 19:32:51 Error: failed to update rclone: disk full"_s,
         UpdateFailure::engineFailed(u"Error: failed to update rclone: disk full"_s)},
        {u"2026/12/19 19:32:51 CRITICAL: Error: failed to update rclone: disk full\n"_s,
         UpdateFailure::engineFailed(u"Error: failed to update rclone: disk full"_s)},
        {u"first\n  CRITICAL: the reason  \nlast line\n"_s, UpdateFailure::engineFailed(u"the reason"_s)},
        {u"only\nlines\n"_s, UpdateFailure::engineFailed(u"lines"_s)},
        {u"\n  \n\t\n"_s, UpdateFailure::engineFailed(u"no reason given"_s)},
        {u"CRITICAL: "_s + QString(300, u'r'), UpdateFailure::engineFailed(QString(140, u'r'))},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SelfUpdateFetcher::failure(row.standardError, v), row.expected)
            << row.standardError.toStdString();
}

TEST(SelfUpdateFetcher, RunsTheSelfUpdateWithoutTheUsersConfigurationOrItsPassword)
{
    // The configuration path points into the staging folder, so the user's own file is not read,
    // and with the password prompt off the run cannot stall waiting for input. The output path is
    // the eighth argument, which the script in the next test relies on.
    EXPECT_EQ(SelfUpdateFetcher::arguments(u"1.68.2"_s, u"/stage/1"_s),
              (QStringList{u"--config"_s, u"/stage/1/none.conf"_s, u"--ask-password=false"_s, u"selfupdate"_s,
                           u"--version"_s, u"1.68.2"_s, u"--output"_s, u"/stage/1/rclone"_s}));
    // Has to be set before the environment is built, so that its absence there shows it was
    // removed.
    FerrowTest::ScopedVariable password("RCLONE_CONFIG_PASS", "secret");
    const QProcessEnvironment environment = SelfUpdateFetcher::standardEnvironment(
        RcloneInstall{.url = u"/usr/bin/rclone"_s, .version = u"1.60.1"_s});
    EXPECT_FALSE(environment.contains(u"RCLONE_CONFIG_PASS"_s));
    // The rest of the environment is still handed on: only leaving everything out would also pass
    // the check above.
    EXPECT_TRUE(environment.contains(u"PATH"_s));
}

TEST(SelfUpdateFetcher, JudgesTheRunByItsStatusAndTheFileItLeft)
{
    QTemporaryDir dir;
    const QString into = dir.filePath(u"stage"_s);
    QDir().mkpath(into);
    const auto fetcher = [&](const QByteArray& body) {
        return SelfUpdateFetcher(RcloneInstall{.url = engine(dir, body), .version = u"1.60.1"_s}, 30s);
    };
    // Writes the program where --output says (the eighth argument), as rclone does.
    auto good = fetcher("printf 'new' > \"$8\"\n");
    runTask(good.fetch(u"1.68.2"_s, RcloneArch::amd64, into, {}, {}));
    EXPECT_TRUE(QFile::exists(into + u"/rclone"_s));
    EXPECT_EQ(good.checkedBy(), UpdateCheck::rcloneSignature);
    // Clears the good run's file, or the next run, which writes nothing, would seem to have saved
    // a program.
    QFile::remove(into + u"/rclone"_s);

    // The script ends with status 0 but leaves no file: success is not believed without the
    // program.
    auto upToDate = fetcher("echo 'rclone is up to date' >&2\n");
    EXPECT_EQ(failureOf(upToDate.fetch(u"1.68.2"_s, RcloneArch::amd64, into, {}, {})),
              UpdateFailure(Case::engineSavedNothing));
    // Status 1 makes the error text count, and its phrase decides the kind of failure.
    auto refused = fetcher("echo 'CRITICAL: Error: invalid hashsum signature' >&2\nexit 1\n");
    EXPECT_EQ(failureOf(refused.fetch(u"1.68.2"_s, RcloneArch::amd64, into, {}, {})),
              UpdateFailure(Case::signatureRefused));
    // A program that cannot be started is reported as a failed engine. Only the kind is compared,
    // not the reason text.
    auto missing = SelfUpdateFetcher(RcloneInstall{.url = dir.filePath(u"nothing-here"_s)}, 30s);
    EXPECT_EQ(failureOf(missing.fetch(u"1.68.2"_s, RcloneArch::amd64, into, {}, {}))->kind(),
              Case::engineFailed);
}

TEST(DeadlineProcess, StopsARunThatOutlivesItsDeadline)
{
    // The deadline is measured on this clock, so five minutes pass in one call and the test need
    // not wait for them.
    auto clock = std::make_shared<ManualClock>();
    QTemporaryDir dir;
    std::optional<UpdateFailure> failure;
    bool done = false;
    // The coroutine refers to its captures through the closure: the closure must outlive it.
    const auto runBody = [&]() -> QCoro::Task<void> {
        try {
            // With exec the sleep takes over the shell's process, so stopping that process ends
            // the sleep itself and leaves no child behind.
            co_await DeadlineProcess::run(engine(dir, "exec sleep 600\n"), {}, std::nullopt, 5min, {}, clock);
        } catch (const UpdateFailure& f) {
            failure = f;
        }
        // Reached on both paths, so the wait below ends even if the run returns without a failure.
        done = true;
    };
    auto run = runBody();
    // Lets the event loop run so the process can start before the clock jumps past its deadline.
    QTest::qWait(50);
    clock->advance(5min);
    // Ending the process takes real time and a running event loop, hence a limit of 20 seconds
    // outside the manual clock.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    EXPECT_EQ(failure, UpdateFailure(Case::timedOut));

    // A run that ends first gives its result, whatever its status.
    const ProcessResult result =
        runTask(DeadlineProcess::run(engine(dir, "exit 3\n"), {}, std::nullopt, 5min, {}, clock));
    // A non-zero status is a result here, not an exception: judging it is left to the caller.
    EXPECT_EQ(result.status, 3);
}

TEST(FileDigest, StreamsTheFileThroughSha256)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty"_s);
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(FileDigest::sha256(empty),
              u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    // An absent file must throw, or it could be mistaken for an empty one, which has a valid
    // digest.
    EXPECT_THROW(FileDigest::sha256(dir.filePath(u"absent"_s)), std::runtime_error);
}

TEST(FileDigest, TheDigestsLibraryIsLoadedAtTheFirstDigestNotWithTheProgram)
{
    // A program that links the kit starts without OpenSSL's library: a launch neither maps nor binds it.
    EXPECT_FALSE(cryptoAtStart);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"abc"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Until the file is closed the three bytes may still sit in QFile's buffer, and the digest
    // would be taken of an empty file.
    file.close();
    EXPECT_EQ(FileDigest::sha256(path),
              u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    EXPECT_TRUE(cryptoLoaded());
}

TEST(DirectFetcherProgress, ReportsRisesOfAHundredthAndTheEnd)
{
    std::vector<std::optional<double>> seen;
    // The gate is called with the bytes done and the total. A missing or zero total gives an
    // unknown fraction, which is passed on each time here. A known fraction is told when it has
    // risen by a hundredth since the last one told: after 0.001, 0.005 is held back and 0.011 goes
    // through.
    DirectFetcher::ProgressGate gate([&](std::optional<double> f) { seen.push_back(f); });
    gate(10, std::nullopt);
    gate(20, 0);
    gate(1, 1000);   // 0.001: the first known fraction is always told
    gate(5, 1000);   // 0.005: too small a rise
    gate(11, 1000);  // 0.011
    gate(995, 1000); // 0.995
    gate(999, 1000); // 0.999: too small
    // The end is told although it is only 0.005 above 0.995, and the repeat after it is not.
    gate(1000, 1000);
    gate(1000, 1000);
    const std::vector<std::optional<double>> expected{std::nullopt, std::nullopt, 0.001, 0.011, 0.995, 1.0};
    EXPECT_EQ(seen, expected);
}

namespace {

// One certificate authority serves the whole suite, while each test gets its own server, network
// and staging folder.
class DirectFetcherTest : public ::testing::Test {
protected:
    // Runs before the first fixture is built, which matters because the server member dereferences
    // this pointer while it is being initialised.
    static void SetUpTestSuite() { authority = new FerrowTest::TestAuthority; }
    static void TearDownTestSuite()
    {
        delete authority;
        authority = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_TRUE(authority->isValid());
        QDir().mkpath(into);
    }

    // Sets the answers for the two addresses a fetch of 1.68.2 for amd64 asks for. A test calls it
    // again to change what the site offers.
    void publish(const QByteArray& sums, const QByteArray& zip)
    {
        site.answer(u"/v1.68.2/SHA256SUMS"_s, {.body = sums});
        site.answer(u"/v1.68.2/rclone-v1.68.2-linux-amd64.zip"_s, {.body = zip});
    }
    // An empty signing value stands for having no release key, and programLimit caps the unpacked
    // size of the program in bytes.
    DirectFetcher fetcher(std::optional<DirectFetcher::Signing> signing = signedByTestKey(),
                          qint64 programLimit = 300'000'000)
    {
        return DirectFetcher(network, ReleaseSource(site.url(u"/"_s)), std::move(signing), programLimit);
    }
    static DirectFetcher::Signing signedByTestKey()
    {
        return {.keyring = (FerrowTest::fixturesDir() + QStringLiteral("/updates/test-release-keyring.gpg"))};
    }
    // Takes the fetcher by value, so it stays alive until its task has finished.
    std::optional<UpdateFailure> fetchWith(DirectFetcher f)
    {
        return failureOf(f.fetch(u"1.68.2"_s, RcloneArch::amd64, into, {}, {}));
    }

    static inline FerrowTest::TestAuthority* authority = nullptr;
    FerrowTest::TlsStandIn site{*authority};
    // The network accepts only the listed host and is told to trust the test authority's root,
    // without which the local server's certificate would not verify.
    HttpsUpdateNetwork network{[] {
        HttpsUpdateNetwork::Options o;
        o.allowedHosts = {u"localhost"_s};
        o.extraRoots = {authority->ca()};
        return o;
    }()};
    QTemporaryDir dir;
    QString into = dir.filePath(u"stage"_s);
};

} // namespace

TEST_F(DirectFetcherTest, BringsTheProgramOfASignedRelease)
{
    publish(fixture(u"good.SHA256SUMS"_s), fixture(u"good.zip"_s));
    std::vector<std::optional<double>> seen;
    auto f = fetcher();
    runTask(f.fetch(u"1.68.2"_s, RcloneArch::amd64, into, [&](std::optional<double> p) { seen.push_back(p); },
                    {}));
    QFile program(into + u"/rclone"_s);
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_TRUE(program.readAll().contains("rclone v1.68.2"));
    EXPECT_TRUE(program.permissions() & QFile::ExeOwner);
    // The archive and the checksum list must not stay behind: the program is the only entry left.
    EXPECT_EQ(QDir(into).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"rclone"_s});
    // Calling back() on an empty vector is undefined, so the test has to stop here if no progress
    // was told.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_EQ(f.checkedBy(), UpdateCheck::rcloneSignature);
}

TEST_F(DirectFetcherTest, RefusesWhatTheSignatureDoesNotCover)
{
    const QByteArray good = fixture(u"good.SHA256SUMS"_s);
    const QByteArray zip = fixture(u"good.zip"_s);
    // Without rclone's key the site is not even asked.
    publish(good, zip);
    EXPECT_EQ(fetchWith(fetcher(std::nullopt)), UpdateFailure::noReleaseKey());
    // Both answers are ready, so a count of zero shows that the fetch gave up before any request.
    EXPECT_EQ(site.requests(), 0);

    // A line for the archive before the signed block, where the signed one names no such archive.
    const QByteArray digest = good.mid(good.indexOf("\n\n") + 2, 64);
    // The blank line ends the header of the signed block, and the 64 characters after it are a
    // SHA-256 digest in hex. Placed before the block, the line looks genuine but is not signed, so
    // the archive must count as having no checksum.
    publish(digest + "  rclone-v1.68.2-linux-amd64.zip\n" + fixture(u"absent.SHA256SUMS"_s), zip);
    EXPECT_EQ(fetchWith(fetcher()), UpdateFailure(Case::checksumMissing));

    // One digit of the signed text changed.
    QByteArray tampered = good;
    const qsizetype at = tampered.indexOf("\n\n") + 2;
    // Either branch gives a different character that is still a hex digit, so the list stays well
    // formed and only the signature can give the change away.
    tampered[at] = tampered[at] == '0' ? '1' : '0';
    publish(tampered, zip);
    EXPECT_EQ(fetchWith(fetcher()), UpdateFailure(Case::signatureRefused));
    EXPECT_FALSE(QFile::exists(into + u"/rclone"_s));
}

TEST_F(DirectFetcherTest, TakesOnlyTheProgramsEntryWithinItsCap)
{
    publish(fixture(u"noentry.SHA256SUMS"_s), fixture(u"noentry.zip"_s));
    EXPECT_EQ(fetchWith(fetcher()), UpdateFailure(Case::wrongContents));
    // The entry unpacks to 200,000 bytes: over a cap of 100,000 it is refused and nothing is left.
    publish(fixture(u"bomb.SHA256SUMS"_s), fixture(u"bomb.zip"_s));
    EXPECT_EQ(fetchWith(fetcher(signedByTestKey(), 100'000)), UpdateFailure(Case::wrongContents));
    EXPECT_FALSE(QFile::exists(into + u"/rclone"_s));
    // The same archive passes once the cap is above its 200,000 bytes, so the refusal before came
    // from the cap alone.
    EXPECT_FALSE(fetchWith(fetcher(signedByTestKey(), 300'000)));

    // An archive that does not match its digest is thrown away unopened.
    QFile::remove(into + u"/rclone"_s);
    // The list is properly signed but belongs to another archive, so the signature holds and the
    // digest comparison is what fails.
    publish(fixture(u"good.SHA256SUMS"_s), fixture(u"bomb.zip"_s));
    EXPECT_EQ(fetchWith(fetcher()), UpdateFailure(Case::checksumMismatch));
    EXPECT_TRUE(QDir(into).isEmpty());
}
