#pragma once

// The words that stand for an enum's values in journals, settings, files and rclone's own output, and
// the way back. An enum takes part by declaring, beside itself and in its own namespace, a function
// `enumWords(E)` that returns its table: every value once, each with a word of its own. Then
// word(value) and fromWord<E>(text) map between the two, exactly and case-sensitively.

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <concepts>
#include <optional>
#include <span>
#include <type_traits>

namespace RcloneKit {

template <typename E> struct EnumWord {
    E value;
    // Plain ASCII; it lives as long as the program.
    const char* word;
};

template <typename E>
concept WordedEnum = std::is_enum_v<E> && requires(E value)
{
    {
        enumWords(value)
        } -> std::convertible_to<std::span<const EnumWord<E>>>;
};

// The word as the table spells it, for callers that need plain characters (an exception's what());
// empty for a value the table leaves out.
template <WordedEnum E> QLatin1StringView wordChars(E value)
{
    for (const EnumWord<E>& entry : std::span<const EnumWord<E>>(enumWords(value))) {
        if (entry.value == value)
            return QLatin1StringView(entry.word);
    }
    return QLatin1StringView("");
}

template <WordedEnum E> QString word(E value)
{
    return QString(wordChars(value));
}

// The value whose word is exactly `text`; none for any other text.
template <WordedEnum E> std::optional<E> fromWord(QStringView text)
{
    for (const EnumWord<E>& entry : std::span<const EnumWord<E>>(enumWords(E{}))) {
        if (text == QLatin1StringView(entry.word))
            return entry.value;
    }
    return std::nullopt;
}

} // namespace RcloneKit
