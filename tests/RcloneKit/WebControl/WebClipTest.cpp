#include "RcloneKit/WebControl/WebClip.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

struct ClipCase {
    const char* name;
    QString text;
    qsizetype limit;
    QString clipped;
};

const QString k39 = QString(39, u'x');
const QString k40 = QString(40, u'x');
// U+1F600 as its two UTF-16 halves.
const QString kEmoji = u"\U0001F600"_s;

} // namespace

class WebClipText : public ::testing::TestWithParam<ClipCase> {};

TEST_P(WebClipText, CutsToTheLimitInCodeUnitsWithoutHalvingACharacter)
{
    const ClipCase& c = GetParam();
    EXPECT_EQ(WebClip::text(c.text, c.limit), c.clipped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebClipText,
    ::testing::Values(ClipCase{"Plain41To40", k40 + u'y', 40, k40}, ClipCase{"Exactly40", k40, 40, k40},
                      ClipCase{"Shorter", u"short"_s, 40, u"short"_s}, ClipCase{"Empty", u""_s, 40, u""_s},
                      // The 40th unit would be the first half of the emoji: 39 units are left.
                      ClipCase{"HighSurrogateAtTheCut", k39 + kEmoji + u'z', 40, k39},
                      // The emoji ends at the 40th unit: kept whole.
                      ClipCase{"PairEndsAtTheCut", QString(38, u'x') + kEmoji + u'z', 40,
                               QString(38, u'x') + kEmoji},
                      ClipCase{"PairWithinTheLimit", k39 + kEmoji, 41, k39 + kEmoji},
                      // A combining mark is a code point of its own and may be cut off.
                      ClipCase{"CombiningMarkCutOff", k39 + u"e\u0301"_s, 40, k39 + u'e'},
                      ClipCase{"OnlyAnEmojiAtLimitOne", kEmoji, 1, u""_s},
                      ClipCase{"LimitZero", u"abc"_s, 0, u""_s}),
    [](const auto& row) { return std::string(row.param.name); });
