#include "RcloneKit/Util/EnumWords.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

enum class Shade { light, deepBlue, unlisted };

// `unlisted` is left out on purpose: a value without a word.
std::span<const EnumWord<Shade>> enumWords(Shade)
{
    static constexpr EnumWord<Shade> words[] = {{Shade::light, "light"}, {Shade::deepBlue, "deep_blue"}};
    return words;
}

} // namespace

TEST(EnumWords, MapsEachValueToItsWordAndBack)
{
    EXPECT_EQ(word(Shade::light), u"light"_s);
    EXPECT_EQ(word(Shade::deepBlue), u"deep_blue"_s);
    EXPECT_STREQ(wordChars(Shade::deepBlue).data(), "deep_blue");
    for (Shade shade : {Shade::light, Shade::deepBlue})
        EXPECT_EQ(fromWord<Shade>(word(shade)), shade);
}

TEST(EnumWords, ReadsOnlyTheExactWord)
{
    for (QStringView text : {u"Light", u" light", u"light ", u"deepBlue", u"", u"unlisted"})
        EXPECT_EQ(fromWord<Shade>(text), std::nullopt) << text.toString().toStdString();
}

TEST(EnumWords, AValueWithoutAWordGivesAnEmptyWord)
{
    EXPECT_EQ(word(Shade::unlisted), QString());
    ASSERT_NE(wordChars(Shade::unlisted).data(), nullptr);
    EXPECT_STREQ(wordChars(Shade::unlisted).data(), "");
}
