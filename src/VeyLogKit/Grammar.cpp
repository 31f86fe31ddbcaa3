/*
 * Decides whether a text has the shape allowed for its kind, by rules of permitted bytes, lengths
 * and part counts. The rules work on string views, mostly by way of allOf, digitCount and split,
 * and answer yes or no without changing the text. wordFromConstant, moduleName and server build a
 * text instead; the first and last of them give nothing when the result fails its rule. The only
 * state that keeps changing is the answer cache each thread holds in isKey.
 */
#include "VeyLogKit/Grammar.h"

#include <QString>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace VeyLogKit {

namespace {

// The character tests compare plain ranges, so they do not depend on the locale, and a byte of
// 0x80 or more fails them whether char is signed or not.
bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return isLower(c) || (c >= 'A' && c <= 'Z');
}

bool isLowerOrDigit(char c)
{
    return isLower(c) || isDigit(c);
}

bool isLowerHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

bool isImageByte(char c)
{
    return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.' || c == '_';
}

std::size_t digitCount(std::string_view text)
{
    std::size_t digits = 0;
    for (char c : text)
        digits += isDigit(c) ? 1 : 0;
    return digits;
}

// Empty text passes, so rules that need at least one character test the length as well.
template <typename Pred> bool allOf(std::string_view text, Pred pred)
{
    for (char c : text) {
        if (!pred(c))
            return false;
    }
    return true;
}

// The parts of a text split on a separator, keeping empty parts, without copying: the first N are
// kept, `count` says how many there are in all, so a rule can refuse too many parts.
template <std::size_t N> struct Parts {
    std::array<std::string_view, N> part{};
    std::size_t count = 0;
};

// Text without a separator, even empty text, is one part. split<4> of "a.b.c.d.e" on a dot keeps a
// to d and gives count 5, so a caller must know that count is at most N before it loops up to
// count, or it would index past the array.
template <std::size_t N> Parts<N> split(std::string_view text, char separator)
{
    Parts<N> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        const std::string_view piece =
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (parts.count < N)
            parts.part[parts.count] = piece;
        ++parts.count;
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// A port after a host: nothing, or ":" and 1 to 5 digits worth 1 to 65535.
bool isPortTail(std::string_view tail)
{
    if (tail.empty())
        return true;
    if (tail.front() != ':')
        return false;
    const std::string_view digits = tail.substr(1);
    if (!Grammar::isDigits(digits, 1, 5))
        return false;
    // Five digits make at most 99999, so the conversion cannot overflow. ":65536" and ":0" fail
    // the range, while ":00080" is worth 80 and passes.
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value >= 1 && value <= 65535;
}

bool isHostLabel(std::string_view label)
{
    return label.size() >= 1 && label.size() <= 63 && isLowerOrDigit(label.front()) &&
           isLowerOrDigit(label.back()) && allOf(label, [](char c) { return isLowerOrDigit(c) || c == '-'; });
}

// Refused anywhere inside a key, so "total" also stops "totals_ms". The array size must match the
// entries: a spare slot would be an empty stem, which is found in every text and would refuse
// every key.
constexpr std::array<std::string_view, 13> kBannedStems{
    "amount",   "total",    "price",  "money",  "payment", "balance", "deposit",
    "discount", "currency", "refund", "salary", "revenue", "profit"};

// Refused only as a whole part between underscores: "pay" stops "pay_ms" but not "payload".
constexpr std::array<std::string_view, 95> kBannedParts{
    "amount",   "amt",      "price",       "cost",     "fee",      "fees",     "money",    "cash",
    "pay",      "paid",     "payment",     "currency", "balance",  "tax",      "usd",      "eur",
    "gbp",      "cad",      "aud",         "jpy",      "vnd",      "name",     "names",    "filename",
    "username", "pathname", "fullname",    "email",    "mail",     "path",     "file",     "files",
    "dir",      "folder",   "url",         "uri",      "link",     "href",     "host",     "hostname",
    "text",     "msg",      "message",     "title",    "note",     "notes",    "body",     "content",
    "comment",  "desc",     "description", "query",    "search",   "token",    "password", "pass",
    "pwd",      "secret",   "key",         "uid",      "user",     "userid",   "client",   "customer",
    "address",  "addr",     "phone",       "ip",       "location", "lat",      "lon",      "gps",
    "card",     "iban",     "account",     "acct",     "total",    "subtotal", "sum",      "due",
    "owed",     "rate",     "value",       "net",      "gross",    "deposit",  "discount", "overdue",
    "refund",   "revenue",  "profit",      "income",   "salary",   "wage",     "wages"};

} // namespace

