/*
 * Checks which picture addresses may be used and how they are named for storage. isAllowed decides
 * on scheme, host, port and user part; accepted trims an optional address, bounds its length and
 * returns nullopt for one it refuses. key and mark are fixed-length hex digests, the first of the
 * account's address and the second of the picture's.
 */
#include "RcloneKit/Accounts/AccountPictureRules.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(AccountPictureRules, OnlyHttpsToThePictureDomainsIsAllowed)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://googleusercontent.com/a.png", true},
        {"https://lh3.googleusercontent.com/a/photo.jpg?sz=64", true},
        {"https://a.b.c.googleusercontent.com/x", true},
        {"https://LH3.GoogleUserContent.COM/x", true},
        {"https://lh3.googleusercontent.com:443/x", true},
        {"https://lh3.googleusercontent.com:8443/x", false},
        {"https://user@lh3.googleusercontent.com/x", false},
        {"https://user:pw@lh3.googleusercontent.com/x", false},
        {"https://@lh3.googleusercontent.com/x", false},
        {"http://lh3.googleusercontent.com/x", false},
        {"HTTPS://lh3.googleusercontent.com/x", false},
        {"https://www.dropbox.com/s/x.jpg", true},
        {"https://dl.dropboxusercontent.com/x.jpg", true},
        {"https://notdropbox.com/x.jpg", false},
        {"https://dropbox.com.evil.example/x.jpg", false},
        {"https://example.com/x.jpg", false},
        {"https:///x.jpg", false},
        {"ftp://lh3.googleusercontent.com/x", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccountPictureRules::isAllowed(QString::fromUtf8(c.address)), c.allowed) << c.address;
}

// Blanks are removed at the ends only; a blank, tab or control character inside the address
// refuses it.
TEST(AccountPictureRules, AcceptedAddressesAreTrimmedAndBounded)
{
    const QString good = u"https://lh3.googleusercontent.com/a/photo"_s;
    EXPECT_EQ(AccountPictureRules::accepted(std::nullopt), std::nullopt);
    EXPECT_EQ(AccountPictureRules::accepted(u"  \n"_s + good + u"\t "_s), good);
    EXPECT_EQ(AccountPictureRules::accepted(u"https://lh3.googleusercontent.com/a photo"_s), std::nullopt);
    EXPECT_EQ(AccountPictureRules::accepted(u"https://lh3.googleusercontent.com/a\tphoto"_s), std::nullopt);
    EXPECT_EQ(AccountPictureRules::accepted(u"https://lh3.googleusercontent.com/a\u0007"_s), std::nullopt);
    EXPECT_EQ(AccountPictureRules::accepted(u"https://example.com/a.png"_s), std::nullopt);
    EXPECT_EQ(AccountPictureRules::accepted(u""_s), std::nullopt);

    // The prefix has 41 characters, so one slash and 958 letters bring it to exactly 1000, the
    // longest length accepted. One more letter gives nullopt, not a shortened address.
    const QString padded1000 = good + u'/' + QString(1000 - good.size() - 1, u'a');
    ASSERT_EQ(padded1000.size(), 1000);
    EXPECT_EQ(AccountPictureRules::accepted(padded1000), padded1000);
    EXPECT_EQ(AccountPictureRules::accepted(padded1000 + u'a'), std::nullopt);
}

TEST(AccountPictureRules, KeysFollowTheAccountAndMarksTheExactAddress)
{
    static const QRegularExpression hex24(u"^[0-9a-f]{24}$"_s);
    static const QRegularExpression hex16(u"^[0-9a-f]{16}$"_s);
    const QString key = AccountPictureRules::key(u"Ada@Example.com"_s);
    EXPECT_TRUE(hex24.match(key).hasMatch()) << key.toStdString();
    // The address is trimmed and lowercased before hashing, so spellings of one account share a
    // key.
    EXPECT_EQ(AccountPictureRules::key(u"  ada@example.com\n"_s), key);
    EXPECT_NE(AccountPictureRules::key(u"bob@example.com"_s), key);
    // SHA-256("ada@example.com"), first 12 bytes.
    EXPECT_EQ(key, u"b5fc85e55755f9e0d030a10a"_s);

    const QString mark = AccountPictureRules::mark(u"https://lh3.googleusercontent.com/A"_s);
    EXPECT_TRUE(hex16.match(mark).hasMatch()) << mark.toStdString();
    // Nothing is normalised for a mark: another letter case or a leading blank gives a new one,
    // since either may be a different picture.
    EXPECT_NE(AccountPictureRules::mark(u"https://lh3.googleusercontent.com/a"_s), mark);
    EXPECT_NE(AccountPictureRules::mark(u" https://lh3.googleusercontent.com/A"_s), mark);
}
