/*
 * Compares JSONWriter's text byte for byte with what is expected and, where it matters, has Qt's
 * parser read it back. The growing writer and the fixed-buffer JSONSpan must agree: one sequence
 * of members goes through both, and the span is then retried at every smaller size to see it
 * report overflow.
 */
#include "VeyLogKit/JSONWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace VeyLogKit;

namespace {

// What a standard JSON reader makes of one quoted text.
std::optional<std::string> readBack(const std::string& literal)
{
    // The literal is wrapped in an array because a QJsonDocument holds an array or an object at
    // its top, not a bare string.
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString("[" + literal + "]"), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.array().at(0).toString().toStdString();
}

} // namespace

TEST(JSONWriterTest, QuoteEscapesExactlyTheControls)
{
    // The explicit lengths matter for the NUL, where a plain C string would end and leave an empty
    // text. Byte 0x7f, the slash and valid UTF-8 pass through unescaped.
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string("\t\"\x01", 3), "\"\\t\\\"\\u0001\""},
        {"a\\b", "\"a\\\\b\""},
        {"\n\r", "\"\\n\\r\""},
        {std::string("\x1f\x7f", 2), "\"\\u001f\x7f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80 /", "\"caf\xc3\xa9 \xf0\x9f\x98\x80 /\""},
        {"", "\"\""},
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(JSONWriter::quote(text), literal);

    // All 32 control characters in one text, NUL included, must survive the round trip.
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += static_cast<char>(c);
    controls += "\"\\ end \xe2\x82\xac";
    EXPECT_EQ(readBack(JSONWriter::quote(controls)), controls);
}

TEST(JSONWriterTest, QuoteKeepsTheLineValidJsonForBytesThatAreNotUtf8)
{
    // Each bad byte becomes its own U+FFFD (ef bf bd): the two bytes of a cut sequence give two,
    // the four bytes past U+10FFFF give four.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                 // overlong "/"
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                 // a lone surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // past U+10FFFF
    };
    for (const auto& [bytes, replaced] : cases) {
        const std::string literal = JSONWriter::quote(bytes);
        EXPECT_EQ(literal, "\"" + replaced + "\"");
        EXPECT_EQ(readBack(literal), replaced);
    }
}

TEST(JSONWriterTest, Decimals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values must lie strictly between -1e15 and 1e15; the bounds themselves, NaN and the
    // infinities have no text. A whole number loses its point, negative zero its sign, and the
    // digits are the fewest that read back to the same double.
    const std::vector<std::pair<double, std::optional<std::string>>> cases{
        {1e15, std::nullopt},
        {-1e15, std::nullopt},
        {999999999999999.0, "999999999999999"},
        {-999999999999999.0, "-999999999999999"},
        {999999999999999.5, "999999999999999.5"},
        {0.1, "0.1"},
        {0.25, "0.25"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {3.0, "3"},
        {-0.0, "0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-1.5e-7, "-1.5e-07"},
        {123.456, "123.456"},
        {nan, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(JSONWriter::decimal(value), text) << value;
        // Only texts with a point are read back, so "-1.5e-07" is checked here but "3" and "1e-05"
        // are not.
        if (text && text->find('.') != std::string::npos) {
            EXPECT_EQ(std::stod(*text), value) << "reads back as the same double";
        }
    }
}

TEST(JSONWriterTest, MembersAreWrittenInOrderWithoutSpaces)
{
    JSONWriter empty = JSONWriter::object();
    empty.close();
    EXPECT_EQ(empty.text, "{}");

    JSONWriter writer = JSONWriter::object();
    writer.integer("n", -3);
    writer.string("w", "a\"b");
    // Array elements are JSON already and go in as they are: the 1 stays a number, and "x" brings
    // its own quotes.
    writer.array("l", std::vector<std::string>{"1", "\"x\"", "{}"});
    writer.array("e", std::vector<std::string>{});
    writer.close();
    EXPECT_EQ(writer.text, R"({"n":-3,"w":"a\"b","l":[1,"x",{}],"e":[]})");
    // The flag drops with the first member, which is how later ones know to put a comma in front.
    EXPECT_FALSE(writer.first);
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(writer.text)).isNull());
}

// The fixed buffer of a step's record holds what the growing text holds, member for member, and a
// buffer too small for it says so rather than keeping a cut record.
TEST(JSONWriterTest, AFixedBufferWritesTheSameTextOrSaysItOverflowed)
{
    JSONWriter grown = JSONWriter::object();
    grown.integer("n", -3);
    grown.string("w", "a\"b\n\xff");
    // The prefix writes the comma and the key, so the bare number can be appended straight to the
    // text.
    grown.prefix("d");
    grown.text += *JSONWriter::decimal(0.25);
    grown.close();

    const auto write = [](JSONSpan& span) {
        span.raw('{');
        span.integer("n", -3);
        span.string("w", "a\"b\n\xff");
        // The result says whether the number can be written as JSON, not whether it fitted: it is
        // true even for a buffer of size 0. Infinity gives false and leaves no trace, or the texts
        // below would differ.
        EXPECT_TRUE(span.decimal("d", 0.25));
        EXPECT_FALSE(span.decimal("x", std::numeric_limits<double>::infinity()));
        span.raw('}');
    };
    char buffer[64];
    JSONSpan whole(buffer);
    write(whole);
    EXPECT_FALSE(whole.overflowed);
    EXPECT_EQ(whole.text(), grown.text);

    // Every size below the full length of 33 bytes must overflow, the empty buffer included.
    for (std::size_t size = 0; size < grown.text.size(); ++size) {
        JSONSpan cut(std::span<char>(buffer, size));
        write(cut);
        EXPECT_TRUE(cut.overflowed) << size;
        // The count of bytes written must stay within the buffer even after the overflow.
        EXPECT_LE(cut.size, size);
    }
}
