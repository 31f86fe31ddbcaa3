#pragma once

// The kit's own JSON text builder. Records, envelopes and request bodies are written member by member
// with one string rule and one number rule, so that the byte size of every line is known and nothing
// the kit did not choose (a generic encoder's spacing, escapes or number forms) reaches a record.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace VeyLogKit {

struct JSONWriter {
    // The JSON text written so far, UTF-8.
    std::string text;
    // True while no member has been written since the object was opened.
    bool first = true;

    // A writer with an object opened.
    static JSONWriter object();
    // Closes the object that object() opened.
    void close();

    // "," when a member came before, then the key in double quotes and ":". Keys are grammar text, so
    // they are never escaped.
    void prefix(std::string_view key);
    void string(std::string_view key, std::string_view value);
    void integer(std::string_view key, std::int64_t value);
    // A member whose value is a list of already encoded JSON values.
    void array(std::string_view key, std::span<const std::string> values);

    // A JSON string literal: tab, line feed, carriage return, the double quote and the backslash
    // escaped by name, other controls as \u00XX, everything else (DEL and non-ASCII included) as it
    // stands. Bytes that are not UTF-8 become U+FFFD, so the line stays valid JSON.
    static std::string quote(std::string_view value);
    // A finite number below 1e15 in magnitude as JSON: whole values as integers ("3", "0" for -0.0),
    // others in their shortest form that reads back as the same double; none otherwise.
    static std::optional<std::string> decimal(double value);
    // The same written into `buffer`; the length written, 0 for none.
    static std::size_t decimal(double value, std::span<char, 32> buffer);
};

// The same rules writing into a fixed buffer of the caller's, for the records that threads of the
// application write at any rate, which must not allocate: past the buffer's end nothing more is
// written, and `overflowed` says so.
struct JSONSpan {
    std::span<char> buffer;
    std::size_t size = 0;
    bool first = true;
    bool overflowed = false;

    explicit JSONSpan(std::span<char> into) : buffer(into) {}

    std::string_view text() const { return {buffer.data(), size}; }
    void raw(std::string_view text)
    {
        if (overflowed || text.size() > buffer.size() - size) {
            overflowed = true;
            return;
        }
        std::memcpy(buffer.data() + size, text.data(), text.size());
        size += text.size();
    }
    void raw(char c)
    {
        if (overflowed || size == buffer.size()) {
            overflowed = true;
            return;
        }
        buffer[size++] = c;
    }
    void prefix(std::string_view key);
    void string(std::string_view key, std::string_view value);
    void integer(std::string_view key, std::int64_t value);
    // False when the value has no JSON form (JSONWriter::decimal), which then writes nothing.
    bool decimal(std::string_view key, double value);
};

} // namespace VeyLogKit
