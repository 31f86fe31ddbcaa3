#pragma once

// The record kinds and the reasons records are lost, with their stored words.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace VeyLogKit {

enum class Kind { launch, step, error, crash, hang, unclean, exit, drop };

std::string_view word(Kind kind);
std::optional<Kind> kindFromWord(std::string_view word);
// Sent ahead of the rest by the urgent lane.
bool isUrgent(Kind kind);
// Followed by a request for an early send.
bool sendsAtOnce(Kind kind);
// The most bytes a record's body plus 40 may take.
std::int64_t sizeLimit(Kind kind);

// In the order drop records are written.
enum class DropWhy { full, age, registry, size, refused, cap };
inline constexpr std::array<DropWhy, 6> dropOrder{DropWhy::full, DropWhy::age,     DropWhy::registry,
                                                  DropWhy::size, DropWhy::refused, DropWhy::cap};
std::string_view word(DropWhy why);

// How much the intake wants: everything, errors alone, or nothing.
enum class SendMode { all, errors, off };
std::string_view word(SendMode mode);

} // namespace VeyLogKit
