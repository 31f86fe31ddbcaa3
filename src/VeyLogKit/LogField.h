#pragma once

// The typed fields a step or an error is recorded with. Making a field never fails and checks nothing
// but a server address: names, keys and values are judged against the grammar when the record is
// written, where a field that fails is dropped and counted.

#include <QStringView>
#include <QUuid>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace VeyLogKit {

// A text fixed when the program is built. Only a string literal makes one, so a key or a constant
// word can never carry a file name or anything else read while the program runs.
struct LogConstant {
    std::string_view text;

    template <std::size_t N> consteval LogConstant(const char (&literal)[N]) : text(literal, N - 1) {}
};

// One value of an enumeration with the text it is recorded as.
template <typename E> struct RawValue {
    E value;
    const char* raw;
};

// An enumeration of step names takes part by declaring, beside itself, `logNames(E)`: its table,
// every value once with its step name. A word enumeration declares `logWords(E)` the same way.
template <typename E>
concept LogName = std::is_enum_v<E> && requires(E value)
{
    {
        logNames(value)
        } -> std::convertible_to<std::span<const RawValue<E>>>;
};

template <typename E>
concept LogWord = std::is_enum_v<E> && requires(E value)
{
    {
        logWords(value)
        } -> std::convertible_to<std::span<const RawValue<E>>>;
};

template <typename E> std::string_view rawValueIn(std::span<const RawValue<E>> table, E value)
{
    for (const RawValue<E>& entry : table) {
        if (entry.value == value)
            return entry.raw;
    }
    // A value left out of its table records nothing: the empty text fails every rule.
    return {};
}

template <LogName E> std::string_view rawName(E value)
{
    return rawValueIn<E>(logNames(value), value);
}

template <LogWord E> std::string_view rawWord(E value)
{
    return rawValueIn<E>(logWords(value), value);
}

struct LogField {
    struct Int {
        std::int64_t value;
        bool operator==(const Int&) const = default;
    };
    struct Dec {
        double value;
        bool operator==(const Dec&) const = default;
    };
    struct Bool {
        bool value;
        bool operator==(const Bool&) const = default;
    };
    // A constant of the program: a literal or an enumeration's raw value, both alive for the whole run.
    struct Word {
        std::string_view text;
        bool operator==(const Word&) const = default;
    };
    // Written only as a salted digest; the text itself never leaves the process.
    struct Ref {
        std::string text;
        bool operator==(const Ref&) const = default;
    };
    // A host with an optional port, already in the grammar's server form.
    struct Server {
        std::string text;
        bool operator==(const Server&) const = default;
    };
    using Value = std::variant<Int, Dec, Bool, Word, Ref, Server>;

    std::string_view key;
    Value value;

    bool operator==(const LogField&) const = default;

    // Any integer, clamped into the signed 64-bit range.
    template <typename T>
    requires std::integral<T> &&(!std::same_as<T, bool>)static LogField integer(LogConstant key, T value)
    {
        std::int64_t held = 0;
        if (std::in_range<std::int64_t>(value))
            held = static_cast<std::int64_t>(value);
        else
            held = value > 0 ? INT64_MAX : INT64_MIN;
        return {key.text, Int{held}};
    }
    static LogField dec(LogConstant key, double value) { return {key.text, Dec{value}}; }
    static LogField boolean(LogConstant key, bool value) { return {key.text, Bool{value}}; }
    static LogField word(LogConstant key, LogConstant constant) { return {key.text, Word{constant.text}}; }
    template <LogWord E> static LogField word(LogConstant key, E value)
    {
        return {key.text, Word{rawWord(value)}};
    }
    static LogField ref(LogConstant key, std::string_view text);
    static LogField ref(LogConstant key, QStringView text);
    // The UUID's standard 36-character upper-case text.
    static LogField ref(LogConstant key, const QUuid& id);
    static LogField ref(LogConstant key, std::int64_t number);
    // The field "server" with the grammar's form of the host and port; none when the grammar refuses them.
    static std::optional<LogField> server(std::string_view host, std::optional<long long> port);
};

} // namespace VeyLogKit
