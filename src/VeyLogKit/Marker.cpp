/*
 * Claims a slot file by locking it, reads what its last holder left, then stamps a new record
 * through a shared mapping that the setters keep updating. The scan goes on after a claim, sorting
 * the remaining slots by their locks: a held one yields a live sid, a free one a possible orphan.
 * Records count only while their magic is intact, so writing it last publishes a record and
 * zeroing it retires one. The mapping is shared, so stored values outlast a killed process.
 */
#include "VeyLogKit/Marker.h"

#include "VeyLogKit/MappedField.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace VeyLogKit {

namespace {

constexpr std::int64_t kSid = 8;
constexpr std::size_t kSidLength = 16;
constexpr std::int64_t kT0 = 24;
constexpr std::int64_t kPhase = 32;
constexpr std::int64_t kLastT = 40;
constexpr std::int64_t kHang = 48;
constexpr std::int64_t kHangT = 56;
constexpr std::int64_t kQuickDeaths = 64;

// Copies the bytes out because a plain char buffer need not be aligned for a 64-bit load.
std::int64_t readInt(const char* record, std::int64_t offset)
{
    std::int64_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

bool readWhole(int fd, char* buffer, Marker::ReadAt read)
{
    // An empty file gives 0 and a failed read -1, so both are refused along with any partial
    // record.
    const ssize_t got = read(fd, buffer, Marker::recordSize, 0);
    return got == Marker::recordSize;
}

// A slot file of the kit's own: a regular file with no other name. A link (or a second name of
// another file, or anything but a file) under a slot's name is taken away as a name, never opened
// through, and a claim makes the slot afresh.
int openSlot(const std::string& path, bool create)
{
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which leads to the unlink below. O_CLOEXEC
    // keeps the descriptor, and with it the lock, from living on in a program this process
    // executes.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), create ? flags | O_CREAT : flags, 0600);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1)
            return fd;
        ::close(fd);
    } else if (errno != ELOOP) {
        // Other errors leave the name alone, such as a slot that does not exist when `create` is
        // false.
        return -1;
    }
    if (::unlink(path.c_str()) != 0 || !create)
        return -1;
    // O_EXCL fails if the name has reappeared since the unlink, so a descriptor returned here
    // belongs to a file just created.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    return fd;
}

} // namespace

Marker::Marker(char* base, int fd, bool locked, std::string path)
    : m_base(base), m_fd(fd), m_locked(locked), m_path(std::move(path))
{}

// Leaves the record in the file. Unless the phase was set to exiting beforehand, the slot's next
// claim sees an unclean end.
Marker::~Marker()
{
    ::munmap(m_base, static_cast<size_t>(fileSize));
    ::close(m_fd);
}

int Marker::fcntlLock(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 reaches to the end of the file however far it grows, so a lock taken on an
    // empty file still covers it after ftruncate.
    lock.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return 0;
    return errno;
}

std::optional<PreviousSession> Marker::parse(const char* record, std::size_t length)
{
    if (length < static_cast<std::size_t>(recordSize) || std::string_view(record, magic.size()) != magic)
        return std::nullopt;
    std::string sid(record + kSid, kSidLength);
    for (const char c : sid)
        if (static_cast<unsigned char>(c) > 0x7F)
            return std::nullopt;
    // Checked as a number before the cast: 0 to 4 pass, 5 and above mean damage.
    const auto phase = static_cast<std::uint8_t>(record[kPhase]);
    if (phase > static_cast<std::uint8_t>(Phase::exiting))
        return std::nullopt;
    PreviousSession session;
    session.t0 = readInt(record, kT0);
    session.lastT = readInt(record, kLastT);
    const std::int64_t hang = readInt(record, kHang);
    session.hangT = readInt(record, kHangT);
    session.quickDeaths = readInt(record, kQuickDeaths);
    // The kit never writes a negative time or count: such a record is damaged, not a session.
    if (session.t0 < 0 || session.lastT < 0 || hang < 0 || session.hangT < 0 || session.quickDeaths < 0)
        return std::nullopt;
    // The zero padding of a short sid is not part of it.
    sid.resize(std::strlen(sid.c_str()));
    session.sid = std::move(sid);
    session.phase = static_cast<Phase>(phase);
    // Zero is kept for "no hang", so a stored 1 means a hang that began at 0 and a stored 1501 one
    // that began at 1500.
    if (hang > 0)
        session.hangSince = hang - 1;
    return session;
}

std::optional<PreviousSession> Marker::liveSession(int fd, ReadAt read, Pause pause)
{
    char record[recordSize];
    // An owner that has locked its slot but not yet written the magic fails parse, hence the
    // retries. Pauses fall only between attempts, so the default wait is about four milliseconds
    // before giving up.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            pause();
        if (readWhole(fd, record, read))
            if (auto session = parse(record, sizeof record))
                return session;
    }
    return std::nullopt;
}

