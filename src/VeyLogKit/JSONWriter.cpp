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
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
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
        text += values[i];
    }
    text += ']';
}

std::string JSONWriter::quote(std::string_view value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < value.size()) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kDigits[c >> 4];
                    out += kDigits[c & 0x0f];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(value.substr(i));
        if (length == 0) {
            out += "\xef\xbf\xbd";
            ++i;
        } else {
            out.append(value.substr(i, length));
            i += length;
        }
    }
    out += '"';
    return out;
}

std::optional<std::string> JSONWriter::decimal(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return std::nullopt;
    if (std::round(value) == value)
        return std::to_string(static_cast<std::int64_t>(value));
    char buffer[64];
    const auto format = std::fabs(value) < 1e-4 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return std::string(buffer, result.ptr);
}

} // namespace VeyLogKit
