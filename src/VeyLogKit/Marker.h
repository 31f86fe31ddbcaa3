#pragma once

// How the previous session ended. Each session claims one of four slot files, holds a lock on it for
// as long as the process lives and keeps a small record in it current through a shared mapping: who it
// is, its phase, its latest sign of life and whether its main thread hangs. A process that is killed
// leaves the record as it was; its lock vanishes with it, which is what tells a dead session's slot
// from a live one.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace VeyLogKit {

enum class Phase : std::uint8_t { none = 0, launching = 1, front = 2, back = 3, exiting = 4 };

struct PreviousSession {
    std::string sid;
    std::int64_t t0 = 0;
    Phase phase = Phase::none;
    std::int64_t lastT = 0;
    std::optional<std::int64_t> hangSince;
    std::int64_t hangT = 0;
    std::int64_t quickDeaths = 0;

    bool operator==(const PreviousSession&) const = default;
    // Ended without reaching its exit (or never said which phase it was in).
    bool endedUncleanly() const { return phase != Phase::none && phase != Phase::exiting; }
};

class Marker final {
public:
    static constexpr std::string_view magic{"VYMARK01", 8};
    static constexpr std::array<std::string_view, 4> slotNames{"marker", "marker-1", "marker-2", "marker-3"};
    static constexpr std::int64_t fileSize = 4096;
    static constexpr std::int64_t recordSize = 72;
    // A session that ends uncleanly with its latest sign of life at or below this counts as a quick death.
    static constexpr std::int64_t quickDeathLastT = 4999;

    // Locks a slot's descriptor for this process: 0, or the error number (EAGAIN or EACCES when another
    // process holds it).
    using LockSlot = int (*)(int fd);
    // Reads like pread(2); replaceable so that a torn read can be shown.
    using ReadAt = ssize_t (*)(int fd, void* buffer, size_t count, off_t offset);
    // Waits between the reads of a slot that its owner may be writing.
    using Pause = void (*)();

    struct Claim {
        std::unique_ptr<Marker> marker;
        std::optional<PreviousSession> previous;
        std::set<std::string> live;
        std::vector<PreviousSession> orphans;
    };

    ~Marker();
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

    // A non-blocking exclusive lock on the whole file. An open-file-description lock, so that two
    // claims within one process exclude each other as two processes do.
    static int fcntlLock(int fd);

    // Claims the first free or abandoned slot in `folder`; none when every slot is held by a live process.
    static std::optional<Claim> claim(const std::string& folder, std::string_view sid, std::int64_t t0,
                                      LockSlot lock = fcntlLock);

    // A 72-byte record; none for a foreign or damaged one (wrong magic, a sid that is not ASCII, no
    // phase, or a negative field).
    static std::optional<PreviousSession> parse(const char* record, std::size_t length);
    // Another live session's record, read up to 5 times a millisecond apart while its owner may be
    // halfway through a write.
    static std::optional<PreviousSession> liveSession(int fd, ReadAt read = ::pread,
                                                      Pause pause = pauseOneMs);
    static void pauseOneMs();

    // The writers after the claim; each is called under the recorder's lock.
    void setPhase(Phase phase);
    void setLastT(std::int64_t t);
    // The hang's start plus one, 0 when no hang is in progress.
    void setHangStartPlusOne(std::int64_t value);
    void setHangT(std::int64_t t);

    Phase phase() const;
    std::int64_t lastT() const;
    std::int64_t hangStartPlusOne() const;
    std::int64_t hangT() const;
    std::int64_t quickDeaths() const;
    // Whether this process holds the slot's lock (false for a marker claimed on a file system whose
    // locks fail).
    bool isLocked() const { return m_locked; }
    const std::string& path() const { return m_path; }

private:
    Marker(char* base, int fd, bool locked, std::string path);

    char* m_base = nullptr;
    int m_fd = -1;
    bool m_locked = false;
    std::string m_path;
};

} // namespace VeyLogKit
