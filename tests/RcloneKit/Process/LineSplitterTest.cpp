/*
 * Feeds chunks of bytes to a LineSplitter through split() and compares the finished lines, and the
 * remainder from finish(), with a table of cases. Each row gets a fresh splitter, so no half line
 * carries over from one case to the next.
 */
#include "RcloneKit/Process/LineSplitter.h"

#include <gtest/gtest.h>

using RcloneKit::LineSplitter;

namespace {
struct Outcome {
    QStringList lines;
    // Nothing left over (nullopt) differs from an empty remainder: "a\n\r" leaves a lone CR, which
    // is dropped, so the value is an empty string.
    std::optional<QString> last;
};
Outcome split(const QList<QByteArray>& chunks)
{
    LineSplitter splitter;
    Outcome o;
    for (const auto& c : chunks)
        o.lines += splitter.feed(c);
    o.last = splitter.finish();
    return o;
}
} // namespace

TEST(LineSplitter, CutsLinesAsChunksArrive)
{
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        QStringList lines;
        std::optional<QString> last;
    } cases[] = {
        {"CR LF and LF", {"a\r\nb\n"}, {"a", "b"}, std::nullopt},
        {"only one CR dropped", {"a\r\r\n"}, {"a\r"}, std::nullopt},
        {"CR inside a line is kept", {"a\rb\n"}, {"a\rb"}, std::nullopt},
        {"empty line between LFs", {"a\n\nb\n"}, {"a", "", "b"}, std::nullopt},
        {"last line without LF", {"a\nb"}, {"a"}, QStringLiteral("b")},
        {"a lone CR after the last LF", {"a\n\r"}, {"a"}, QString()},
        {"line split over chunks", {"hel", "lo wor", "ld\n"}, {"hello world"}, std::nullopt},
        {"UTF-8 split inside a character", {"price \xE2", "\x82", "\xAC\n"}, {"price " + euro}, std::nullopt},
        {"CR and LF in separate chunks", {"a\r", "\nb\n"}, {"a", "b"}, std::nullopt},
        {"nothing at all", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Outcome o = split(c.chunks);
        EXPECT_EQ(o.lines, c.lines) << c.name;
        EXPECT_EQ(o.last, c.last) << c.name;
    }
}

TEST(LineSplitter, InvalidUtf8BecomesReplacementCharacter)
{
    // The bytes FF and FE occur nowhere in valid UTF-8; they must be replaced without taking the
    // text on either side with them.
    const Outcome o = split({QByteArray("bad \xFF\xFE end\n")});
    ASSERT_EQ(o.lines.size(), 1);
    EXPECT_TRUE(o.lines[0].contains(QChar(0xFFFD)));
    EXPECT_TRUE(o.lines[0].startsWith("bad ") && o.lines[0].endsWith(" end"));
}
