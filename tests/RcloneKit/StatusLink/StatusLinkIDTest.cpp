#include "RcloneKit/StatusLink/StatusLinkID.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A fill that writes `byte` everywhere and answers `answer`.
SecureRandom::Source constant(unsigned char byte, bool answer = true)
{
    return [byte, answer](std::span<std::byte> bytes) {
        for (std::byte& b : bytes)
            b = std::byte(byte);
        return answer;
    };
}

const QString kUid = u"Ab3dE5gH7jK9mN1pQ2rS"_s; // 20 characters
const QString kId = u"0123456789abcdefghjkmnpqrs"_s;

} // namespace

TEST(StatusLinkID, MadeFromTheLowFiveBitsOfEachByte)
{
    struct Case {
        unsigned char byte;
        QChar expected;
    };
    for (const Case& c : std::vector<Case>{
             {0x00, u'0'}, {0x20, u'0'}, {0x0A, u'a'}, {0x1F, u'z'}, {0xFF, u'z'}, {0x12, u'j'}}) {
        const std::optional<QString> id = StatusLinkID::make(constant(c.byte));
        ASSERT_TRUE(id) << int(c.byte);
        EXPECT_EQ(*id, QString(26, c.expected)) << int(c.byte);
        EXPECT_TRUE(StatusLinkID::isID(*id));
    }
    // Each position takes its own byte, in buffer order.
    const std::optional<QString> counted = StatusLinkID::make([](std::span<std::byte> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(i + 32 * i);
        return true;
    });
    EXPECT_EQ(counted, std::optional<QString>(u"0123456789abcdefghjkmnpqrs"_s));
}

TEST(StatusLinkID, AFailedFillGivesNoIdentifier)
{
    // The fill wrote bytes before failing; they must not become an identifier.
    EXPECT_FALSE(StatusLinkID::make(constant(0x0A, false)));
    EXPECT_FALSE(StatusLinkID::make(SecureRandom::Source{}));
}

TEST(StatusLinkID, TheSystemSourceGivesDifferentIdentifiers)
{
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const std::optional<QString> id = StatusLinkID::make();
        ASSERT_TRUE(id && StatusLinkID::isID(*id));
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 50);
}

TEST(StatusLinkID, IdentifierChecks)
{
    const QString base = kId;
    struct Case {
        QString text;
        bool valid;
    };
    const std::vector<Case> cases{
        {base, true},
        {QString(26, u'z'), true},
        {base.left(25), false},
        {base + u'0', false},
        {QString(), false},
        {base.left(25) + u'A', false},
        {base.left(25) + u'i', false},
        {base.left(25) + u'l', false},
        {base.left(25) + u'o', false},
        {base.left(25) + u'u', false},
        {base.left(25) + u'-', false},
        {base.left(25) + QChar(0), false},
        // Two UTF-16 units of one character, which is none of the alphabet anyway.
        {base.left(24) + u"\U0001F600"_s, false},
        {base.left(25) + u"\u00e9"_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLinkID::isID(c.text), c.valid) << c.text.toStdString();
}

TEST(StatusLinkID, UserIdChecks)
{
    struct Case {
        QString uid;
        bool fits;
    };
    const std::vector<Case> cases{
        {QString(19, u'a'), false},
        {QString(20, u'a'), true},
        {QString(40, u'Z'), true},
        {QString(41, u'9'), false},
        {u"abcdefghijklmnopqrstuvwxyz0A"_s, true},
        {u"abcdefghijklmnopqrstuvwxyz-A"_s, false},
        {u"abcdefghijklmnopqrstuvwxyz_A"_s, false},
        {u"abcdefghijklmnopqrstuvwxyz\u00e9A"_s, false},
        {u"abcdefghijklmnopqrstuvwxyz A"_s, false},
        {u"abcdefghijklmnopqrstuvwxyz/A"_s, false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLinkID::uidFits(c.uid), c.fits) << c.uid.toStdString();
}

TEST(StatusLinkID, AddressJoinsPageUidAndIdentifier)
{
    const QUrl page(u"https://status.example.test"_s);
    const std::optional<QString> address = StatusLinkID::address(page, kUid, kId);
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, u"https://status.example.test/s#"_s + kUid + kId);
    // The identifier is the fragment's last 26 characters, whatever the user id's length.
    const QString fragment = QUrl(*address).fragment();
    EXPECT_EQ(fragment.right(26), kId);
    EXPECT_EQ(fragment.chopped(26), kUid);

    // A page given with a path or query keeps only its scheme, host and port.
    EXPECT_EQ(StatusLinkID::address(QUrl(u"https://example.test:8443/x?y=1"_s), kUid, kId),
              std::optional<QString>(u"https://example.test:8443/s#"_s + kUid + kId));

    // Never a partial address.
    EXPECT_FALSE(StatusLinkID::address(page, kUid.left(19), kId));
    EXPECT_FALSE(StatusLinkID::address(page, kUid, kId.left(25)));
    EXPECT_FALSE(StatusLinkID::address(page, kUid + u"-"_s, kId));
    // A build without the maker's site has no page to point at.
    EXPECT_FALSE(StatusLinkID::address(QUrl(), kUid, kId));
}
