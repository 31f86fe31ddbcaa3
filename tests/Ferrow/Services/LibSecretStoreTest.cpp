/*
 * Runs LibSecretStore against three kinds of session bus: one with a scripted Secret Service, one
 * with no bus behind its address, and one with a real GNOME Keyring. Each test points
 * DBUS_SESSION_BUS_ADDRESS at its bus before it builds the store, because the store is given no
 * address of its own. Store calls are tasks that runTask drives to an answer. The table of reads
 * checks that missing, locked and unreachable stay different answers; the later tests cover
 * writing, replacing and removing.
 */
#include "Ferrow/Services/LibSecretStore.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"

#include "support/FakeSecretService.h"
#include "support/PrivateBus.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"
#include "support/Spin.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using FerrowTest::FakeSecretService;
using FerrowTest::PrivateBus;
using FerrowTest::runTask;
using RcloneKit::SecretLookup;
using Answer = RcloneKit::SecretLookup::Answer;

namespace RcloneKit {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// SecretLookup; elsewhere a failed check would print the bare enum value.
void PrintTo(SecretLookup::Answer answer, std::ostream* out)
{
    // Indexed by the enumerator's number: the words must stay in the order of Answer, and a new
    // enumerator needs a word here or the read runs past the end.
    static const char* const words[] = {"found", "notFound", "unavailable", "failed"};
    *out << words[int(answer)];
}
} // namespace RcloneKit

namespace {

const QString kService = u"halvane.ferrow.web-control"_s;

// The attributes an item needs to be found when it is put into the fake directly, without going
// through the store. libsecret keeps the schema name in xdg:schema and matches on it, so an item
// without it could be missed by a search.
QMap<QString, QString> attributesOf(const QString& account)
{
    return {{u"service"_s, kService}, {u"account"_s, account}, {u"xdg:schema"_s, u"halvane.ferrow.Secret"_s}};
}

// How the fake stands when the read comes.
struct ReadCase {
    const char* name;
    // False leaves the bus running with nobody on it to answer for secrets, which differs from
    // having no bus at all.
    bool service = true;
    bool item = false;
    bool locked = false;
    // Matters when locked is set: true plays a user who accepts the unlock prompt, false one who
    // dismisses it.
    bool promptAccepts = false;
    // The D-Bus method at which the fake goes away, such as "SearchItems"; null keeps it there for
    // the whole read.
    const char* vanishOn = nullptr;
    Answer answer;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class SecretStoreRead : public ::testing::TestWithParam<ReadCase> {};

} // namespace

// A read tells a locked item from a missing one: only "not found" lets a caller make a new identity.
TEST_P(SecretStoreRead, AnswersWhatTheServiceCanTell)
{
    const ReadCase& c = GetParam();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Stays null in the NoService row, so every later use of the fake is guarded.
    std::unique_ptr<FakeSecretService> fake;
    if (c.service) {
        fake = std::make_unique<FakeSecretService>(bus.connect());
        if (c.item)
            fake->addItem(attributesOf(u"this-mac"_s), "{\"uid\":\"u1\"}");
        fake->setLocked(c.locked);
        fake->setPromptAccepts(c.promptAccepts);
        if (c.vanishOn)
            fake->vanishOn(QString::fromUtf8(c.vanishOn));
    }
    // Set after the fake is on the bus and before the store exists, so the first thing the store
    // can reach is the prepared state.
    FerrowTest::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    LibSecretStore store;
    const SecretLookup got = runTask(store.lookup(kService, u"this-mac"_s));
    EXPECT_EQ(got.answer, c.answer) << (fake ? fake->calls().join(u' ').toStdString() : std::string());
    // The secret must be empty for every answer but found, so a caller can't take a leftover value
    // for a real one. LockedThenUnlockedByTheUser, for example, expects the whole JSON text,
    // LockedAndDismissed an empty array.
    EXPECT_EQ(got.secret, c.answer == Answer::found ? QByteArray("{\"uid\":\"u1\"}") : QByteArray());
    if (fake && c.locked) {
        // One unlock was asked for, no more, and never a search that unlocks on its own.
        EXPECT_EQ(fake->calls().count(u"Unlock"_s), 1) << fake->calls().join(u' ').toStdString();
    }
}

// The row's name becomes the end of the test's name, as in
// Cases/SecretStoreRead.AnswersWhatTheServiceCanTell/Missing. It must therefore be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecretStoreRead,
    ::testing::Values(
        ReadCase{.name = "Missing", .answer = Answer::notFound},
        ReadCase{.name = "LockedAndDismissed", .item = true, .locked = true, .answer = Answer::unavailable},
        ReadCase{.name = "Unlocked", .item = true, .answer = Answer::found},
        ReadCase{.name = "LockedThenUnlockedByTheUser",
                 .item = true,
                 .locked = true,
                 .promptAccepts = true,
                 .answer = Answer::found},
        ReadCase{.name = "NoService", .service = false, .answer = Answer::unavailable},
        ReadCase{.name = "ServiceGoneMidCall",
                 .item = true,
                 .vanishOn = "SearchItems",
                 .answer = Answer::unavailable},
        ReadCase{.name = "ServiceGoneWhileReading",
                 .item = true,
                 .vanishOn = "GetSecret",
                 .answer = Answer::unavailable}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LibSecretStore, NoBusIsUnavailable)
{
    QTemporaryDir dir;
    // The folder exists but no socket was made in it, so connecting fails at once and no real
    // session bus of the machine is touched.
    FerrowTest::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS",
                                       (u"unix:path="_s + dir.filePath(u"no-bus"_s)).toUtf8());
    LibSecretStore store;
    EXPECT_EQ(runTask(store.lookup(kService, u"log"_s)).answer, Answer::unavailable);
    // A write has no answer to tell why it failed: it gives plain false where the read gives
    // unavailable.
    EXPECT_FALSE(runTask(store.store(kService, u"log"_s, "x")));
}

