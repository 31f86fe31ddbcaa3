#pragma once

// The kit's own fatal-signal handler. At install it opens this session's report file in the crash
// folder and writes everything it can ahead (the header, the loaded images); in the handler, on an
// alternate stack so that a stack overflow is caught too, it only walks the stack and writes with
// write(2) into that open file, then restores the default action and raises the signal again, so the
// process still ends as it would have. The next start reads the report (IPSReport) and records it.
// Of two threads that crash at once the first writes the whole report and the other waits for the end
// it brings.

#include <string>
#include <string_view>

namespace VeyLogKit {

class CrashCapture final {
public:
    CrashCapture() = delete;

    // The signals caught: segmentation and bus faults, illegal instructions, arithmetic faults, aborts
    // and traps. False when the report file cannot be made or a handler is already installed; in
    // sanitizer builds nothing is installed (the sanitizer reports crashes itself).
    // The report also names the program's version and build.
    static bool install(const std::string& folder, std::string_view processName, std::string_view bundleID,
                        std::string_view sid, long long t0, std::string_view version = {},
                        std::string_view build = {});
    // Gives the calling thread an alternate signal stack of its own, once, so that the handler still
    // runs when that thread's stack overflowed; install() does so for its own thread. Every thread the
    // process starts through pthread_create gets one before its first instruction (the kit stands in
    // for that call); the main thread, which nothing starts, calls it before the kit starts. Nothing
    // in sanitizer builds, whose runtime keeps its own.
    static void guardThread();
    // The session ended without a crash: the handlers are removed and the empty report file deleted.
    static void uninstall();
    // The report file this session writes into at a crash; empty before install.
    static std::string reportPath();
};

} // namespace VeyLogKit
