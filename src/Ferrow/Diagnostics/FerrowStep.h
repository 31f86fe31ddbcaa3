#pragma once

// The closed set of step names the log and crash kit may receive from Ferrow: one for every journal
// event that may reach the kit, plus the markers the kit bridge makes itself. Each step also has a
// word, for a record that names another event in a field value.

#include "Ferrow/Diagnostics/LogDoorList.h"
#include "VeyLogKit/LogField.h"

#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Ferrow {

#define FERROW_STEP_CASE(name, raw, word) name,
enum class FerrowStep : std::uint8_t { FERROW_STEP_LIST(FERROW_STEP_CASE) };
#undef FERROW_STEP_CASE

// The kit's table of step names, which makes FerrowStep a kit LogName.
std::span<const VeyLogKit::RawValue<FerrowStep>> logNames(FerrowStep);

namespace FerrowSteps {
// Every step, in the order of the names.
std::span<const FerrowStep> all();
// "ferrow.transfer.start".
std::string_view raw(FerrowStep step);
// The step whose name is exactly `text` (case and blanks count), or none.
std::optional<FerrowStep> fromRaw(std::string_view text);
std::optional<FerrowStep> fromRaw(QStringView text);
} // namespace FerrowSteps

namespace DoorWords {
// "transfer_leg_cut": the word a step travels as when a field names it.
std::string_view step(FerrowStep step);
} // namespace DoorWords

} // namespace Ferrow