TEST(LibSecretStore, StoreReplacesAndRemoveClearsOneAccountOnly)
{
    PrivateBus bus;
    FakeSecretService fake(bus.connect());
    FerrowTest::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    LibSecretStore store;

    EXPECT_TRUE(runTask(store.store(kService, u"this-mac"_s, "first")))
        << fake.calls().join(u' ').toStdString();
    EXPECT_TRUE(runTask(store.store(kService, u"this-mac"_s, "second")));
    EXPECT_TRUE(runTask(store.store(kService, u"share"_s, "other")));
    // Three writes leave two items: "second" took the place of "first" under this-mac, and share
    // got an item of its own. A store that added instead of replacing would give three.
    ASSERT_EQ(fake.items().size(), 2);
    EXPECT_EQ(runTask(store.lookup(kService, u"this-mac"_s)).secret, QByteArray("second"));

    EXPECT_TRUE(runTask(store.remove(kService, u"this-mac"_s)));
    EXPECT_EQ(runTask(store.lookup(kService, u"this-mac"_s)).answer, Answer::notFound);
    // Shows that the removal matched on the account as well as the service, since both items share
    // the service.
    EXPECT_EQ(runTask(store.lookup(kService, u"share"_s)).secret, QByteArray("other"));
    // Nothing to remove is no failure.
    EXPECT_TRUE(runTask(store.remove(kService, u"this-mac"_s)));
}

TEST(LibSecretStore, AWriteWhileLockedLeavesTheOldItem)
{
    PrivateBus bus;
    FakeSecretService fake(bus.connect());
    // Seeded directly and before the lock, so the old value is there whatever the store can do.
    fake.addItem(attributesOf(u"log"_s), "old");
    fake.setLocked(true);
    FerrowTest::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    LibSecretStore store;

    EXPECT_FALSE(runTask(store.store(kService, u"log"_s, "new")));
    // Both the count and the value are checked: a refused write may neither add a second item
    // beside the old one nor overwrite it.
    ASSERT_EQ(fake.items().size(), 1);
    EXPECT_EQ(fake.items().front().secret, QByteArray("old"));
}

// A real Secret Service, when the machine has one: GNOME Keyring on the private bus, with a login
// keyring of its own in a throw-away home, unlocked by the password it is started with.
TEST(LibSecretStore, WorksWithGnomeKeyring)
{
    const QString daemon = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
    if (daemon.isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon is not installed (package gnome-keyring)";
    PrivateBus bus;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    // Home, data, config and runtime folders all point into the temporary folder, so the daemon
    // neither reads nor changes the keyrings of the user who runs the tests.
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    env.remove(u"DISPLAY"_s);
    // This variable names the control folder of a daemon that already runs; left in, it would tie
    // the new daemon to the user's session.
    env.remove(u"GNOME_KEYRING_CONTROL"_s);
    QProcess keyring;
    keyring.setProcessEnvironment(env);
    keyring.start(daemon, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    ASSERT_TRUE(keyring.waitForStarted(10000));
    keyring.write("throw-away");
    // With --unlock the daemon reads the password from standard input up to its end, so closing
    // the channel is what lets it go on.
    keyring.closeWriteChannel();

    QDBusConnection watcher = bus.connect();
    // A started process has not yet claimed its bus name. A lookup made before that would answer
    // unavailable, so the test waits for the name.
    const bool up = FerrowTest::spinUntil(
        [&] { return watcher.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s).value(); },
        std::chrono::seconds(20));
    // A plain if and not an assertion: an early return would skip the orderly stop below. The
    // failure is reported once the daemon has ended.
    if (up) {
        FerrowTest::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        LibSecretStore store;
        EXPECT_EQ(runTask(store.lookup(kService, u"share"_s)).answer, Answer::notFound);
        EXPECT_TRUE(runTask(store.store(kService, u"share"_s, "one")));
        EXPECT_TRUE(runTask(store.store(kService, u"share"_s, "two")));
        const SecretLookup got = runTask(store.lookup(kService, u"share"_s));
        EXPECT_EQ(got.answer, Answer::found);
        EXPECT_EQ(got.secret, QByteArray("two"));
        EXPECT_TRUE(runTask(store.remove(kService, u"share"_s)));
        EXPECT_EQ(runTask(store.lookup(kService, u"share"_s)).answer, Answer::notFound);

        // The own Google client kept by one launch is the next launch's.
        const RcloneKit::GoogleClient own{u"own"_s + RcloneKit::GoogleClient::idSuffix(), u"secret"_s};
        EXPECT_TRUE(runTask(RcloneKit::KeyringGoogleClientStore(store, u"client"_s).save(own)));
        // A second store object stands for the next launch, so the client has to come back from
        // the keyring and not from the first object.
        LibSecretStore relaunched;
        const RcloneKit::GoogleClientLoad loaded =
            runTask(RcloneKit::KeyringGoogleClientStore(relaunched, u"client"_s).load());
        EXPECT_EQ(loaded.answer, RcloneKit::GoogleClientLoad::Answer::found);
        EXPECT_EQ(loaded.client, own);
    }
    keyring.terminate();
    if (!keyring.waitForFinished(10000))
        keyring.kill();
    keyring.waitForFinished(5000);
    ASSERT_TRUE(up) << "gnome-keyring-daemon did not come up on the private bus: "
                    << keyring.readAllStandardError().toStdString();
}
