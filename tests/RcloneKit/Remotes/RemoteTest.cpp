/*
 * Checks that Remote turns what rclone prints into remotes with a name, a type and an optional
 * description. The remotes come from the JSON list (parse), the long list (parseLong) or the
 * configuration dump (fromDump), and withDescriptions adds the dump's descriptions to a list
 * already read. Names that rclone could not address go to the caller's leftOut list instead of the
 * result, and output of the wrong shape ends in an RcloneError. One test runs the real rclone on a
 * temporary configuration and compares the long list with the dump.
 */
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Core/RcloneError.h"

#include "support/RealRclone.h"

#include <gtest/gtest.h>

using RcloneKit::RcloneError;
using RcloneKit::Remote;

namespace {

// Passes only if run throws an RcloneError equal to the unreadable error for what, so the subject
// named in the error is checked too. An exception of another type is not caught here and fails the
// calling test.
void expectUnreadable(const std::function<void()>& run, const char* what)
{
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const RcloneError& error) {
        EXPECT_EQ(error, RcloneError::unreadable(QString::fromUtf8(what)));
    }
}

} // namespace

TEST(Remote, LabelAndKind)
{
    // The label is the description trimmed at both ends, or the name if nothing is left: "  Work
    // files \n" gives "Work files", and " \n\t " gives "gd". A type without a name of its own,
    // such as "memory" or the empty one, is its own kind.
    const struct {
        Remote remote;
        const char* label;
        const char* kind;
    } cases[] = {
        {{"gd", "drive", std::nullopt}, "gd", "Google Drive"},
        {{"gd", "drive", QStringLiteral("  Work files \n")}, "Work files", "Google Drive"},
        {{"gd", "drive", QStringLiteral(" \n\t ")}, "gd", "Google Drive"},
        {{"f", "ftp", std::nullopt}, "f", "FTP"},
        {{"g", "google cloud storage", std::nullopt}, "g", "Google Cloud Storage"},
        {{"h", "local", std::nullopt}, "h", "This computer"},
        {{"x", "memory", std::nullopt}, "x", "memory"},
        {{"x", "", std::nullopt}, "x", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.remote.label(), QString::fromUtf8(c.label));
        EXPECT_EQ(c.remote.kind(), QString::fromUtf8(c.kind));
    }
    // Adding or dropping a kind means changing this count as well.
    EXPECT_EQ(Remote::kinds().size(), 22);
}

// The JSON form comes from rclone 1.68.0 and later (name, type, source, description); 1.60.1 cannot
// print it, so these records follow the shape rclone's documentation gives for it.
TEST(Remote, ReadsTheJsonList)
{
    // Only the name is required: "bare" has no type and is kept with an empty one, and a null
    // description counts as none.
    const QByteArray json = R"([
{"name":"gd","type":"drive","source":"file","description":"Work"},
{"name":"bare","source":"environment"},
{"name":"My Files","type":"local","description":null},
{"name":"a:b","type":"local","source":"file"},
{"name":"a,b","type":"local","source":"file"}
])";
    QStringList leftOut;
    const QList<Remote> remotes = Remote::parse(json, &leftOut);
    EXPECT_EQ(leftOut, (QStringList{"a:b", "a,b"})) << "named, so the user can be told";
    EXPECT_EQ(remotes, (QList<Remote>{{"gd", "drive", QStringLiteral("Work")},
                                      {"bare", "", std::nullopt},
                                      {"My Files", "local", std::nullopt}}))
        << "hand-edited names with a colon or a comma would address remote \"a\", so they are left out";
    EXPECT_TRUE(Remote::parse("[]").isEmpty());

    // Empty output is an error here, while "[]" is a list without remotes. A field that is present
    // must have the right type, and one bad record or text after the array refuses the whole list.
    for (const char* bad :
         {"", "[", "{}", R"([{"type":"drive"}])", R"([{"name":1}])", R"([{"name":"a","type":2}])",
          R"([{"name":"a","description":false}])", R"(["a"])", "[] x"})
        expectUnreadable([&] { Remote::parse(bad); }, "the list of remotes");
}