const std::unordered_set<std::string_view>& Grammar::bannedKeyParts()
{
    // Never destroyed: the kit still records while the process ends, after the static destructors.
    static const auto* const parts =
        new std::unordered_set<std::string_view>(kBannedParts.begin(), kBannedParts.end());
    return *parts;
}

const std::unordered_map<std::string_view, std::string_view>& Grammar::serverSteps()
{
    static const std::unordered_map<std::string_view, std::string_view> steps{
        {"ferrow-mac", "ferrow.remote.server"},
        {"ferrow-ipad", "ferrow.remote.server"},
        {"demo-apple", "demo.remote.server"},
    };
    return steps;
}

bool Grammar::isName(std::string_view text)
{
    if (text.empty() || text.size() > 48)
        return false;
    const Parts<4> parts = split<4>(text, '.');
    if (parts.count < 2 || parts.count > 4)
        return false;
    for (std::size_t i = 0; i < parts.count; ++i) {
        const std::string_view part = parts.part[i];
        if (part.empty() || !isLower(part.front()) ||
            !allOf(part, [](char c) { return isLowerOrDigit(c) || c == '_'; }))
            return false;
    }
    return true;
}

namespace {

// The banned stems and parts, after the characters have passed.
bool passesStemsAndParts(std::string_view text)
{
    for (std::string_view stem : kBannedStems) {
        if (text.find(stem) != std::string_view::npos)
            return false;
    }
    // isKey passes at most 16 characters starting with a letter, so there are at most 15
    // underscores and 16 parts, and count cannot pass the array. A longer key limit there needs a
    // larger N here.
    const Parts<16> parts = split<16>(text, '_');
    const auto& banned = Grammar::bannedKeyParts();
    for (std::size_t i = 0; i < parts.count; ++i) {
        if (!parts.part[i].empty() && banned.contains(parts.part[i]))
            return false;
    }
    return true;
}

} // namespace

bool Grammar::isKey(std::string_view text)
{
    if (text.empty() || text.size() > 16 || !isLower(text.front()) ||
        !allOf(text, [](char c) { return isLowerOrDigit(c) || c == '_'; }))
        return false;
    // Every field of every record asks, nearly always about one of a few dozen keys: each thread
    // remembers its last answers, so the stem and part searches run once per key.
    struct Answer {
        // Sized for the longest key the length test above lets through. Size 0 marks a slot not
        // yet used, which no key can match because empty text has already been refused.
        char text[16];
        std::uint8_t size = 0;
        bool key = false;
    };
    thread_local std::array<Answer, 64> answers;
    // The slot comes from the length and the first and last characters: "ms" gives 2 * 31 + 109 *
    // 7 + 115 = 940, and 940 % 64 = 44. Keys that share a slot overwrite each other, which costs a
    // new search but gives no wrong answer, since the full text is compared below.
    Answer& slot = answers[(text.size() * 31u + static_cast<unsigned char>(text.front()) * 7u +
                            static_cast<unsigned char>(text.back())) %
                           answers.size()];
    if (slot.size == text.size() && std::memcmp(slot.text, text.data(), text.size()) == 0)
        return slot.key;
    const bool key = passesStemsAndParts(text);
    std::memcpy(slot.text, text.data(), text.size());
    slot.size = static_cast<std::uint8_t>(text.size());
    slot.key = key;
    return key;
}

// Digits are capped at four wherever they stand: "http-404" passes, "id-12345" does not.
bool Grammar::isWord(std::string_view text)
{
    return !text.empty() && text.size() <= 32 && isLower(text.front()) &&
           allOf(text, [](char c) { return isLowerOrDigit(c) || c == '_' || c == '-'; }) &&
           digitCount(text) <= 4;
}

