/*
 * Checks the addresses a WebControlConfig holds and the pairing link it builds from its page
 * address, then the salts that WebIDs::makeSalt draws. Configurations come from withPage(), where
 * only the page varies, or from emulator(), which derives its service addresses from a host and
 * two ports. The salt test passes its own byte sources, one that fails and one with fixed bytes,
 * so that both outcomes can be produced at will.
 */
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Cloud/WebIDs.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Only the page address matters to the link tests; the other fields hold fixed values.
WebControlConfig withPage(const QString& page)
{
    return WebControlConfig{.apiKey = u"k"_s,
                            .databaseURL = QUrl(u"https://db.example"_s),
                            .identityURL = QUrl(u"https://id.example"_s),
                            .tokenURL = QUrl(u"https://token.example"_s),
                            .databaseNamespace = std::nullopt,
                            .pageURL = QUrl(page)};
}

} // namespace

// The test build is made without the cloud options, as every build from the repository is.
TEST(WebControlConfig, ABuildWithoutItsOptionsHasNoProduction)
{
    EXPECT_FALSE(WebControlConfig::production().has_value());
    // Compares addresses, not values: production() has to return a reference to one lasting
    // object, not a new one at each call.
    EXPECT_EQ(&WebControlConfig::production(), &WebControlConfig::production());
}

TEST(WebControlConfig, PairingLinkReplacesPathAndQuery)
{
    struct Case {
        const char* page;
        const char* code;
        const char* link;
    };
    // The path becomes "/" and the old query goes ("x=1" is lost), while port and fragment stay.
    // In the last row &, =, #, the blank and + are all percent-encoded; a bare & would begin a
    // second query item and a bare # would cut the code short.
    const Case cases[] = {
        {"https://pair.example/app?x=1", "ab-12", "https://pair.example/?pair=ab-12"},
        {"https://pair.example", "Q7-x", "https://pair.example/?pair=Q7-x"},
        {"https://pair.example:8443/a/b#top", "c", "https://pair.example:8443/?pair=c#top"},
        // A code never adds a query item or a fragment of its own.
        {"https://pair.example", "a&b=c#d e+", "https://pair.example/?pair=a%26b%3Dc%23d%20e%2B"},
    };
    for (const Case& c : cases) {
        const QUrl link = withPage(QString::fromUtf8(c.page)).linkURL(QString::fromUtf8(c.code));
        EXPECT_EQ(link.toString(QUrl::FullyEncoded), QString::fromUtf8(c.link)) << c.page << " " << c.code;
        // Reads the code back out of the link, which shows that the encoding loses nothing.
        EXPECT_EQ(QUrlQuery(link).queryItemValue(u"pair"_s, QUrl::FullyDecoded), QString::fromUtf8(c.code));
    }
}

TEST(WebControlConfig, EmulatorPointsAtLocalServices)
{
    const WebControlConfig config = WebControlConfig::emulator(u"127.0.0.1"_s, 9099, 9000, u"demo-ns"_s);
    EXPECT_EQ(config.databaseURL.toString(), u"http://127.0.0.1:9000"_s);
    EXPECT_TRUE(config.identityURL.toString().startsWith(u"http://127.0.0.1:9099/"_s));
    EXPECT_TRUE(config.tokenURL.toString().startsWith(u"http://127.0.0.1:9099/"_s));
    // Both addresses share port 9099, so they have to differ after the host and port.
    EXPECT_NE(config.identityURL, config.tokenURL);
    EXPECT_EQ(config.databaseNamespace, u"demo-ns"_s);
    EXPECT_EQ(config.pageURL, QUrl()); // no production page in this build
    EXPECT_FALSE(config.apiKey.isEmpty());

    // Equality takes in the namespace: removing it from a copy makes the two unequal, and putting
    // it back makes them equal again.
    WebControlConfig without = config;
    without.databaseNamespace.reset();
    EXPECT_NE(without, config);
    without.databaseNamespace = u"demo-ns"_s;
    EXPECT_EQ(without, config);
}

TEST(WebIDs, SaltIsSixteenLowerCaseHexDigitsEvenWhenTheSecureSourceFails)
{
    static const QRegularExpression hex(u"^[0-9a-f]{16}$"_s);
    int asked = 0;
    // Reports failure and leaves the buffer as it was, so the salt has to come from somewhere
    // else.
    const auto failing = [&](std::span<std::byte>) {
        ++asked;
        return false;
    };
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        for (const QString& salt : {WebIDs::makeSalt(), WebIDs::makeSalt(failing)}) {
            EXPECT_TRUE(hex.match(salt).hasMatch()) << salt.toStdString();
            seen.insert(salt);
        }
    }
    // The failing source is asked once for each salt and not tried again.
    EXPECT_EQ(asked, 20);
    // 20 turns with two salts each: no two are alike, those made without the secure source
    // included.
    EXPECT_EQ(seen.size(), 40);

    // The bytes of a working source are the salt, two digits each, in order.
    const auto fixed = [](std::span<std::byte> bytes) {
        // Counts up from A0, so a byte left out or out of order would show in the salt; eight
        // bytes give its sixteen digits.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(0xA0 + i);
        return true;
    };
    EXPECT_EQ(WebIDs::makeSalt(fixed), u"a0a1a2a3a4a5a6a7"_s);
}
