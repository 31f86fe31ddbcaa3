#pragma once

// The kit's digests and random identifiers: SHA-256 in lower-case hexadecimal, secure random
// identifiers, the salted digest written in place of a `ref` field's value (the value itself never
// leaves the process), and the message digest that groups one error message from many machines even
// when each copy names other files, numbers or quoted values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace VeyLogKit {

class Hash final {
public:
    Hash() = delete;

    using Digest = std::array<std::uint8_t, 32>;
    // Fills the bytes from a secure random source; false when the source fails.
    using RandomFill = bool (*)(std::span<std::uint8_t> bytes);

    static Digest sha256(std::string_view text);
    static std::string hex(std::span<const std::uint8_t> bytes);
    // 2 × `bytes` lower-case hexadecimal digits from the system's secure random generator; none when
    // it fails, so that an identifier is never made of predictable bytes.
    static std::optional<std::string> randomHex(std::size_t bytes, RandomFill fill = systemRandom);
    // The system's secure random generator (getrandom), read until every byte is filled.
    static bool systemRandom(std::span<std::uint8_t> bytes);

    // "#" and the first 4 bytes of SHA-256 over the salt, U+001F and the value, in hexadecimal.
    static std::string reference(std::string_view salt, std::string_view value);

    // The words of a message with quoted spans, paths, addresses, dotted names and numbers taken out.
    static std::string messageWords(std::string_view message);
    // The first 4 bytes of SHA-256 of the message's words in hexadecimal; none for a message without words.
    static std::optional<std::string> messageHash(std::string_view message);

    // Per opening quotation mark, the marks that may close it.
    static const std::unordered_map<char32_t, std::unordered_set<char32_t>>& quotePairs();
    // Every opening and every closing mark.
    static const std::unordered_set<char32_t>& quoteMarks();
};

} // namespace VeyLogKit
