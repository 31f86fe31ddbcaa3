/*
 * Checks how GoogleClient makes a client ID and secret out of a downloaded JSON file (read) or two
 * typed texts (make), giving either a trimmed client or one GoogleClientProblem. The tables
 * compare both outcomes as one variant, so a row can expect a client or a problem. Further tests
 * cover splitting a pasted file into two fields without checking it, the printed forms that must
 * keep the secret out, the options for rclone, and the stored form, which is read back unchecked.
 */
#include "RcloneKit/Setup/GoogleClient.h"

#include "support/QStringPrinter.h"

#include <QDebug>
#include <gtest/gtest.h>
#include <sstream>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using P = GoogleClientProblem;

namespace RcloneKit {
// GoogleTest finds this by the enum's namespace, so it has to stay in RcloneKit. A failed
// comparison then prints the problem's sentence.
void PrintTo(GoogleClientProblem problem, std::ostream* out)
{
    *out << words(problem).toStdString();
}
} // namespace RcloneKit

namespace {

// kClient copies this value when it is initialised, so kID must stay defined above it.
const QString kID = u"1234-abcd"_s + GoogleClient::idSuffix();
const GoogleClient kClient{kID, u"GOCSPX-s3cr3t"_s};

// What a check gave, as a client or a problem, for one table.
std::variant<GoogleClient, GoogleClientProblem> as(const GoogleClient::Checked& checked)
{
    return checked;
}

QByteArray file(const QString& inner)
{
    return inner.toUtf8();
}

TEST(GoogleClient, TheSuffixIsGooglesDomainAndItsProblemSentenceNamesIt)
{
    EXPECT_EQ(GoogleClient::idSuffix().size(), 27);
    // The dot is part of the suffix and one of its 27 characters.
    EXPECT_TRUE(GoogleClient::idSuffix().startsWith(u'.'));
    EXPECT_EQ(words(P::wrongID), u"A client ID ends with .apps.googleusercontent.com."_s);
    // 22 characters before the suffix, 27 of the suffix and the full stop make 50.
    EXPECT_EQ(words(P::wrongID).size(), 50);
}

TEST(GoogleClient, ReadsTheFileGoogleGivesAndRefusesEveryOther)
{
    const QString id = kID;
    // The \n and \t in these raw strings are JSON escapes that become real characters only when
    // the file is parsed. At the ends of a value they are trimmed; inside one they are refused,
    // even where the ID still ends with the right suffix. The key "web" decides by being there, so
    // a null value beside a good "installed" still gives webClient.
    const struct {
        const char* why;
        QByteArray file;
        std::variant<GoogleClient, GoogleClientProblem> expected;
    } rows[] = {
        {"a Desktop app's file, trimmed",
         file(uR"({"installed":{"client_id":"  %1\n","client_secret":"\tGOCSPX-s3cr3t ","project_id":"p"}})"_s
                  .arg(id)),
         kClient},
        {"a web client", file(uR"({"web":{"client_id":"%1","client_secret":"s"}})"_s.arg(id)), P::webClient},
        {"web before installed",
         file(uR"({"installed":{"client_id":"%1","client_secret":"s"},"web":null})"_s.arg(id)), P::webClient},
        {"an empty object", "{}", P::notAFile},
        {"an array", R"([{"installed":{}}])", P::notAFile},
        {"not JSON", "client_id=x", P::notAFile},
        {"a bare text", R"("x")", P::notAFile},
        {"installed that is no object", R"({"installed":"x"})", P::notAFile},
        {"a numeric client ID", R"({"installed":{"client_id":12,"client_secret":"s"}})", P::wrongID},
        {"no secret", file(uR"({"installed":{"client_id":"%1"}})"_s.arg(id)), P::noSecret},
        {"a secret of another type", file(uR"({"installed":{"client_id":"%1","client_secret":7}})"_s.arg(id)),
         P::noSecret},
        {"a line break inside the secret",
         file(uR"({"installed":{"client_id":"%1","client_secret":"a\nclient_id=x"}})"_s.arg(id)),
         P::secretUnusable},
        {"a line break inside the ID",
         file(uR"({"installed":{"client_id":"x\n[pwn]%1","client_secret":"s"}})"_s.arg(id)), P::wrongID},
    };
    for (const auto& row : rows)
        EXPECT_EQ(as(GoogleClient::read(row.file)), row.expected) << row.why;
}

TEST(GoogleClient, ChecksTypedTextsIDFirst)
{
    const QString suffix = GoogleClient::idSuffix();
    // At least one character must stand before the suffix: "a" with the suffix is an ID, the
    // suffix alone is not. A first text that starts with a brace after trimming is read as the
    // file, and the typed secret is ignored; "{oops" is therefore notAFile and not wrongID.
    const struct {
        const char* why;
        QString id;
        QString secret;
        std::variant<GoogleClient, GoogleClientProblem> expected;
    } rows[] = {
        {"trimmed at both ends", u" \n"_s + kID + u" "_s, u"  GOCSPX-s3cr3t\n"_s, kClient},
        {"two empty texts", QString(), QString(), P::wrongID},
        {"the suffix alone", suffix, u"s"_s, P::wrongID},
        {"one character before the suffix", u"a"_s + suffix, u"s"_s, GoogleClient{u"a"_s + suffix, u"s"_s}},
        {"another domain", u"123.apps.example.com"_s, u"s"_s, P::wrongID},
        {"a blank inside the ID", u"12 34"_s + suffix, u"s"_s, P::wrongID},
        {"a letter Google never uses", u"caf\u00e9"_s + suffix, u"s"_s, P::wrongID},
        {"a blank secret", kID, u" \t "_s, P::noSecret},
        {"blanks inside the secret stay", kID, u" a b "_s, GoogleClient{kID, u"a b"_s}},
        {"a carriage return inside the secret", kID, u"a\rb"_s, P::secretUnusable},
        {"a line separator inside the secret", kID, u"a\u2028b"_s, P::secretUnusable},
        {"a NUL inside the secret", kID, u"a"_s + QChar(u'\0') + u"b"_s, P::secretUnusable},
        {"the pasted file, secret field ignored",
         u"  "_s + uR"({"installed":{"client_id":"%1","client_secret":"GOCSPX-s3cr3t"}})"_s.arg(kID),
         u"typed"_s, kClient},
        {"a pasted web client", uR"({"web":{}})"_s, u"typed"_s, P::webClient},
        {"a pasted brace that is no JSON", u"{oops"_s, u"typed"_s, P::notAFile},
    };
    for (const auto& row : rows)
        EXPECT_EQ(as(GoogleClient::make(row.id, row.secret)), row.expected) << row.why;
}

// Unlike make, fields neither trims nor reports a problem. Once the first text is taken for a
// file, the typed secret is dropped, even if the file yields nothing.
TEST(GoogleClient, FieldsTakeThePastedFileApart)
{
    using Pair = std::pair<QString, QString>;
    // The blank before the brace does not stop this from being taken for a file. The blanks around
    // the ID are kept, and the secret 7 is no text, so its field ends up empty.
    const QString desktop = uR"( {"installed":{"client_id":" %1 ","client_secret":7}})"_s.arg(kID);
    const struct {
        const char* why;
        QString id;
        QString secret;
        Pair expected;
    } rows[] = {
        {"typed texts stay untrimmed", u"abc"_s, u" s "_s, {u"abc"_s, u" s "_s}},
        {"a Desktop app's file, as it stands", desktop, u"x"_s, {u" "_s + kID + u" "_s, QString()}},
        {"a web client empties both", uR"({"web":{"client_id":"a"}})"_s, u"x"_s, {}},
        {"bad JSON empties both", u"{x"_s, u"x"_s, {}},
        {"an empty object empties both", u"{}"_s, u"x"_s, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GoogleClient::fields(row.id, row.secret), row.expected) << row.why;
}

TEST(GoogleClient, EveryPrintedFormShowsOnlyTheEndOfTheID)
{
    const QString suffix = GoogleClient::idSuffix();
    // Only text before the suffix is shown: "1234-abcd" gives "…abcd". A text without the suffix,
    // such as "x", shows nothing of itself.
    const struct {
        QString id;
        QString shown;
    } rows[] = {
        {kID, u"…abcd"_s},
        {u"ab"_s + suffix, u"…ab"_s},
        {suffix, u"…"_s},
        {u"x"_s, u"…"_s},
    };
    for (const auto& row : rows)
        EXPECT_EQ((GoogleClient{row.id, u"s"_s}.shownEnd()), row.shown) << row.id.toStdString();

    QString debugged;
    // Without nospace(), QDebug may add blanks of its own, and the exact comparison below would
    // fail.
    QDebug(&debugged).nospace() << kClient;
    std::ostringstream printed;
    // GoogleTest can print values through this operator too, so a failed comparison of clients
    // depends on it to keep the secret out of the test log.
    printed << kClient;
    for (const QString& text : {kClient.description(), debugged, QString::fromStdString(printed.str())}) {
        EXPECT_EQ(text, u"GoogleClient(…abcd)"_s);
        // This holds the rule by itself, should the exact text above ever change.
        EXPECT_FALSE(text.contains(kClient.secret));
    }
}

TEST(GoogleClient, RcloneOptionsAreTwoWordsAndTheStoredFormRoundTrips)
{
    const GoogleClient spaced{kID, u"a b  c"_s};
    // Each option is one list element, so the blanks in "a b  c" need no quoting and must come
    // through unchanged.
    EXPECT_EQ(spaced.rcloneOptions(), (QStringList{u"client_id="_s + kID, u"client_secret=a b  c"_s}));

    // The exact bytes matter: with a key renamed, fromStored would find a value missing in what
    // was stored before and return nothing.
    EXPECT_EQ(kClient.toStored(), uR"({"id":"%1","secret":"GOCSPX-s3cr3t"})"_s.arg(kID).toUtf8());
    EXPECT_EQ(GoogleClient::fromStored(kClient.toStored()), kClient);
    // Read back unchecked: the stored values are taken as they stand.
    EXPECT_EQ(GoogleClient::fromStored(R"({"id":"x","secret":""})"), (GoogleClient{u"x"_s, QString()}));
    // Both keys must be there and hold text. An empty secret is accepted above, but a missing or
    // numeric one gives no client.
    for (const QByteArray& bad : {QByteArray(R"({"id":"x"})"), QByteArray(R"({"id":"x","secret":1})"),
                                  QByteArray("not json"), QByteArray("[]")})
        EXPECT_EQ(GoogleClient::fromStored(bad), std::nullopt) << bad.toStdString();
}

} // namespace
