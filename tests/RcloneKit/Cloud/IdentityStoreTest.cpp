#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/WebIdentity.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Answer = IdentityLoad::Answer;

namespace RcloneKit {
// The refresh token is a secret: a failing test shows the user id only.
void PrintTo(const WebIdentity& identity, std::ostream* out)
{
    *out << "identity " << identity.uid.toStdString();
}
void PrintTo(IdentityLoad::Answer answer, std::ostream* out)
{
    static const char* const words[] = {"found", "none", "unavailable"};
    *out << words[int(answer)];
}
} // namespace RcloneKit

namespace {

const WebIdentity kPaired{u"uid-1"_s, u"refresh-1"_s, u"00112233aabbccdd"_s, u"owner-9"_s};
const WebIdentity kAlone{u"uid-2"_s, u"refresh-2"_s, u"ffeeddccbbaa9988"_s, std::nullopt};

} // namespace

TEST(WebIdentity, StoredFormRoundTripsAndLeavesOutAnAbsentOwner)
{
    EXPECT_EQ(
        kPaired.stored(),
        QByteArray(
            R"({"ownerUID":"owner-9","refreshToken":"refresh-1","salt":"00112233aabbccdd","uid":"uid-1"})"));
    EXPECT_EQ(kAlone.stored(),
              QByteArray(R"({"refreshToken":"refresh-2","salt":"ffeeddccbbaa9988","uid":"uid-2"})"));
    EXPECT_EQ(WebIdentity::fromStored(kPaired.stored()), kPaired);
    EXPECT_EQ(WebIdentity::fromStored(kAlone.stored()), kAlone);
}

TEST(WebIdentity, ReadingNeedsTheThreeTexts)
{
    struct Case {
        const char* stored;
        std::optional<WebIdentity> identity;
    };
    const WebIdentity plain{u"u"_s, u"r"_s, u"s"_s, std::nullopt};
    const Case cases[] = {
        {R"({"salt":"s","uid":"u","refreshToken":"r","ownerUID":null})", plain},
        {R"({"uid":"u","refreshToken":"r","salt":"s","extra":[1],"ownerUID":7})", plain},
        {R"({"uid":"u","refreshToken":"r","salt":"s","ownerUID":"o"})",
         WebIdentity{u"u"_s, u"r"_s, u"s"_s, u"o"_s}},
        {R"({"uid":"u","refreshToken":"r"})", std::nullopt},
        {R"({"uid":"u","refreshToken":"r","salt":5})", std::nullopt},
        {R"({"uid":null,"refreshToken":"r","salt":"s"})", std::nullopt},
        {R"(["u","r","s"])", std::nullopt},
        {R"({"uid":"u","refreshToken":"r","salt":"s")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebIdentity::fromStored(QByteArray(c.stored)), c.identity) << c.stored;
}

TEST(WebAuthFailure, EqualByCaseAndText)
{
    EXPECT_EQ(WebAuthFailure::other(u"HTTP 400 TOO_MANY"_s), WebAuthFailure::other(u"HTTP 400 TOO_MANY"_s));
    EXPECT_NE(WebAuthFailure::other(u"x"_s), WebAuthFailure::refused(u"x"_s));
    EXPECT_NE(WebAuthFailure::other(u"HTTP 400"_s), WebAuthFailure::other(u"HTTP 401"_s));
    EXPECT_EQ(WebAuthFailure::signedOut(), WebAuthFailure::signedOut());
    EXPECT_NE(WebAuthFailure::signedOut(), WebAuthFailure::unreachable());
}

TEST(SecretIdentityStore, KeepsOneItemPerAccountUnderTheWebControlService)
{
    MemorySecretStore secrets;
    SecretIdentityStore device(secrets, u"this-mac"_s);
    SecretIdentityStore share(secrets, u"share"_s);
    SecretIdentityStore log(secrets, u"log"_s);

    EXPECT_EQ(runTask(device.load()).answer, Answer::none);
    runTask(device.save(kAlone));
    runTask(device.save(kPaired));
    runTask(share.save(kAlone));
    runTask(log.save(kAlone));
    EXPECT_EQ(secrets.size(), 3u);
    const IdentityLoad loaded = runTask(device.load());
    EXPECT_EQ(loaded.answer, Answer::found);
    EXPECT_EQ(loaded.identity, kPaired);
    const SecretLookup raw = runTask(secrets.lookup(u"halvane.ferrow.web-control"_s, u"this-mac"_s));
    EXPECT_EQ(raw.secret, kPaired.stored());

    runTask(device.remove());
    EXPECT_EQ(runTask(device.load()).answer, Answer::none);
    EXPECT_EQ(runTask(share.load()).identity, kAlone);
    EXPECT_EQ(runTask(log.load()).identity, kAlone);
}

// Only a store that answered "not there" (or holds an item nobody can read) lets the session sign up
// anew; a store that cannot answer now keeps the session offline.
TEST(SecretIdentityStore, AStoreThatCannotAnswerIsUnavailableNotEmpty)
{
    MemorySecretStore secrets;
    SecretIdentityStore store(secrets, u"share"_s);
    runTask(secrets.store(u"halvane.ferrow.web-control"_s, u"share"_s, R"({"uid":"u","refreshToken":"r"})"));
    EXPECT_EQ(runTask(store.load()).answer, Answer::none);

    runTask(store.save(kAlone));
    secrets.setHealth(MemorySecretStore::Health::unavailable);
    EXPECT_EQ(runTask(store.load()).answer, Answer::unavailable);
    secrets.setHealth(MemorySecretStore::Health::failing);
    EXPECT_EQ(runTask(store.load()).answer, Answer::unavailable);

    // A save that fails leaves the earlier item.
    runTask(store.save(kPaired));
    secrets.setHealth(MemorySecretStore::Health::working);
    EXPECT_EQ(runTask(store.load()).identity, kAlone);
}

// A secret store opened for one item alone lives exactly as long as that item.
TEST(SecretIdentityStore, AnItemHoldsTheStoreItWasOpenedFor)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    const std::weak_ptr<MemorySecretStore> watch = secrets;
    auto item = std::make_unique<SecretIdentityStore>(std::move(secrets), u"share"_s);
    runTask(item->save(kAlone));
    EXPECT_EQ(runTask(item->load()).identity, kAlone);
    EXPECT_FALSE(watch.expired());
    item.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(MemoryIdentityStore, CopiesShareOneIdentityAcrossThreads)
{
    MemoryIdentityStore store(kAlone);
    MemoryIdentityStore copy = store;
    runTask(copy.save(kPaired));
    EXPECT_EQ(runTask(store.load()).identity, kPaired);

    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([copy, t]() mutable {
            for (int i = 0; i < 500; ++i) {
                WebIdentity id = kAlone;
                id.uid = u"uid-%1-%2"_s.arg(t).arg(i);
                runTask(copy.save(id));
                (void)runTask(copy.load());
            }
        });
    for (std::thread& w : writers)
        w.join();
    ASSERT_TRUE(store.current());
    EXPECT_TRUE(store.current()->uid.endsWith(u"-499"_s));

    store.setAvailable(false);
    EXPECT_EQ(runTask(copy.load()).answer, Answer::unavailable);
    runTask(copy.remove());
    store.setAvailable(true);
    EXPECT_TRUE(store.current().has_value());
    runTask(copy.remove());
    EXPECT_EQ(runTask(store.load()).answer, Answer::none);
}
