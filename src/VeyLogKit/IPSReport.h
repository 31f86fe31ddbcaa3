#pragma once

// Crash reports in the two-part report format (a JSON header line, then a JSON body), as the kit's own
// fatal-signal handler writes them into its crash folder: the reports of this program not recorded
// yet, each reduced to crash facts. Reading never writes, moves or deletes a report; the recorder
// deletes what it recorded and sets aside what could not be read.

#include "VeyLogKit/CrashFacts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace VeyLogKit {

class IPSReport final {
public:
    IPSReport() = delete;

    struct Found {
        CrashFacts facts;
        std::string path;
    };

    // The reports a look at the folder found: the newest of `processName` (of the 10 greatest names)
    // not among `seen`, at most `limit`; the paths of those among `seen`; and the paths of the non-empty
    // ones that could not be read as a report (more than `mostBytes`, unreadable or no report).
    struct Scan {
        std::vector<Found> found;
        std::vector<std::string> seen;
        std::vector<std::string> unreadable;
    };
    static constexpr std::int64_t mostBytes = 4 * 1024 * 1024;
    static Scan pending(const std::string& folder, std::string_view processName,
                        const std::optional<std::string>& bundleID, const std::set<std::string>& ownImages,
                        const std::set<std::string>& seen, std::size_t limit);
    static std::optional<CrashFacts> parse(std::string_view bytes, const std::optional<std::string>& bundleID,
                                           const std::set<std::string>& ownImages);
    // The folder the application's code lies in, ending in "/": up to the last ".app/", else the
    // executable's own folder.
    static std::string appBundleDir(std::string_view executable);
};

} // namespace VeyLogKit
