#include "RcloneKit/Cloud/WebIDs.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

struct IdCase {
    const char* name;
    QString salt;
    char kind;
    QString value;
    // The first ten hexadecimal digits of SHA-256(salt + value), worked out apart from the code.
    const char* digits;
};

QString idOf(const WebIDs& ids, char kind, const QString& value)
{
    switch (kind) {
    case 'r':
        return ids.remote(value);
    case 'f':
        return ids.folder(value);
    case 'a':
        return ids.account(value);
    default:
        return ids.entry(value);
    }
}

} // namespace

class WebIDsShortId : public ::testing::TestWithParam<IdCase> {};

TEST_P(WebIDsShortId, IsKindDashAndTenDigitsOfTheSaltedDigest)
{
    const IdCase& c = GetParam();
    const QString id = idOf(WebIDs{c.salt}, c.kind, c.value);
    EXPECT_EQ(id, QString(QChar(c.kind)) + u'-' + QString::fromLatin1(c.digits));
    EXPECT_EQ(id.size(), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebIDsShortId,
    ::testing::Values(
        IdCase{"Remote", u"0123456789abcdef"_s, 'r', u"gdrive"_s, "6bd7a72378"},
        IdCase{"SameValueOtherKind", u"0123456789abcdef"_s, 'a', u"gdrive"_s, "6bd7a72378"},
        IdCase{"OtherSalt", u"ffffffffffffffff"_s, 'r', u"gdrive"_s, "b65696757e"},
        IdCase{"Folder", u"0123456789abcdef"_s, 'f', u"Photos"_s, "877c41a60a"},
        // Salt and value are joined with nothing between: these two meet.
        IdCase{"SaltSWithA", u"s"_s, 'r', u"a"_s, "4cf6829aa9"},
        IdCase{"SaltSaWithNothing", u"sa"_s, 'r', u""_s, "4cf6829aa9"},
        // UTF-8 of the code points as given: a composed and a decomposed name are two items on disk.
        IdCase{"ComposedPath", u"0123456789abcdef"_s, 'e', u"/home/ana/Caf\u00e9"_s, "2132a956b8"},
        IdCase{"DecomposedPath", u"0123456789abcdef"_s, 'e', u"/home/ana/Cafe\u0301"_s, "0d9af8722e"}),
    [](const auto& row) { return std::string(row.param.name); });
