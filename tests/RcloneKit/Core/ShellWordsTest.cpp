/*
 * Fixes the quoting rules for turning a line of typed options into words and back. split is
 * checked against a table of inputs, join against exact text, and the last test ties them together
 * by requiring that split returns the very list join was given. The words helper builds the lists
 * from UTF-8 literals.
 */
#include "RcloneKit/Core/ShellWords.h"

#include <gtest/gtest.h>

using RcloneKit::ShellWords::join;
using RcloneKit::ShellWords::split;

namespace {

QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* w : list)
        out.append(QString::fromUtf8(w));
    return out;
}

} // namespace

TEST(ShellWords, SplitsLikeAShellWithoutRunningOne)
{
    // Unfinished input is accepted: an open quote runs to the end of the text. A trailing
    // backslash adds nothing to abc, but after a blank it starts a word, so "abc \" gives abc and
    // an empty word. An escaped newline stays in the word, where a POSIX shell would remove both
    // characters, and a no-break space separates like a blank.
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"   \t \n ", {}},
        {"--fast-list", words({"--fast-list"})},
        {"  --a   --b\t--c\n", words({"--a", "--b", "--c"})},
        {R"(--exclude "My Files/**" --fast-list)", words({"--exclude", "My Files/**", "--fast-list"})},
        {R"(a\ b)", words({"a b"})},
        {R"('a\b')", words({R"(a\b)"})},
        {R"("a\"b")", words({R"(a"b)"})},
        {R"("it's" 'say "hi"')", words({"it's", R"(say "hi")"})},
        {R"(--x="a b"c)", words({"--x=a bc"})},
        {R"("")", words({""})},
        {R"(a '' b)", words({"a", "", "b"})},
        {R"("abc)", words({"abc"})},
        {R"('abc  def)", words({"abc  def"})},
        {R"(abc\)", words({"abc"})},
        {R"(abc \)", words({"abc", ""})},
        {R"(abc ")", words({"abc", ""})},
        {R"(a\\b)", words({R"(a\b)"})},
        {"a\\\nb", words({"a\nb"})},
        {"--tpslimit\u00a010 ünï 😀x", words({"--tpslimit", "10", "ünï", "😀x"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ShellWords, JoinQuotesOnlyWhatNeedsIt)
{
    // Empty words and words with blanks or quotes get double quotes, with inner double quotes and
    // backslashes escaped. *.tmp stays bare.
    EXPECT_EQ(join(words({"x", "", "a b"})), QStringLiteral(R"(x "" "a b")"));
    EXPECT_EQ(join(words({R"(a"b\c)"})), QStringLiteral(R"("a\"b\\c")"));
    EXPECT_EQ(join(words({"--exclude", "*.tmp", "it's"})), QStringLiteral(R"(--exclude *.tmp "it's")"));
    EXPECT_EQ(join({}), QString());
}

TEST(ShellWords, SplitGivesBackWhatJoinWrote)
{
    // Only this direction holds exactly: 'a b' in single quotes splits to a b, which join writes
    // with double quotes.
    const QStringList lists[] = {
        words({"x", "", "a b"}),
        words({R"(a"b\c)", R"(\)", R"(")", "'", "''"}),
        words({"", "", ""}),
        words({"tab\there", "line\nend", " lead", "trail "}),
        words({"--filter", "- *.{jpg,png}", R"(C:\Users\me)", R"(\"quoted\")"}),
        // A blank or a quote followed by a combining mark still separates and quotes.
        words({"\u0301", "a\u0301 b", "\"\u0301", "😀", "e\u0301\\"}),
    };
    for (const QStringList& list : lists)
        EXPECT_EQ(split(join(list)), list) << join(list).toStdString();
}