void Marker::pauseOneMs()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Gives none when all four slots are held, but a Claim without a marker when a slot cannot be
// opened or mapped. Example: with "marker" held and the next two abandoned uncleanly, the first
// goes to `live`, the second is claimed and fills `previous`, and the third goes to `orphans`.
std::optional<Marker::Claim> Marker::claim(const std::string& folder, std::string_view sid, std::int64_t t0,
                                           LockSlot lock)
{
    Claim claim;
    bool claimed = false;
    for (std::size_t slot = 0; slot < slotNames.size(); ++slot) {
        const std::string path = folder + '/' + std::string(slotNames[slot]);
        // Once a slot is claimed, missing files are no longer created, only existing ones
        // examined.
        const int fd = openSlot(path, !claimed);
        if (fd < 0) {
            if (!claimed)
                return claim;
            continue;
        }
        const int locked = lock(fd);
        if (locked == 0 && claimed) {
            // Nobody holds this slot, so the session in it is gone; its unclean end is reported once.
            char record[recordSize];
            if (readWhole(fd, record, ::pread))
                if (auto session = parse(record, sizeof record); session && session->endedUncleanly()) {
                    claim.orphans.push_back(std::move(*session));
                    // Wiping the eight magic bytes makes parse refuse this record in later claims.
                    // The lock is still held here, so no new owner's record can be hit.
                    const char zeros[8] = {};
                    [[maybe_unused]] const ssize_t wrote = ::pwrite(fd, zeros, sizeof zeros, 0);
                }
            ::close(fd);
            continue;
        }
        // Before a claim, any other lock error falls through and the slot is taken without a lock.
        if (locked == EAGAIN || locked == EACCES || (locked != 0 && claimed)) {
            if (auto session = liveSession(fd))
                claim.live.insert(session->sid);
            ::close(fd);
            if (slot + 1 == slotNames.size() && !claimed)
                return std::nullopt;
            continue;
        }
        // Claim this slot: locked, or without a lock on a file system whose locks fail.
        const bool lockless = locked != 0;
        claimed = true;
        struct stat info {};
        const bool sized = ::fstat(fd, &info) == 0 && info.st_size == fileSize;
        void* mapped = MAP_FAILED;
        if (sized || ::ftruncate(fd, fileSize) == 0)
            mapped =
                ::mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            // Without working locks, live and dead sessions cannot be told apart, so the scan of
            // the other slots ends here.
            if (lockless)
                return claim;
            continue;
        }
        char* base = static_cast<char*>(mapped);
        std::int64_t quickDeaths = 0;
        // Must be read before the memset below erases it. A file of any other size has no previous
        // session to offer.
        if (sized) {
            claim.previous = parse(base, static_cast<std::size_t>(recordSize));
            const auto& previous = claim.previous;
            // Counts quick deaths in a row: after a stored 2, an unclean end at lastT 4999 gives
            // 3, while one at 5000 or a clean exit starts again at 0. The maximum is kept as it
            // is, since adding one would overflow.
            if (previous && previous->endedUncleanly() && previous->lastT <= quickDeathLastT)
                quickDeaths = previous->quickDeaths == std::numeric_limits<std::int64_t>::max()
                                  ? previous->quickDeaths
                                  : previous->quickDeaths + 1;
        }
        std::memset(base, 0, static_cast<size_t>(fileSize));
        // A sid beyond 16 bytes is cut; a shorter one keeps trailing zeros from the memset, which
        // parse strips.
        std::memcpy(base + kSid, sid.data(), std::min(sid.size(), kSidLength));
        MappedField::store(base, kT0, t0);
        MappedField::store(base, kQuickDeaths, quickDeaths);
        MappedField::storeByte(base, kPhase, static_cast<std::uint8_t>(Phase::launching));
        // Keeps the field writes ahead of the magic, so a process reading this slot does not
        // accept a record that is still being filled.
        std::atomic_thread_fence(std::memory_order_release);
        std::memcpy(base, magic.data(), magic.size());
        // The marker now owns the mapping and the descriptor, which stays open because closing it
        // would give up the lock.
        claim.marker.reset(new Marker(base, fd, !lockless, path));
        if (lockless)
            return claim;
    }
    return claim;
}

void Marker::setPhase(Phase phase)
{
    MappedField::storeByte(m_base, kPhase, static_cast<std::uint8_t>(phase));
}

void Marker::setLastT(std::int64_t t)
{
    MappedField::store(m_base, kLastT, t);
}

// Stores the value as given: the caller adds the one that parse takes off again.
void Marker::setHangStartPlusOne(std::int64_t value)
{
    MappedField::store(m_base, kHang, value);
}

void Marker::setHangT(std::int64_t t)
{
    MappedField::store(m_base, kHangT, t);
}

Phase Marker::phase() const
{
    return static_cast<Phase>(MappedField::loadByte(m_base, kPhase));
}

std::int64_t Marker::lastT() const
{
    return MappedField::load(m_base, kLastT);
}

std::int64_t Marker::hangStartPlusOne() const
{
    return MappedField::load(m_base, kHang);
}

std::int64_t Marker::hangT() const
{
    return MappedField::load(m_base, kHangT);
}

// Fixed by claim for this session; it counts the quick deaths before it, not this one.
std::int64_t Marker::quickDeaths() const
{
    return MappedField::load(m_base, kQuickDeaths);
}

} // namespace VeyLogKit