TEST(Remote, ReadsTheLongListAndTheDescriptionsOfRealRclone)
{
    FerrowTest::TempRcloneConfig config;
    // The two blanks inside the description show that only its ends are trimmed, never its middle.
    config.addRemote(QStringLiteral("My Files-1"), QStringLiteral("alias"),
                     {{QStringLiteral("remote"), config.dataFolder()},
                      {QStringLiteral("description"), QStringLiteral("Work  files")}});
    config.addRemote(QStringLiteral("gd"), QStringLiteral("drive"),
                     {{QStringLiteral("token"), QStringLiteral(R"({"access_token":"secret"})")}});
    // Hand-edited names with a colon or a comma: rclone lists them, but an argument for either would
    // reach remote "a" ("a,b:" is remote "a" with option "b").
    config.addRemote(QStringLiteral("a:b"), QStringLiteral("local"));
    config.addRemote(QStringLiteral("a,b"), QStringLiteral("local"));

    const auto listed =
        FerrowTest::runRealRclone(config, {QStringLiteral("listremotes"), QStringLiteral("--long")});
    ASSERT_EQ(listed.status, 0);
    QStringList leftOut;
    const QList<Remote> remotes = Remote::parseLong(listed.output, &leftOut);
    // The order is rclone's, not the one in which the remotes were added: a comma (0x2C) sorts
    // before a colon (0x3A).
    EXPECT_EQ(leftOut, (QStringList{"a,b", "a:b"}));
    // The long list carries no descriptions, so each is empty until the dump is read. Capitals
    // come first, as "M" is 0x4D and "g" is 0x67.
    EXPECT_EQ(remotes, (QList<Remote>{{"My Files-1", "alias", std::nullopt},
                                      {"gd", "drive", std::nullopt},
                                      {"local", "local", std::nullopt},
                                      {"mem", "memory", std::nullopt}}));

    const auto dump = FerrowTest::runRealRclone(config, {QStringLiteral("config"), QStringLiteral("dump")});
    ASSERT_EQ(dump.status, 0);
    const QList<Remote> described = Remote::withDescriptions(remotes, dump.output);
    EXPECT_EQ(described.at(0).description, QStringLiteral("Work  files"));
    EXPECT_EQ(described.at(0).label(), QStringLiteral("Work  files"));
    for (qsizetype i = 1; i < described.size(); ++i)
        EXPECT_FALSE(described.at(i).description) << described.at(i).name.toStdString();

    // Where the environment defines no remote, the dump alone gives the same list, in the same order,
    // with the descriptions, and leaves out the same names.
    QStringList leftOutOfDump;
    EXPECT_EQ(Remote::fromDump(dump.output, &leftOutOfDump), described);
    EXPECT_EQ(leftOutOfDump, leftOut);

    // A remote rclone knows from the environment has no section in the dump.
    const QList<Remote> withEnv =
        Remote::withDescriptions({{"envremote", "local", std::nullopt}}, dump.output);
    EXPECT_FALSE(withEnv.at(0).description);

    EXPECT_TRUE(Remote::fromDump("{}").isEmpty());
    // rclone orders names by their bytes; a section without a type still is a remote.
    EXPECT_EQ(
        Remote::fromDump(R"({"z":{"type":"local"},"\u00dcn":{},"B":{"type":"memory","description":"d"}})"),
        (QList<Remote>{
            {"B", "memory", QStringLiteral("d")}, {"z", "local", std::nullopt}, {"Ün", "", std::nullopt}}));
    // Both the dump itself and each section in it must be an object.
    expectUnreadable([] { Remote::fromDump("[]"); }, "the configuration");
    expectUnreadable([] { Remote::fromDump(R"({"gd":"text"})"); }, "the configuration");
    // Unlike parse, parseLong takes empty output as no remotes, but a line without a colon is an
    // error.
    EXPECT_TRUE(Remote::parseLong("").isEmpty());
    expectUnreadable([] { Remote::parseLong("no colon here\n"); }, "the list of remotes");
    expectUnreadable([&] { Remote::withDescriptions(remotes, "[]"); }, "the configuration");
    expectUnreadable([&] { Remote::withDescriptions(remotes, R"({"gd":"text"})"); }, "the configuration");
    // The first 20 bytes are JSON cut short, which must be refused rather than pass for remotes
    // without descriptions.
    expectUnreadable([&] { Remote::withDescriptions(remotes, dump.output.left(20)); }, "the configuration");
}
