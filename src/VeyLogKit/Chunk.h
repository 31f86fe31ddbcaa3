#pragma once

// One session's records in a file that survives a crash of the process: a fixed 4096-byte header
// (counters and the session envelope) and JSON lines after it, the whole file pre-sized and mapped
// shared, so an append is a memory copy and a few counter stores. A line belongs to the file only once
// the header's `used` counter has moved past it (a release store, the last of an append), so a process
// killed in the middle of an append leaves at most a partial line that every reader ignores.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VeyLogKit {

class Chunk final {
public:
    static constexpr std::string_view magic{"VYLOGv01", 8};
    static constexpr std::string_view ending{".veylog"};
    static constexpr std::int64_t headerSize = 4096;
    static constexpr std::int64_t fileSize = 655'360;
    static constexpr std::int64_t maxRecords = 500;
    static constexpr std::int64_t maxEnvelope = 4032;
    // The part of a new file that is written and faulted in ahead: room for 500 records of 256 bytes,
    // which the records of a chunk nearly always fit in. Preparing all of it would take several times
    // as long, longer than a burst of records takes to fill a chunk; the rest of its reserved blocks is
    // met only by a chunk of large records, whose pages then fault in as they are first written.
    static constexpr std::int64_t preparedSize = headerSize + 131'072;

    struct Name {
        std::int64_t t0 = 0;
        std::string sid;
        std::int64_t index = 0;
        bool operator==(const Name&) const = default;
    };

    // The header fields a new file starts with. The sequence number and the last record time carry
    // over from the session's current file (both 0 for its first file).
    struct Start {
        std::string_view envelope;
        std::int64_t nextSequence = 0;
        std::int64_t lastTime = 0;
    };

    // The durable flush of a cut; answers 0, or -1 when the data may not have reached the disk.
    using Flush = int (*)(int fd);

    struct Line {
        std::string text;
        std::int64_t end = 0; // data-area offset just after the line's line feed
        bool operator==(const Line&) const = default;
    };

    ~Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // t0 "-" sid "-" index ".veylog".
    static std::string fileName(std::int64_t t0, std::string_view sid, std::int64_t index);
    static std::optional<Name> parseName(std::string_view name);

    // An existing chunk file, mapped; none for a name that does not parse, a file that cannot be opened
    // or mapped, a file shorter than the header or longer than a new one, a wrong magic, a bad envelope
    // or a negative counter.
    static std::unique_ptr<Chunk> open(const std::string& path);
    // A new file of `fileSize` bytes (mode 0600) with its header written, the magic last. Its blocks
    // are reserved here, so an append can never meet a full disk; none when the envelope is too long
    // or any step fails (nothing is left behind then).
    static std::unique_ptr<Chunk> create(const std::string& path, const Start& start);

    // Faults the pages of the prepared part of the mapping in writable, so that appends never wait on a
    // page fault there. It changes no byte, so it may run while another thread appends.
    void prefault() const;

    // Stores one record line (without its line feed); false when the file is full by records or bytes.
    bool append(std::string_view line);
    // The same for a line given in two pieces.
    bool append(std::string_view head, std::string_view rest);

    // The counters as the file's one writer sees them once every line it has placed is published. Several
    // threads share that writer under its owner's lock: each takes room for its line from the tail
    // there, copies the line in and publishes it afterwards, without the lock, so that no thread holds
    // the lock for longer than the few integer operations of taking room.
    struct Tail {
        std::int64_t used = 0;
        std::int64_t records = 0;
        std::int64_t nextSequence = 0;
        std::int64_t lastTime = 0;
    };
    // The room one line took: its place and what the header's counters become once it is published.
    struct Room {
        std::int64_t at = 0;
        Tail after;
        // Whether the line moved the last record time on (most lines share a millisecond with the one
        // before them, and leave that counter alone).
        bool newTime = false;
    };
    // The header's counters.
    Tail tail() const;
    // Takes room after `tail` for a line of `length` bytes (without its line feed) at `time` (never before
    // the tail's last time); none when the file is full by records or bytes.
    std::optional<Room> take(Tail& tail, std::int64_t length, std::int64_t time) const;
    // Copies a line into the room taken for it, line feed included; any thread.
    void place(const Room& room, std::string_view head, std::string_view rest);
    // Makes a placed line part of the file: waits until every line before it is published (each thread
    // publishes its own, in the order their room was taken), then moves the header's counters past it,
    // `used` last. A process killed before that leaves the line outside the file, as any line beyond
    // `used`, and every line after it too.
    void publish(const Room& room);
    // The whole, valid UTF-8, non-empty lines between `from` and the used count (or `to` when smaller),
    // at most maxRecords of them.
    std::vector<Line> lines(std::int64_t from, std::optional<std::int64_t> to = std::nullopt) const;
    // The same file shrunk to its used length, written beside it under a temporary name ending in
    // ".cut-" and `tag`, flushed, renamed over it and opened again. None on any failure; the chunk
    // file is then as it was and no temporary file remains.
    std::unique_ptr<Chunk> cut(std::string_view tag, Flush full = fsyncFlush) const;

    static int fsyncFlush(int fd);

    // Gives a file that holds no record yet the name of another index of its session: a prepared file
    // the store moved past serves as the next one. False when the rename fails (the file keeps its name).
    bool renumber(std::int64_t index);

    // The records still to be sent: every line past the sent offset, except the urgent ones the
    // urgent lane has already delivered (those ending at or before the urgent-sent offset).
    std::int64_t unsentCount() const;

    const std::string& path() const { return m_path; }
    const std::string& name() const { return m_name; }
    const std::string& sid() const { return m_parts.sid; }
    std::int64_t t0() const { return m_parts.t0; }
    std::int64_t index() const { return m_parts.index; }
    const std::string& envelope() const { return m_envelope; }
    std::int64_t size() const { return m_size; }
    std::int64_t dataSize() const { return m_size - headerSize; }

    std::int64_t used() const;
    std::int64_t sent() const;
    std::int64_t urgentSent() const;
    std::int64_t records() const;
    std::int64_t nextSequence() const;
    std::int64_t lastTime() const;
    void setSent(std::int64_t offset);
    void setUrgentSent(std::int64_t offset);
    void setNextSequence(std::int64_t sequence);
    void setLastTime(std::int64_t time);

private:
    Chunk(std::string path, Name parts, std::string envelope, char* base, std::int64_t size);

    std::string m_path;
    std::string m_name;
    Name m_parts;
    std::string m_envelope;
    char* m_base = nullptr;
    std::int64_t m_size = 0;
};

} // namespace VeyLogKit
