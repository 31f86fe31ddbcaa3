#include "VeyLogKit/CrashCapture.h"

#include "VeyLogKit/Frames.h"
#include "VeyLogKit/Grammar.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace VeyLogKit {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEYLOG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEYLOG_SANITIZED 1
#endif
#endif
#ifdef VEYLOG_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Caught {
    int signal;
    const char* name;
};
constexpr std::array<Caught, 6> kCaught{{{SIGSEGV, "SIGSEGV"},
                                         {SIGBUS, "SIGBUS"},
                                         {SIGILL, "SIGILL"},
                                         {SIGFPE, "SIGFPE"},
                                         {SIGABRT, "SIGABRT"},
                                         {SIGTRAP, "SIGTRAP"}}};

constexpr std::size_t kAltStack = 64 * 1024;
constexpr int kDeepest = 64;
// How long a second crashing thread waits for the first one's report to end the process: far more
// than a report takes, and short enough that a writer stuck in the unwinder cannot keep the process.
constexpr int kWaitSteps = 1000;
constexpr long kWaitStepNs = 10'000'000;

// Everything the handler needs, made at install: it allocates nothing and takes no lock.
int g_fd = -1;
std::string* g_path = nullptr;
std::string* g_head = nullptr;   // the header line and the body up to the exception's signal name
std::string* g_images = nullptr; // "],"usedImages":[...],"threads":[{"triggered":true,"frames":["
struct Range {
    std::uintptr_t base;
    std::uintptr_t end;
};
Range* g_ranges = nullptr;
std::size_t g_rangeCount = 0;
// The thread writing the report, 0 while none is.
std::atomic<long> g_writer{0};

