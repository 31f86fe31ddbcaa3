#include "VeyLogKit/Envelope.h"

#include "VeyLogKit/Device.h"
#include "VeyLogKit/Hash.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace VeyLogKit;

namespace {

Envelope sample()
{
    return Envelope{.app = "ferrow-mac",
                    .ver = "1.2.3-rc.2",
                    .build = "2024.12.1",
                    .chan = Channel::testflight,
                    .plat = "linux",
                    .os = "12",
                    .model = "ThinkPad X1 Carbon Gen 9",
                    .lang = "en-US",
                    .iid = "0123456789abcdef0123456789abcdef",
                    .sid = "89abcdef01234567",
                    .t0 = 0};
}

} // namespace

TEST(EnvelopeTest, JsonIsOneLineInFixedOrder)
{
    EXPECT_EQ(sample().json(),
              R"({"sv":1,"app":"ferrow-mac","ver":"1.2.3-rc.2","build":"2024.12.1","chan":"testflight",)"
              R"("plat":"linux","os":"12","model":"ThinkPad X1 Carbon Gen 9","lang":"en-US",)"
              R"("iid":"0123456789abcdef0123456789abcdef","sid":"89abcdef01234567","t0":0})");
    Envelope later = sample();
    later.t0 = 1766102400123;
    later.chan = Channel::release;
    const QJsonObject read = QJsonDocument::fromJson(QByteArray::fromStdString(later.json())).object();
    EXPECT_EQ(read.value(QStringLiteral("t0")).toInteger(), 1766102400123);
    EXPECT_EQ(read.value(QStringLiteral("chan")).toString(), QStringLiteral("release"));
    EXPECT_EQ(read.size(), 12);
}

TEST(EnvelopeTest, ValidOnlyWhenEveryFieldPassesItsRule)
{
    ASSERT_TRUE(sample().isValid());
    for (const char* plat : {"macos", "ios", "ipados", "tvos", "linux"}) {
        Envelope e = sample();
        e.plat = plat;
        EXPECT_TRUE(e.isValid()) << plat;
    }

    struct Breaking {
        const char* why;
        std::function<void(Envelope&)> change;
    };
    const std::vector<Breaking> cases{
        {"iid of 31 digits", [](Envelope& e) { e.iid.pop_back(); }},
        {"iid of 33 digits", [](Envelope& e) { e.iid += '0'; }},
        {"iid in upper case", [](Envelope& e) { e.iid = "0123456789ABCDEF0123456789ABCDEF"; }},
        {"sid of 32 digits", [](Envelope& e) { e.sid = e.iid; }},
        {"platform windows", [](Envelope& e) { e.plat = "windows"; }},
        {"platform Linux", [](Envelope& e) { e.plat = "Linux"; }},
        {"t0 of -1", [](Envelope& e) { e.t0 = -1; }},
        {"slug in upper case", [](Envelope& e) { e.app = "Ferrow"; }},
        {"version with a path", [](Envelope& e) { e.ver = "1.2/3"; }},
        {"build in upper case", [](Envelope& e) { e.build = "ABC"; }},
        {"os of four parts", [](Envelope& e) { e.os = "1.2.3.4"; }},
        {"model with an address", [](Envelope& e) { e.model = "jane@laptop"; }},
        {"language en_US", [](Envelope& e) { e.lang = "en_US"; }},
    };
    for (const Breaking& c : cases) {
        Envelope e = sample();
        c.change(e);
        EXPECT_FALSE(e.isValid()) << c.why;
    }
}

TEST(EnvelopeTest, ChannelWords)
{
    for (Channel c : {Channel::dev, Channel::testflight, Channel::release})
        EXPECT_EQ(channelFromWord(word(c)), c);
    EXPECT_EQ(word(Channel::testflight), "testflight");
    EXPECT_EQ(channelFromWord("Release"), std::nullopt);
    EXPECT_EQ(channelFromWord(""), std::nullopt);
    EXPECT_EQ(detectChannel(), Channel::release);
}

TEST(EnvelopeTest, TheEnvelopeOfThisMachineIsValid)
{
    const Envelope here{.app = "ferrow-linux",
                        .ver = "0.1.0",
                        .build = "1",
                        .chan = detectChannel(),
                        .plat = "linux",
                        .os = Device::osVersion(),
                        .model = Device::model(),
                        .lang = "en",
                        .iid = Hash::randomHex(16).value_or(""),
                        .sid = Hash::randomHex(8).value_or(""),
                        .t0 = QDateTime::currentMSecsSinceEpoch()};
    EXPECT_TRUE(here.isValid()) << here.json();
    EXPECT_LE(here.json().size(), 4032u) << "it must fit a chunk header";
}
