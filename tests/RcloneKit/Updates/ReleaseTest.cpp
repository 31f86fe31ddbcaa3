/*
 * Pins down how a version is read from a version file, how the addresses of a release derive from
 * one base, and how a file's SHA-256 is found in a clear-signed checksum list. The version parser
 * answers bad input with an empty optional, while a failed checksum lookup throws UpdateFailure.
 * The inputs are fixed strings, so no network is used and the tests share no state.
 */
#include "RcloneKit/Updates/Release.h"
#include "RcloneKit/Updates/UpdateFailure.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(ReleaseVersion, ReadsOnlyTheExactVersionLine)
{
    struct Case {
        QByteArray file;
        const char* text; // nullptr: no version
    };
    // One line ending is tolerated, LF or CRLF, but not a lone CR or a second LF. Numbers carry no
    // leading zero, so 0.0.0 passes and 1.075.2 does not, and the first may have six digits but
    // not seven.
    const Case cases[] = {
        {"rclone v1.75.2\n", "1.75.2"},
        {"rclone v1.68.2", "1.68.2"},
        {"rclone v1.68.2\r\n", "1.68.2"},
        {"rclone v0.0.0\n", "0.0.0"},
        {"rclone v123456.1.2\n", "123456.1.2"},
        {"rclone v1.68.2\n\n", nullptr},
        {"rclone v1.68.2\r", nullptr},
        {"v1.75.2", nullptr},
        {"rclone 1.75.2", nullptr},
        {"Rclone v1.75.2", nullptr},
        {" rclone v1.75.2", nullptr},
        {"rclone  v1.75.2", nullptr},
        {"rclone v1.75", nullptr},
        {"rclone v1.75.2.1", nullptr},
        {"rclone v1.075.2", nullptr},
        {"rclone v01.75.2", nullptr},
        {"rclone v1.75.", nullptr},
        {"rclone v1..2", nullptr},
        {"rclone v1234567.1.2", nullptr},
        {"rclone v1.76.0-beta.8123\n", nullptr},
        {"rclone v1.75.2 \n", nullptr},
        {"rclone v1.7\xd9\xa3.2", nullptr}, // an Arabic-Indic digit is no digit here
        {"<html><body>Sign in to the Wi-Fi</body></html>", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<ReleaseVersion> version = ReleaseVersion::fromVersionFile(c.file);
        if (c.text) {
            // Has to stop the test on an empty optional, since the next line reads through it.
            ASSERT_TRUE(version) << c.file.constData();
            EXPECT_EQ(version->text(), QString::fromLatin1(c.text)) << c.file.constData();
        } else {
            EXPECT_FALSE(version) << c.file.constData();
        }
    }

    // More than 64 bytes are refused before anything else, even when they start right.
    EXPECT_TRUE(ReleaseVersion::fromVersionFile("rclone v100000.100000.100000\n"));
    // The line is 14 bytes, so 65 - 14 = 51 filler bytes bring it one byte past the limit.
    QByteArray long65 = "rclone v1.2.3\n";
    long65 += QByteArray(65 - long65.size(), 'x');
    ASSERT_EQ(long65.size(), 65);
    EXPECT_FALSE(ReleaseVersion::fromVersionFile(long65));
}

TEST(ReleaseVersion, OrdersByNumbers)
{
    // Reads through the optional unchecked, so it must be given well-formed versions.
    const auto v = [](const char* text) {
        return *ReleaseVersion::fromVersionFile(QByteArray("rclone v") + text);
    };
    // As text, 1.10.0 would sort before 1.9.0 because '1' comes before '9'; as numbers, 10 is more
    // than 9.
    EXPECT_LT(v("1.9.0"), v("1.10.0"));
    EXPECT_LT(v("1.68.2"), v("1.69.0"));
    EXPECT_EQ(v("1.68.2"), v("1.68.2"));
    EXPECT_GT(v("2.0.0"), v("1.99.99"));
    EXPECT_EQ(v("1.68.2").numbers(), (std::array<int, 3>{1, 68, 2}));
}

TEST(ReleaseSource, DerivesEveryPlaceFromItsBase)
{
    // With or without the closing slash, the base must give the same addresses.
    for (const QString& base : {u"https://downloads.example/"_s, u"https://downloads.example"_s}) {
        const ReleaseSource source{QUrl(base)};
        EXPECT_EQ(source.versionFile(), QUrl(u"https://downloads.example/version.txt"_s))
            << base.toStdString();
        EXPECT_EQ(source.sums(u"1.68.2"_s), QUrl(u"https://downloads.example/v1.68.2/SHA256SUMS"_s));
        EXPECT_EQ(source.zip(u"1.68.2"_s, RcloneArch::arm64),
                  QUrl(u"https://downloads.example/v1.68.2/rclone-v1.68.2-linux-arm64.zip"_s));
    }
    const ReleaseSource nested{QUrl(u"http://127.0.0.1:4711/mirror/rclone/"_s)};
    EXPECT_EQ(nested.versionFile(), QUrl(u"http://127.0.0.1:4711/mirror/rclone/version.txt"_s));
    EXPECT_EQ(ReleaseSource::zipName(u"1.68.2"_s, RcloneArch::arm64), u"rclone-v1.68.2-linux-arm64.zip"_s);
    EXPECT_EQ(ReleaseSource::entryName(u"1.68.2"_s, RcloneArch::amd64),
              u"rclone-v1.68.2-linux-amd64/rclone"_s);

    // A version text is a path segment, never a query or a fragment.
    const QUrl odd = nested.sums(u"1.2?x=1#y"_s);
    // Pasted into an address as it stands, ?x=1 would become the query and y/SHA256SUMS the
    // fragment.
    EXPECT_TRUE(odd.query().isEmpty());
    EXPECT_TRUE(odd.fragment().isEmpty());
    EXPECT_TRUE(odd.path().endsWith(u"/SHA256SUMS"_s));

    // The default build knows rclone's own site, over HTTPS.
    ASSERT_TRUE(ReleaseSource::official());
    EXPECT_EQ(ReleaseSource::official()->base().scheme(), u"https"_s);
}

TEST(ChecksumList, KeepsOnlyWellFormedLinesOfTheSignedText)
{
    const QString a(64, u'a');
    const QString b = u"0123456789abcdef"_s.repeated(4);
    // Dropped are the line with an upper-case digest, the one with a single blank, the starred
    // one, the one without a name and what follows the signature header. Kept names may hold
    // blanks, and U+2028, vertical tab and form feed end a line just as LF and CRLF do.
    const QString text = u"-----BEGIN PGP SIGNED MESSAGE-----\n"
                         "Hash: SHA1\n"
                         "\n"_s +
                         a + u"  rclone-v1.68.2-linux-amd64.zip\r\n"_s + //
                         b.toUpper() + u"  upper.zip\n"_s +              //
                         b + u" single.zip\n"_s +                        //
                         b + u" *star.zip\n"_s +                         //
                         b + u"  \n"_s +                                 //
                         b + u"  with blanks inside .zip\u2028"_s +      //
                         b + u"  twice.zip\v"_s + a + u"  twice.zip\f"_s +
                         u"-----BEGIN PGP SIGNATURE-----\n"_s + b + u"  after.zip\n"_s;
    const ChecksumList list = ChecksumList::fromClearSigned(text);
    // Order and duplicates stay: twice.zip is listed with both digests, and refusing it is left to
    // the lookup.
    const QList<ChecksumList::Line> expected{
        {a, u"rclone-v1.68.2-linux-amd64.zip"_s},
        {b, u"with blanks inside .zip"_s},
        {b, u"twice.zip"_s},
        {a, u"twice.zip"_s},
    };
    EXPECT_EQ(list.lines(), expected);

    EXPECT_EQ(list.sha256ForFile(u"rclone-v1.68.2-linux-amd64.zip"_s), a);
    EXPECT_EQ(list.sha256ForFile(u"with blanks inside .zip"_s), b);
    // Two differing digests for twice.zip leave no single answer, so it counts as missing. Names
    // match exactly, blanks and case included.
    for (const QString& missing : {u"twice.zip"_s, u"after.zip"_s, u"RCLONE-v1.68.2-linux-amd64.zip"_s,
                                   u"with blanks inside.zip"_s, u"upper.zip"_s}) {
        try {
            list.sha256ForFile(missing);
            ADD_FAILURE() << missing.toStdString();
        } catch (const UpdateFailure& failure) {
            EXPECT_EQ(failure.kind(), UpdateFailure::Case::checksumMissing);
        }
    }
    EXPECT_THROW(ChecksumList::fromClearSigned(QString()).sha256ForFile(u"x"_s), UpdateFailure);
}