// The calling thread's alternate stack, given back when the thread ends.
struct AlternateStack {
    void* memory = nullptr;
    std::size_t size = 0;
    ~AlternateStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AlternateStack t_alternate;

void writeAll(const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t wrote = ::write(g_fd, data, length);
        if (wrote <= 0)
            return;
        data += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

void writeText(const char* text)
{
    writeAll(text, std::strlen(text));
}

void writeNumber(unsigned long long value, bool negative = false)
{
    char digits[24];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (negative)
        digits[--at] = '-';
    writeAll(digits + at, sizeof digits - at);
}

void endWithDefault(int signal)
{
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void handler(int signal, siginfo_t* info, void*)
{
    const long self = ::syscall(SYS_gettid);
    long none = 0;
    if (!g_writer.compare_exchange_strong(none, self)) {
        // A crash inside the handler itself ends the process at once; a crash of another thread
        // waits while the first one's report is written, since the end that report brings is the
        // process's end.
        if (none != self && g_fd >= 0) {
            const timespec step{0, kWaitStepNs};
            for (int i = 0; i < kWaitSteps; ++i)
                ::nanosleep(&step, nullptr);
        }
        endWithDefault(signal);
        return;
    }
    if (g_fd < 0) {
        endWithDefault(signal);
        return;
    }
    const char* name = "SIGSEGV";
    for (const Caught& caught : kCaught)
        if (caught.signal == signal)
            name = caught.name;
    void* addresses[kDeepest];
    const int depth = ::backtrace(addresses, kDeepest);
    writeAll(g_head->data(), g_head->size());
    writeText(name);
    writeText("\",\"rawCodes\":[");
    const int code = info ? info->si_code : 0;
    writeNumber(static_cast<unsigned long long>(code < 0 ? -static_cast<long long>(code) : code), code < 0);
    writeAll(g_images->data(), g_images->size());
    // The handler's own frame and the kernel's return trampoline are not the program's.
    for (int i = 1; i < depth; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
        long long index = -1;
        std::uintptr_t base = 0;
        for (std::size_t r = 0; r < g_rangeCount; ++r)
            if (address >= g_ranges[r].base && address < g_ranges[r].end) {
                index = static_cast<long long>(r);
                base = g_ranges[r].base;
                break;
            }
        if (i > 1)
            writeText(",");
        writeText("{\"imageIndex\":");
        writeNumber(static_cast<unsigned long long>(index < 0 ? 1 : index), index < 0);
        writeText(",\"imageOffset\":");
        writeNumber(index < 0 ? 0 : address - base);
        writeText("}");
    }
    writeText("]}]}\n");
    ::fsync(g_fd);
    endWithDefault(signal);
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace

void CrashCapture::guardThread()
{
    if (kSanitized || t_alternate.memory)
        return;
    const long least = ::sysconf(_SC_MINSIGSTKSZ);
    const std::size_t size =
        std::max<std::size_t>(kAltStack, least > 0 ? 4 * static_cast<std::size_t>(least) : 0);
    void* memory = std::malloc(size);
    if (!memory)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    t_alternate.memory = memory;
    t_alternate.size = size;
}

bool CrashCapture::install(const std::string& folder, std::string_view processName, std::string_view bundleID,
                           std::string_view sid, long long t0, std::string_view version,
                           std::string_view build)
{
    if (kSanitized || g_fd >= 0)
        return false;
    ::mkdir(folder.c_str(), 0700);
    Frames::prepare();
    const std::string path =
        folder + '/' + std::string(processName) + '-' + std::to_string(t0) + '-' + std::string(sid) + ".ips";
    // A link under the report's name is taken away rather than written through.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0)
        fd = ::open(path.c_str(), flags | O_EXCL, 0600);
    if (fd < 0)
        return false;

    // Never destroyed: a crash in an exit handler that runs after the static destructors still
    // finds them whole.
    static auto* const head = new std::string;
    *head = R"({"bug_type":"309","bundleID":)" + quoted(bundleID) + R"(,"incident_id":)" + quoted(sid);
    if (!version.empty())
        *head += R"(,"app_version":)" + quoted(version);
    if (!build.empty())
        *head += R"(,"build_version":)" + quoted(build);
    *head += "}\n"
             R"({"termination":{"namespace":"SIGNAL"},"exception":{"signal":")";
    static auto* const images = new std::string;
    *images = R"(]},"usedImages":[)";
    static auto* const ranges = new std::vector<Range>;
    ranges->clear();
    bool first = true;
    for (const Frames::Image& image : Frames::images()) {
        if (!first)
            *images += ',';
        first = false;
        *images +=
            R"({"path":)" + quoted(image.path) + R"(,"name":)" + quoted(Grammar::moduleName(image.path));
        if (!image.buildID.empty())
            *images += R"(,"uuid":)" + quoted(image.buildID);
        *images += '}';
        ranges->push_back(Range{image.base, image.end});
    }
    *images += R"(],"threads":[{"triggered":true,"frames":[)";
    static auto* const reportFile = new std::string;
    *reportFile = path;
    g_head = head;
    g_images = images;
    g_ranges = ranges->data();
    g_rangeCount = ranges->size();
    g_path = reportFile;

    guardThread();
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const Caught& caught : kCaught)
        ::sigaction(caught.signal, &action, nullptr);
    g_fd = fd;
    return true;
}

void CrashCapture::uninstall()
{
    if (g_fd < 0)
        return;
    for (const Caught& caught : kCaught)
        std::signal(caught.signal, SIG_DFL);
    ::close(g_fd);
    g_fd = -1;
    if (g_path)
        ::unlink(g_path->c_str());
}

std::string CrashCapture::reportPath()
{
    return g_fd >= 0 && g_path ? *g_path : std::string();
}

} // namespace VeyLogKit

#ifndef VEYLOG_SANITIZED
namespace {

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* guardedStart(void* raw)
{
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    std::free(raw);
    VeyLogKit::CrashCapture::guardThread();
    return start.routine(start.argument);
}

} // namespace

// Every thread of the process starts here, Qt's and the libraries' as well as the program's own, so
// each has its alternate stack before it runs any code that could overflow its own stack. The
// program's libraries find this before the C library's, which does the work.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!next)
        return EAGAIN;
    auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (!start)
        return next(thread, attributes, routine, argument);
    *start = ThreadStart{routine, argument};
    const int made = next(thread, attributes, &guardedStart, start);
    if (made != 0)
        std::free(start);
    return made;
}
#endif
