#pragma once

#include "RcloneKit/Core/RcloneArch.h"
#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// One usable rclone program: where it lies, the version it reported and the architecture it was built for.
struct RcloneInstall {
    enum class Origin {
        // Found on this machine: a settings path or one of the fixed places.
        found,
        // The application's own copy.
        ferrow,
    };

    // The program's path.
    QString url;
    // As rclone printed it, without its leading "v" ("1.68.2", "1.60.1-DEV").
    QString version;
    Origin origin = Origin::found;
    // Absent when the program's answer named no architecture we know.
    std::optional<RcloneArch> arch;

    const QString& id() const { return url; }

    // The journal's fields: version, place ("app_copy", "homebrew", "usr_local", "system", "other"), arch.
    JournalFields fields() const;

    bool operator==(const RcloneInstall&) const = default;
};

inline std::span<const EnumWord<RcloneInstall::Origin>> enumWords(RcloneInstall::Origin)
{
    static constexpr EnumWord<RcloneInstall::Origin> words[] = {
        {RcloneInstall::Origin::found, "found"},
        {RcloneInstall::Origin::ferrow, "ferrow"},
    };
    return words;
}

size_t qHash(const RcloneInstall& install, size_t seed = 0);

} // namespace RcloneKit
