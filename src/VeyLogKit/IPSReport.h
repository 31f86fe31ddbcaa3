#pragma once

// Crash reports in the two-part report format (a JSON header line, then a JSON body), as the kit's own
// fatal-signal handler writes them into its crash folder: the reports of this program not recorded
// yet, each reduced to crash facts. Reading never writes, moves or deletes a report.

#include "VeyLogKit/CrashFacts.h"

#include <cstddef>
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

    // The newest reports of `processName` (of the 10 greatest names) not among `seen`, at most `limit`.
    static std::vector<Found> pending(const std::string& folder, std::string_view processName,
                                      const std::optional<std::string>& bundleID,
                                      const std::set<std::string>& ownImages,
                                      const std::set<std::string>& seen, std::size_t limit);
    static std::optional<CrashFacts> parse(std::string_view bytes, const std::optional<std::string>& bundleID,
                                           const std::set<std::string>& ownImages);
    // The folder the application's code lies in, ending in "/": up to the last ".app/", else the
    // executable's own folder.
    static std::string appBundleDir(std::string_view executable);
};

} // namespace VeyLogKit
