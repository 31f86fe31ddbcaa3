/*
 * Expands the one step list into a row table and derives the other tables from it at compile time,
 * so a step's value, name and word stay together. From step to text, the enumerator's value is the
 * row index, which the static assertion keeps true. From text to step, a hash map answers, and the
 * UTF-16 lookup narrows its text to bytes before joining the same path.
 */
#include "Ferrow/Diagnostics/FerrowStep.h"

#include <QByteArray>
#include <array>
#include <unordered_map>

namespace Ferrow {

namespace {

struct StepRow {
    FerrowStep step;
    std::string_view raw;
    std::string_view word;
};

#define FERROW_STEP_ROW(name, raw, word) StepRow{FerrowStep::name, raw, word},
constexpr StepRow kRows[] = {FERROW_STEP_LIST(FERROW_STEP_ROW)};
#undef FERROW_STEP_ROW

constexpr std::size_t kCount = std::size(kRows);

// The rows are in the enumeration's order, so a step's value is its row.
constexpr bool rowsInOrder()
{
    for (std::size_t i = 0; i < kCount; ++i)
        if (static_cast<std::size_t>(kRows[i].step) != i)
            return false;
    return true;
}
static_assert(rowsInOrder());

// Only the name's pointer goes into the entry, without its length, so each raw name has to be a
// zero-terminated literal.
constexpr std::array<VeyLogKit::RawValue<FerrowStep>, kCount> kNames = [] {
    std::array<VeyLogKit::RawValue<FerrowStep>, kCount> names{};
    for (std::size_t i = 0; i < kCount; ++i)
        names[i] = {kRows[i].step, kRows[i].raw.data()};
    return names;
}();

constexpr std::array<FerrowStep, kCount> kAll = [] {
    std::array<FerrowStep, kCount> all{};
    for (std::size_t i = 0; i < kCount; ++i)
        all[i] = kRows[i].step;
    return all;
}();

// Built on the first lookup, once even with several threads. The keys view the rows' literals, so
// nothing is copied. Were two rows to share a name, emplace would keep the earlier step.
const std::unordered_map<std::string_view, FerrowStep>& byRaw()
{
    static const std::unordered_map<std::string_view, FerrowStep> map = [] {
        std::unordered_map<std::string_view, FerrowStep> m;
        m.reserve(kCount);
        for (const StepRow& row : kRows)
            m.emplace(row.raw, row.step);
        return m;
    }();
    return map;
}

} // namespace

std::span<const VeyLogKit::RawValue<FerrowStep>> logNames(FerrowStep)
{
    return kNames;
}

namespace FerrowSteps {

std::span<const FerrowStep> all()
{
    return kAll;
}

std::string_view raw(FerrowStep step)
{
    return kRows[static_cast<std::size_t>(step)].raw;
}

std::optional<FerrowStep> fromRaw(std::string_view text)
{
    const auto& map = byRaw();
    if (const auto found = map.find(text); found != map.end())
        return found->second;
    return std::nullopt;
}

std::optional<FerrowStep> fromRaw(QStringView text)
{
    // Step names are ASCII; a longer text or one outside ASCII names no step.
    if (text.size() > 64)
        return std::nullopt;
    // The length check above bounds the index here: 64 units just fit.
    std::array<char, 64> bytes{};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7f)
            return std::nullopt;
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return fromRaw(std::string_view(bytes.data(), static_cast<std::size_t>(text.size())));
}

} // namespace FerrowSteps

namespace DoorWords {

std::string_view step(FerrowStep step)
{
    return kRows[static_cast<std::size_t>(step)].word;
}

} // namespace DoorWords

} // namespace Ferrow
