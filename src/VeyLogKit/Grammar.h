#pragma once

// The only texts the kit writes or sends: one pure validator per kind of text in a record, and the
// normalisers that turn outside text into such text. The rules are narrow on purpose (lower-case ASCII,
// short, few digits, banned key words) so that paths, personal names, addresses, money and free text
// never reach a record. Every rule reads the UTF-8 bytes of its argument, allocates nothing, never
// throws and answers false (or none) for anything it does not accept.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace VeyLogKit {

class Grammar final {
public:
    Grammar() = delete;

    // A step name: 2 to 4 dot-separated parts of a-z, digits and "_", each starting with a-z.
    static bool isName(std::string_view text);
    // A field key: up to 16 bytes of a-z, digits and "_", holding no banned stem or part.
    static bool isKey(std::string_view text);
    // A word value: up to 32 bytes of a-z, digits, "_" and "-", at most 4 digits.
    static bool isWord(std::string_view text);
    // The word a constant text stands for: lower-cased, blanks and "/" made "-"; none when that is no word.
    static std::optional<std::string> wordFromConstant(std::string_view text);
    // An exception or error class name, such as "ns.Error_2".
    static bool isClass(std::string_view text);
    // Between `least` and `most` bytes, every one a digit.
    static bool isDigits(std::string_view text, std::size_t least, std::size_t most);
    static bool isVersion(std::string_view text);
    static bool isBuild(std::string_view text);
    static bool isOS(std::string_view text);
    // A loaded image (module) name.
    static bool isImage(std::string_view text);
    // The image name a path stands for; never fails ("unknown" for nothing at all).
    static std::string moduleName(std::string_view path);
    static bool isAppSlug(std::string_view text);
    // A device model: "simulator", "unknown", a model code such as "MacBookPro18,3", or a machine's
    // product name as its firmware gives it ("ThinkPad X1 Carbon Gen 9", "Standard PC (Q35 + ICH9, 2009)").
    static bool isModel(std::string_view text);
    static bool isLang(std::string_view text);
    // A host name or bracketed address with an optional port from 1 to 65535.
    static bool isServer(std::string_view text);
    // The server text of a host and an optional port; none when the grammar refuses either.
    static std::optional<std::string> server(std::string_view host, std::optional<long long> port);
    // Exactly `count` lower-case hexadecimal digits.
    static bool isHex(std::string_view text, std::size_t count);

    // The 95 texts no "_"-separated part of a key may be.
    static const std::unordered_set<std::string_view>& bannedKeyParts();
    // Per application slug, the one step that may carry a `server` field.
    static const std::unordered_map<std::string_view, std::string_view>& serverSteps();
};

} // namespace VeyLogKit
