#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Updates/App/AppUpdateConfig.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// The gate a downloaded package passes before anything of it is unpacked, and the unpacking itself,
// both in process. A package holds the install folder `appName` and nothing beside it, at most 3,000
// entries, only folders and regular files. Each check answers with a fixed short sentence or nothing.
// Any thread; no state.
namespace AppZip {

inline constexpr int kMostEntries = 3000;

// 64 lower-case hexadecimal digits, read 1 MiB at a time; none when the file cannot be read whole.
std::optional<QString> sha256(const QString& path);

// The archive's first problem: its listing, entry count, names, links and the total it unpacks to.
std::optional<QString> problem(const QString& archive, const AppUpdateConfig& config);

enum class Unpacked { done, wroteTooMuch, failed };

// Unpacks a checked archive into the empty folder `into`. The bytes are counted as they are written,
// so an archive whose headers lie about its sizes is still stopped once `cap` is passed; each entry's
// CRC is checked. Memory stays at one 1 MiB piece whatever the archive holds. Cancelling stops between
// pieces and answers `failed`.
Unpacked unpack(const QString& archive, const QString& into, qint64 cap, const CancelToken& token = {});

} // namespace AppZip

} // namespace RcloneKit
