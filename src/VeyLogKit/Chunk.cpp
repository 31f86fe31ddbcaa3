#include "VeyLogKit/Chunk.h"

#include "VeyLogKit/MappedField.h"
#include "VeyLogKit/RecordKind.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace VeyLogKit {

namespace {

constexpr std::int64_t kUsed = 8;
constexpr std::int64_t kSent = 16;
constexpr std::int64_t kUrgentSent = 24;
constexpr std::int64_t kRecords = 32;
constexpr std::int64_t kNextSequence = 40;
constexpr std::int64_t kLastTime = 48;
constexpr std::int64_t kEnvelopeLength = 56;
constexpr std::int64_t kEnvelope = 64;

bool isUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int follow = 0;
        char32_t scalar = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
            scalar = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            scalar = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            scalar = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= follow)
            return false;
        for (int i = 1; i <= follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            scalar = (scalar << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and scalars past U+10FFFF.
        if ((follow == 2 && scalar < 0x800) || (follow == 3 && scalar < 0x10000) ||
            (scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF)
            return false;
        p += follow + 1;
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string(".");
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// After a rename the new name is durable only once the folder itself is flushed.
void flushFolder(const std::string& path)
{
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool writeAll(int fd, const char* data, std::int64_t length)
{
    while (length > 0) {
        const ssize_t wrote = ::write(fd, data, static_cast<size_t>(length));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        length -= wrote;
    }
    return true;
}

} // namespace

Chunk::Chunk(std::string path, Name parts, std::string envelope, char* base, std::int64_t size)
    : m_path(std::move(path)), m_name(lastComponent(m_path)), m_parts(std::move(parts)),
      m_envelope(std::move(envelope)), m_base(base), m_size(size)
{}

Chunk::~Chunk()
{
    ::munmap(m_base, static_cast<size_t>(m_size));
}

std::string Chunk::fileName(std::int64_t t0, std::string_view sid, std::int64_t index)
{
    std::string name = std::to_string(t0);
    name += '-';
    name += sid;
    name += '-';
    name += std::to_string(index);
    name += ending;
    return name;
}

std::optional<Chunk::Name> Chunk::parseName(std::string_view name)
{
    if (!name.ends_with(ending))
        return std::nullopt;
    name.remove_suffix(ending.size());
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        const auto dash = name.find('-');
        const std::string_view part = name.substr(0, dash);
        if (!part.empty())
            parts.push_back(part);
        if (dash == std::string_view::npos)
            break;
        name.remove_prefix(dash + 1);
    }
    if (parts.size() != 3)
        return std::nullopt;
    const auto number = [](std::string_view text) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    };
    const auto t0 = number(parts[0]);
    const auto index = number(parts[2]);
    if (!t0 || !index || *index < 0)
        return std::nullopt;
    return Name{*t0, std::string(parts[1]), *index};
}

std::unique_ptr<Chunk> Chunk::open(const std::string& path)
{
    auto parts = parseName(lastComponent(path));
    if (!parts)
        return nullptr;
    // Never through a link, nor into a file that has another name too: the mapping is written to.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    const bool own = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
    const off_t length = own ? ::lseek(fd, 0, SEEK_END) : -1;
    // The kit never makes a file longer than a new one: a longer file is someone else's.
    if (length < headerSize || length > fileSize) {
        ::close(fd);
        return nullptr;
    }
    void* mapped = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return nullptr;
    char* base = static_cast<char*>(mapped);
    const auto refuse = [&]() -> std::unique_ptr<Chunk> {
        ::munmap(mapped, static_cast<size_t>(length));
        return nullptr;
    };
    if (std::string_view(base, magic.size()) != magic)
        return refuse();
    const std::int64_t envelopeLength = MappedField::load(base, kEnvelopeLength);
    if (envelopeLength < 0 || envelopeLength > maxEnvelope)
        return refuse();
    const std::string_view envelope(base + kEnvelope, static_cast<size_t>(envelopeLength));
    if (!isUtf8(envelope))
        return refuse();
    // A negative counter was never written by the kit; the file is taken as unreadable rather than
    // guessed at.
    for (const std::int64_t field : {kUsed, kSent, kUrgentSent, kRecords, kNextSequence, kLastTime})
        if (MappedField::load(base, field) < 0)
            return refuse();
    std::unique_ptr<Chunk> chunk(new Chunk(path, std::move(*parts), std::string(envelope), base, length));
    if (chunk->used() > chunk->dataSize())
        MappedField::store(base, kUsed, chunk->dataSize());
    // A process killed between counting a record and publishing its line leaves the count one ahead
    // of the lines; the count is what keeps the file under its cap, so it follows the lines.
    const std::int64_t used = chunk->used();
    std::int64_t lineCount = 0;
    for (const char* p = base + headerSize;
         (p = static_cast<const char*>(
              std::memchr(p, '\n', static_cast<size_t>(base + headerSize + used - p))));
         ++p)
        ++lineCount;
    if (chunk->records() > lineCount)
        MappedField::store(base, kRecords, lineCount);
    return chunk;
}

std::unique_ptr<Chunk> Chunk::create(const std::string& path, const Start& start)
{
    const auto parts = parseName(lastComponent(path));
    if (!parts || start.envelope.size() > static_cast<size_t>(maxEnvelope) || start.nextSequence < 0 ||
        start.lastTime < 0)
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    const auto fail = [&]() -> std::unique_ptr<Chunk> {
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    };
    // Reserving the blocks now means a later append can never meet a full disk as a SIGBUS.
    if (::fchmod(fd, 0600) != 0 || ::posix_fallocate(fd, 0, fileSize) != 0)
        return fail();
    // Reserved blocks are still marked unwritten, and turning them into written ones page by page at
    // the first store through the mapping costs about ten times what writing the zeros once does here,
    // which is done for the part that records nearly always fill.
    static constexpr char zeros[65'536] = {};
    for (std::int64_t at = 0; at < preparedSize;) {
        const ssize_t wrote =
            ::pwrite(fd, zeros, static_cast<size_t>(std::min<std::int64_t>(sizeof zeros, preparedSize - at)),
                     static_cast<off_t>(at));
        if (wrote <= 0)
            return fail();
        at += wrote;
    }
    void* mapped = ::mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return fail();
    ::close(fd);
    char* base = static_cast<char*>(mapped);
    std::memcpy(base + kEnvelope, start.envelope.data(), start.envelope.size());
    MappedField::store(base, kEnvelopeLength, static_cast<std::int64_t>(start.envelope.size()));
    MappedField::store(base, kNextSequence, start.nextSequence);
    MappedField::store(base, kLastTime, start.lastTime);
    std::memcpy(base, magic.data(), magic.size());
    return std::unique_ptr<Chunk>(new Chunk(path, *parts, std::string(start.envelope), base, fileSize));
}

bool Chunk::append(std::string_view line)
{
    return append(line, {});
}

bool Chunk::append(std::string_view head, std::string_view rest)
{
    Tail at = tail();
    const auto room = take(at, static_cast<std::int64_t>(head.size() + rest.size()), at.lastTime);
    if (!room)
        return false;
    place(*room, head, rest);
    publish(*room);
    return true;
}

Chunk::Tail Chunk::tail() const
{
    return Tail{used(), records(), nextSequence(), lastTime()};
}

std::optional<Chunk::Room> Chunk::take(Tail& tail, std::int64_t length, std::int64_t time) const
{
    if (tail.records >= maxRecords || length + 1 > dataSize() - tail.used ||
        tail.nextSequence == std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    Room room;
    room.at = tail.used;
    room.newTime = time > tail.lastTime;
    tail.used += length + 1;
    ++tail.records;
    ++tail.nextSequence;
    tail.lastTime = std::max(tail.lastTime, time);
    room.after = tail;
    return room;
}

void Chunk::place(const Room& room, std::string_view head, std::string_view rest)
{
    char* at = m_base + headerSize + room.at;
    // An empty view may hold no pointer at all, which memcpy must never be given.
    if (!head.empty())
        std::memcpy(at, head.data(), head.size());
    if (!rest.empty())
        std::memcpy(at + head.size(), rest.data(), rest.size());
    at[head.size() + rest.size()] = '\n';
}

void Chunk::publish(const Room& room)
{
    // The lines before this one are being copied in by the threads that took their room a moment
    // earlier, a copy of a few hundred bytes; one that was preempted meanwhile is waited for by giving
    // up the processor rather than spinning on.
    for (int spins = 0; MappedField::load(m_base, kUsed) != room.at; ++spins) {
        if (spins < 256)
            __builtin_ia32_pause();
        else
            std::this_thread::yield();
    }
    MappedField::store(m_base, kNextSequence, room.after.nextSequence);
    MappedField::store(m_base, kRecords, room.after.records);
    if (room.newTime)
        MappedField::store(m_base, kLastTime, room.after.lastTime);
    MappedField::store(m_base, kUsed, room.after.used);
}

std::vector<Chunk::Line> Chunk::lines(std::int64_t from, std::optional<std::int64_t> to) const
{
    std::vector<Line> found;
    std::int64_t end = used();
    if (to && *to < end)
        end = *to;
    if (from < 0 || from >= end)
        return found;
    const char* data = m_base + headerSize;
    std::int64_t start = from;
    // A record is never empty, and no file of the kit holds more than maxRecords of them: a damaged
    // or foreign file full of line feeds costs no more than a full one.
    while (start < end && static_cast<std::int64_t>(found.size()) < maxRecords) {
        const void* feed = std::memchr(data + start, '\n', static_cast<size_t>(end - start));
        if (!feed)
            break;
        const std::int64_t stop = static_cast<const char*>(feed) - data;
        const std::string_view text(data + start, static_cast<size_t>(stop - start));
        if (!text.empty() && isUtf8(text))
            found.push_back(Line{std::string(text), stop + 1});
        start = stop + 1;
    }
    return found;
}

std::unique_ptr<Chunk> Chunk::cut(std::string_view tag, Flush full) const
{
    const std::int64_t length = headerSize + used();
    std::string temporary = m_path;
    temporary += ".cut-";
    temporary += tag;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    const auto fail = [&](bool open) -> std::unique_ptr<Chunk> {
        if (open)
            ::close(fd);
        ::unlink(temporary.c_str());
        return nullptr;
    };
    if (!writeAll(fd, m_base, length))
        return fail(true);
    if (full(fd) != 0)
        return fail(true);
    if (::close(fd) != 0)
        return fail(false);
    if (::rename(temporary.c_str(), m_path.c_str()) != 0)
        return fail(false);
    flushFolder(m_path);
    return open(m_path);
}

std::int64_t Chunk::unsentCount() const
{
    const std::int64_t urgentEnd = urgentSent();
    std::int64_t count = 0;
    for (const Line& line : lines(sent())) {
        constexpr std::string_view key = R"("k":")";
        bool delivered = false;
        if (const auto at = line.text.find(key); at != std::string::npos) {
            const auto start = at + key.size();
            const auto stop = line.text.find('"', start);
            const auto kind = stop == std::string::npos
                                  ? std::nullopt
                                  : kindFromWord(std::string_view(line.text).substr(start, stop - start));
            delivered = kind && isUrgent(*kind) && line.end <= urgentEnd;
        }
        if (!delivered)
            ++count;
    }
    return count;
}

void Chunk::prefault() const
{
    // MAP_POPULATE would map a shared file's pages read-only, so that the first store to each page
    // still faults (the file system tracks which pages become dirty); this advice faults them in
    // writable. Without it (kernels before 5.14) the pages are at least read ahead.
    const auto length = static_cast<size_t>(std::min(m_size, preparedSize));
#ifdef MADV_POPULATE_WRITE
    if (::madvise(m_base, length, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    ::madvise(m_base, length, MADV_WILLNEED);
}

bool Chunk::renumber(std::int64_t index)
{
    const std::string path = folderOf(m_path) + '/' + fileName(m_parts.t0, m_parts.sid, index);
    if (::rename(m_path.c_str(), path.c_str()) != 0)
        return false;
    m_path = path;
    m_name = lastComponent(m_path);
    m_parts.index = index;
    return true;
}

int Chunk::fsyncFlush(int fd)
{
    return ::fsync(fd);
}

std::int64_t Chunk::used() const
{
    return MappedField::load(m_base, kUsed);
}

std::int64_t Chunk::sent() const
{
    return MappedField::load(m_base, kSent);
}

std::int64_t Chunk::urgentSent() const
{
    return MappedField::load(m_base, kUrgentSent);
}

std::int64_t Chunk::records() const
{
    return MappedField::load(m_base, kRecords);
}

std::int64_t Chunk::nextSequence() const
{
    return MappedField::load(m_base, kNextSequence);
}

std::int64_t Chunk::lastTime() const
{
    return MappedField::load(m_base, kLastTime);
}

void Chunk::setSent(std::int64_t offset)
{
    MappedField::store(m_base, kSent, offset);
}

void Chunk::setUrgentSent(std::int64_t offset)
{
    MappedField::store(m_base, kUrgentSent, offset);
}

void Chunk::setNextSequence(std::int64_t sequence)
{
    MappedField::store(m_base, kNextSequence, sequence);
}

void Chunk::setLastTime(std::int64_t time)
{
    MappedField::store(m_base, kLastTime, time);
}

} // namespace VeyLogKit