// "Not Found" becomes "not-found". Text that still breaks isWord after these changes gives none.
std::optional<std::string> Grammar::wordFromConstant(std::string_view text)
{
    std::string lowered;
    // Plain ASCII skips the round trip through QString. The other branch turns, say, the Kelvin
    // sign into "k"; letters that stay outside ASCII are refused by isWord below.
    if (allOf(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        lowered.assign(text);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
    } else {
        // Full Unicode lower-casing, so that a letter that lower-cases into ASCII counts as that letter.
        lowered = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
    }
    for (char& c : lowered) {
        if (c == ' ' || c == '/')
            c = '-';
    }
    if (!isWord(lowered))
        return std::nullopt;
    return lowered;
}

bool Grammar::isClass(std::string_view text)
{
    if (text.empty() || text.size() > 64 || digitCount(text) > 6)
        return false;
    const Parts<4> parts = split<4>(text, '.');
    if (parts.count > 4)
        return false;
    for (std::size_t i = 0; i < parts.count; ++i) {
        const std::string_view part = parts.part[i];
        if (part.empty() || !(isLetter(part.front()) || part.front() == '_') ||
            !allOf(part, [](char c) { return isLetter(c) || isDigit(c) || c == '_'; }))
            return false;
    }
    return true;
}

bool Grammar::isDigits(std::string_view text, std::size_t least, std::size_t most)
{
    return text.size() >= least && text.size() <= most && allOf(text, isDigit);
}

// "1.2.3-beta.4" splits at the first dash into the core "1.2.3", one to four numbers, and the
// suffix "beta.4", a tag with an optional number. Without a dash find gives npos, and substr(0,
// npos) takes the whole text as the core.
bool Grammar::isVersion(std::string_view text)
{
    const std::size_t dash = text.find('-');
    const std::string_view core = text.substr(0, dash);
    const Parts<4> coreParts = split<4>(core, '.');
    if (coreParts.count < 1 || coreParts.count > 4)
        return false;
    for (std::size_t i = 0; i < coreParts.count; ++i) {
        if (!isDigits(coreParts.part[i], 1, 5))
            return false;
    }
    if (dash == std::string_view::npos)
        return true;
    const Parts<2> suffix = split<2>(text.substr(dash + 1), '.');
    if (suffix.count > 2)
        return false;
    const std::string_view tag = suffix.part[0];
    if (tag.empty() || tag.size() > 12 || !isLower(tag.front()) || !allOf(tag, isLowerOrDigit))
        return false;
    return suffix.count == 1 || isDigits(suffix.part[1], 1, 3);
}

bool Grammar::isBuild(std::string_view text)
{
    return !text.empty() && text.size() <= 24 && isLowerOrDigit(text.front()) &&
           allOf(text, [](char c) { return isLowerOrDigit(c) || c == '-' || c == '.'; });
}

// "22.04" passes with parts of one to three digits; "2024.1" fails on its four-digit part.
bool Grammar::isOS(std::string_view text)
{
    const Parts<3> parts = split<3>(text, '.');
    if (parts.count > 3)
        return false;
    for (std::size_t i = 0; i < parts.count; ++i) {
        if (!isDigits(parts.part[i], 1, 3))
            return false;
    }
    return true;
}

bool Grammar::isImage(std::string_view text)
{
    return !text.empty() && text.size() <= 64 &&
           (isLetter(text.front()) || isDigit(text.front()) || text.front() == '_') &&
           allOf(text, isImageByte);
}

// "/opt/app/" gives "app", as closing slashes are skipped before the last part is cut out.
// Whatever comes in, the result passes isImage: the name is cut to 64 bytes, bytes outside the
// rule become "_" one for one, and an empty name becomes "unknown".
std::string Grammar::moduleName(std::string_view path)
{
    std::string_view last = path;
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        last = path.substr(slash == std::string_view::npos ? 0 : slash + 1,
                           end - (slash == std::string_view::npos ? 0 : slash + 1));
    }
    std::string name(last.substr(0, 64));
    for (char& c : name) {
        if (!isImageByte(c))
            c = '_';
    }
    if (name.empty())
        return "unknown";
    // isImage admits "+", "-" and "." only after the first character, so ".hidden" becomes
    // "_hidden".
    if (!(isLetter(name.front()) || isDigit(name.front()) || name.front() == '_'))
        name.front() = '_';
    return name;
}

