#pragma once

// One crash or hang diagnostic in the JSON form the diagnostic-payload services hand out, reduced to
// crash facts: the attributed thread's stack (first frame of each level), the exception's class, code
// and signal, a hang's length and the versions, with a key that recognises the same diagnostic again.

#include "VeyLogKit/CrashFacts.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace VeyLogKit {

class MetricKitMap final {
public:
    MetricKitMap() = delete;

    static std::optional<CrashFacts> factsFromDiagnosticJSON(std::string_view json, CrashFacts::Kind kind,
                                                             const std::set<std::string>& ownImages,
                                                             const std::set<std::string>& nameable);
};

} // namespace VeyLogKit
