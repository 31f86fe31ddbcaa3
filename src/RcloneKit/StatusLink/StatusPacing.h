#pragma once

#include "RcloneKit/StatusLink/StatusRecord.h"

#include <array>
#include <optional>

namespace RcloneKit {

// How often status records may be written: every Ferrow that makes links writes into one shared
// database, so the time constants and limits live here, with the pure decisions built on them. Times
// are seconds; "none" for a time means nothing was tried yet.
namespace StatusPacing {

inline constexpr double figureFloor = 5;
inline constexpr double uploadingKeepAlive = 30;
inline constexpr double quietKeepAlive = 300;
// At most one budgeted write per this long for the whole computer.
inline constexpr double budget = 1;
// The wait after 1 … 5 failures in a row; after a sixth no try follows.
inline constexpr std::array<double, 5> retries{60, 120, 300, 900, 1800};
inline constexpr double finalOwedLimit = 86'400;
inline constexpr double hold = 1'800;
inline constexpr double tidyAfter = 86'400;
inline constexpr double darkAfter = 86'400;
inline constexpr double tidyEvery = 3'600;
inline constexpr int perUpload = 10;
inline constexpr int perMac = 40;

// Which write one link needs now: none, a changed word (at once), changed figures or a first record
// (budgeted), the unchanged record again so the page sees the link alive (budgeted), or its final
// record.
enum class Need { none, word, figures, keepAlive, final };

// Every threshold is inclusive; a clock set back (now before `tried`) meets none of them.
Need need(const StatusRecord& record, const std::optional<StatusRecord>& sent, std::optional<double> tried,
          bool failed, double now);
bool budgeted(Need need);
// 0 for no failures, none when no retry is left.
std::optional<double> retryDelay(int failures);
bool retryDue(int failures, std::optional<double> tried, double now);

} // namespace StatusPacing

} // namespace RcloneKit