// Empty parts are refused, so a dash can neither end the slug nor stand twice in a row.
bool Grammar::isAppSlug(std::string_view text)
{
    if (text.size() < 2 || text.size() > 32 || !isLower(text.front()))
        return false;
    const Parts<4> parts = split<4>(text, '-');
    if (parts.count > 4)
        return false;
    for (std::size_t i = 0; i < parts.count; ++i) {
        if (parts.part[i].empty() || !allOf(parts.part[i], isLowerOrDigit))
            return false;
    }
    return true;
}

bool Grammar::isModel(std::string_view text)
{
    if (text == "simulator" || text == "unknown")
        return true;
    // A product name as the machine's firmware spells it (model codes such as "MacBookPro18,3" are of
    // the same shape): no "/", "@", quotes or other marks that a path, an address or free text would
    // need, and few enough digits that no serial number fits.
    if (text.size() < 2 || text.size() > 48 || !(isLetter(text.front()) || isDigit(text.front())) ||
        text.back() == ' ' || digitCount(text) > 10)
        return false;
    // At least one letter is required: "1234" has only allowed characters and still fails.
    bool letters = false;
    for (char c : text) {
        letters = letters || isLetter(c);
        const bool allowed = isLetter(c) || isDigit(c) || c == ' ' || c == '.' || c == ',' || c == '-' ||
                             c == '_' || c == '+' || c == '(' || c == ')';
        if (!allowed)
            return false;
    }
    return letters;
}

// "en-US" and "zh-Hant-TW" pass; "en_US" does not, because without a dash all of it is the first
// part, and five characters are too many.
bool Grammar::isLang(std::string_view text)
{
    const Parts<3> parts = split<3>(text, '-');
    if (parts.count < 1 || parts.count > 3)
        return false;
    const std::string_view first = parts.part[0];
    if (first.size() < 2 || first.size() > 3 || !allOf(first, isLower))
        return false;
    for (std::size_t i = 1; i < parts.count; ++i) {
        const std::string_view part = parts.part[i];
        if (part.size() < 2 || part.size() > 8 ||
            !allOf(part, [](char c) { return isLetter(c) || isDigit(c); }))
            return false;
    }
    return true;
}

bool Grammar::isServer(std::string_view text)
{
    if (text.empty() || text.size() > 128)
        return false;
    if (text.front() == '[') {
        // The index of the closing bracket is one more than the length of the text inside, so 3 to
        // 46 means 2 to 45 characters, and "[::]" is the shortest that fits.
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close < 3 || close > 46)
            return false;
        if (!allOf(text.substr(1, close - 1), [](char c) { return isLowerHex(c) || c == ':' || c == '.'; }))
            return false;
        return isPortTail(text.substr(close + 1));
    }
    const std::size_t colon = text.find(':');
    const Parts<10> labels = split<10>(text.substr(0, colon), '.');
    if (labels.count < 1 || labels.count > 10)
        return false;
    for (std::size_t i = 0; i < labels.count; ++i) {
        if (!isHostLabel(labels.part[i]))
            return false;
    }
    // For "localhost:80" the tail is ":80". A colon with nothing after it is refused by
    // isPortTail, which wants at least one digit.
    return colon == std::string_view::npos || isPortTail(text.substr(colon));
}

std::optional<std::string> Grammar::server(std::string_view host, std::optional<long long> port)
{
    std::string text(host);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // A colon in the host is taken as the mark of an IPv6 address, which needs brackets to keep
    // its colons apart from the port's: "::1" with port 8080 becomes "[::1]:8080". This has to
    // come before the port is added, or the port's colon would put brackets around a plain host
    // too.
    if (text.find(':') != std::string::npos && !text.starts_with('['))
        text = '[' + text + ']';
    if (port) {
        if (*port < 1 || *port > 65535)
            return std::nullopt;
        text += ':';
        text += std::to_string(*port);
    }
    if (!isServer(text))
        return std::nullopt;
    return text;
}

bool Grammar::isHex(std::string_view text, std::size_t count)
{
    return text.size() == count && allOf(text, isLowerHex);
}

} // namespace VeyLogKit
