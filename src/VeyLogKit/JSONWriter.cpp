/*
 * Builds JSON objects field by field, with commas, quoting and number formats handled here.
 * JSONWriter appends to its own text, while JSONSpan hands pieces to raw; both use the same
 * quoting routine and the same number formatter, so their values come out alike. Every field
 * starts with prefix, which uses the shared flag first to decide on a comma. An object begun with
 * object() is complete only after close().
 */
#include "VeyLogKit/JSONWriter.h"

#include <charconv>
#include <cmath>

namespace VeyLogKit {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is not one
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate or a value past U+10FFFF).
std::size_t sequenceLength(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Needs at least one byte; quoted calls this only while input remains.
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // The second byte's range is narrowed for some leads: below 0xa0 after 0xe0 would be
        // overlong, and above 0x9f after 0xed would be a surrogate, so ED A0 80 (U+D800) gives 0.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The size is tested first, so a cut sequence is never read past its end.
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xbf)
            return 0;
    }
    return length;
}

} // namespace

JSONWriter JSONWriter::object()
{
    return JSONWriter{"{", true};
}

void JSONWriter::close()
{
    text += '}';
}

void JSONWriter::prefix(std::string_view key)
{
    if (!first)
        text += ',';
    first = false;
    text += '"';
    // The key is written without escaping, so it must hold no quotation mark, backslash or control
    // character.
    text += key;
    text += "\":";
}

void JSONWriter::string(std::string_view key, std::string_view value)
{
    prefix(key);
    text += quote(value);
}

void JSONWriter::integer(std::string_view key, std::int64_t value)
{
    prefix(key);
    text += std::to_string(value);
}

void JSONWriter::array(std::string_view key, std::span<const std::string> values)
{
    prefix(key);
    text += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        // Elements go in as they are, so each must already be JSON text, such as a result of
        // quote. No values give "[]".
        text += values[i];
    }
    text += ']';
}

namespace {

// Writes `value` as a JSON string literal through `put`, which takes pieces of text.
template <typename Put> void quoted(std::string_view value, Put&& put)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    put(std::string_view("\"", 1));
    std::size_t i = 0;
    // Everything before plain has been handed on; from plain up to i lies text that needs no
    // change and goes out in one piece. For a, line feed, b the pieces between the quotes are a,
    // the escape and b.
    std::size_t plain = 0;
    const auto flush = [&] {
        if (i > plain)
            put(value.substr(plain, i - plain));
    };
    while (i < value.size()) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c < 0x80) {
            flush();
            switch (c) {
            case '\t':
                put(std::string_view("\\t"));
                break;
            case '\n':
                put(std::string_view("\\n"));
                break;
            case '\r':
                put(std::string_view("\\r"));
                break;
            case '"':
                put(std::string_view("\\\""));
                break;
            case '\\':
                put(std::string_view("\\\\"));
                break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0x0f]};
                put(std::string_view(escape, sizeof escape));
            }
            }
            plain = ++i;
            continue;
        }
        const std::size_t length = sequenceLength(value.substr(i));
        if (length == 0) {
            flush();
            // One bad byte becomes one U+FFFD and reading resumes at the next byte, so the cut
            // sequence E2 82 gives two of them.
            put(std::string_view("\xef\xbf\xbd"));
            plain = ++i;
        } else {
            // A well-formed sequence joins the unchanged run and is written unescaped.
            i += length;
        }
    }
    flush();
    put(std::string_view("\"", 1));
}

} // namespace

std::string JSONWriter::quote(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    quoted(value, [&](std::string_view piece) { out.append(piece); });
    return out;
}

std::optional<std::string> JSONWriter::decimal(double value)
{
    char buffer[32];
    const std::size_t length = decimal(value, buffer);
    if (length == 0)
        return std::nullopt;
    return std::string(buffer, length);
}

std::size_t JSONWriter::decimal(double value, std::span<char, 32> buffer)
{
    // JSON has no form for NaN or infinity. The bound keeps the cast below within 64 bits.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return 0;
    char* const begin = buffer.data();
    char* const end = begin + buffer.size();
    // Whole values are written without a fraction: 3.0 gives "3" and -0.0 gives "0".
    if (std::round(value) == value)
        return static_cast<std::size_t>(std::to_chars(begin, end, static_cast<std::int64_t>(value)).ptr -
                                        begin);
    // Fixed form would fill the buffer with zeros for tiny values, so 0.00001 is written as
    // "1e-05" while 0.25 stays "0.25". to_chars picks the shortest digits that read back as the
    // same value.
    const auto format = std::fabs(value) < 1e-4 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto result = std::to_chars(begin, end, value, format);
    return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - begin) : 0;
}

void JSONSpan::prefix(std::string_view key)
{
    if (!first)
        raw(',');
    first = false;
    raw('"');
    raw(key);
    raw(std::string_view("\":"));
}

void JSONSpan::string(std::string_view key, std::string_view value)
{
    prefix(key);
    quoted(value, [this](std::string_view piece) { raw(piece); });
}

void JSONSpan::integer(std::string_view key, std::int64_t value)
{
    prefix(key);
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char digits[24];
    raw(std::string_view(
        digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)));
}

bool JSONSpan::decimal(std::string_view key, double value)
{
    char digits[32];
    const std::size_t length = JSONWriter::decimal(value, digits);
    // Formatting comes before the prefix, so a refused value leaves no key or comma behind and the
    // object stays well formed.
    if (length == 0)
        return false;
    prefix(key);
    raw(std::string_view(digits, length));
    return true;
}

} // namespace VeyLogKit
