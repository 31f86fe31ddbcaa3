#include "RcloneKit/GoogleClient/GoogleClientStore.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Answer = GoogleClientLoad::Answer;

namespace RcloneKit {
void PrintTo(const GoogleClientLoad& load, std::ostream* out)
{
    static const char* const answers[] = {"found", "none", "unavailable"};
    *out << answers[int(load.answer)];
    if (load.client)
        *out << " " << *load.client;
}
} // namespace RcloneKit

namespace {

const QString kService = u"halvane.ferrow.google-client"_s;
const GoogleClient kFirst{u"first"_s + GoogleClient::idSuffix(), u"one"_s};
const GoogleClient kSecond{u"second"_s + GoogleClient::idSuffix(), u"two"_s};

GoogleClientLoad found(const GoogleClient& client)
{
    return {Answer::found, client};
}

TEST(KeyringGoogleClientStore, KeepsOneClientPerAccountAndReplacesIt)
{
    MemorySecretStore secrets;
    KeyringGoogleClientStore live(secrets, u"client"_s);
    KeyringGoogleClientStore other(secrets, u"other"_s);
    EXPECT_EQ(QString::fromLatin1(KeyringGoogleClientStore::service), kService);

    EXPECT_EQ(runTask(live.load()), GoogleClientLoad{});
    EXPECT_TRUE(runTask(live.save(kFirst)));
    EXPECT_TRUE(runTask(other.save(kSecond)));
    EXPECT_TRUE(runTask(live.save(kSecond)));
    EXPECT_EQ(secrets.size(), 2u);
    EXPECT_EQ(runTask(secrets.lookup(kService, u"client"_s)).secret, kSecond.toStored());
    // A store made afresh, as at the next launch, reads what the last one kept.
    EXPECT_EQ(runTask(KeyringGoogleClientStore(secrets, u"client"_s).load()), found(kSecond));

    EXPECT_TRUE(runTask(live.remove()));
    EXPECT_TRUE(runTask(live.remove()));
    EXPECT_EQ(runTask(live.load()), GoogleClientLoad{});
    EXPECT_EQ(runTask(other.load()), found(kSecond));
}

// Only a keyring that answered "not there", or holds an item that is no client, means no own client;
// one that cannot answer must never read as "use rclone's shared client".
TEST(KeyringGoogleClientStore, AKeyringThatCannotAnswerIsUnavailableNotEmpty)
{
    MemorySecretStore secrets;
    KeyringGoogleClientStore store(secrets, u"client"_s);
    for (const QByteArray& foreign : {QByteArray(R"({"id":"x"})"), QByteArray("plain")}) {
        runTask(secrets.store(kService, u"client"_s, foreign));
        EXPECT_EQ(runTask(store.load()), GoogleClientLoad{}) << foreign.toStdString();
    }

    EXPECT_TRUE(runTask(store.save(kFirst)));
    for (const auto health : {MemorySecretStore::Health::unavailable, MemorySecretStore::Health::failing}) {
        secrets.setHealth(health);
        EXPECT_EQ(runTask(store.load()), (GoogleClientLoad{Answer::unavailable, std::nullopt}));
        EXPECT_FALSE(runTask(store.save(kSecond)));
        EXPECT_FALSE(runTask(store.remove()));
    }
    secrets.setHealth(MemorySecretStore::Health::working);
    EXPECT_EQ(runTask(store.load()), found(kFirst));
    EXPECT_EQ(GoogleClientLoad::unavailableWords(),
              u"Your client ID is in a keyring that is locked or unavailable"_s);
}

TEST(MemoryGoogleClientStore, HoldsItsClientUntilRemovedFromAnyThread)
{
    MemoryGoogleClientStore empty;
    EXPECT_EQ(runTask(empty.load()), GoogleClientLoad{});
    EXPECT_TRUE(runTask(empty.remove()));

    MemoryGoogleClientStore store(kFirst);
    EXPECT_EQ(runTask(store.load()), found(kFirst));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < 200; ++j) {
                runTask(store.save(i % 2 ? kFirst : kSecond));
                const auto seen = store.current();
                EXPECT_TRUE(seen == kFirst || seen == kSecond);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(runTask(store.remove()));
    EXPECT_EQ(store.current(), std::nullopt);
    EXPECT_EQ(runTask(store.load()), GoogleClientLoad{});
}

} // namespace
