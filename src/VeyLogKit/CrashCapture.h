#pragma once

// The kit's own fatal-signal handler. At install it opens this session's report file in the crash
// folder and writes everything it can ahead (the header, the loaded images); in the handler, on an
// alternate stack so that a stack overflow is caught too, it only walks the stack and writes with
// write(2) into that open file, then restores the default action and raises the signal again, so the
// process still ends as it would have. The next start reads the report (IPSReport) and records it.

#include <string>
#include <string_view>

namespace VeyLogKit {

class CrashCapture final {
public:
    CrashCapture() = delete;

    // The signals caught: segmentation and bus faults, illegal instructions, arithmetic faults, aborts
    // and traps. False when the report file cannot be made or a handler is already installed; in
    // sanitizer builds nothing is installed (the sanitizer reports crashes itself).
    static bool install(const std::string& folder, std::string_view processName, std::string_view bundleID,
                        std::string_view sid, long long t0);
    // The session ended without a crash: the handlers are removed and the empty report file deleted.
    static void uninstall();
    // The report file this session writes into at a crash; empty before install.
    static std::string reportPath();
};

} // namespace VeyLogKit
