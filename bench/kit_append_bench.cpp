// A record reaches its chunk file as one copy into a mapping whose blocks were reserved and pages
// faulted in when the file was prepared, so a client thread never waits on the file system. 200,000
// records of about 170 bytes are appended through `Chunk::append`, rolling to a prepared next file
// every 500 records (prepared outside the timing, as the recorder's queue prepares it ahead), against
// the same lines written with one write(2) each. Prints the median of several rounds for each and last
// "append/write ratio: R" (target at most 0.3).

#include "VeyLogKit/Chunk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using VeyLogKit::Chunk;

namespace {

constexpr int kRecords = 200'000;
constexpr int kRounds = 5;
constexpr std::string_view kSid = "0123456789abcdef";
constexpr std::string_view kEnvelope = R"({"sv":1,"app":"ferrow","sid":"0123456789abcdef"})";

using Clock = std::chrono::steady_clock;

std::vector<std::string> makeLines()
{
    std::vector<std::string> lines;
    lines.reserve(kRecords);
    for (int q = 0; q < kRecords; ++q) {
        std::string line = R"({"q":)" + std::to_string(q) + R"(,"t":)" + std::to_string(q * 3) +
                           R"(,"k":"step","n":"app.sync.done","f":{"files":12,"ms":)" +
                           std::to_string(q % 977) + R"(,"why":"no-room","pad":")";
        line.append(static_cast<size_t>(60 + q % 11), 'x');
        line += R"("}})";
        lines.push_back(std::move(line));
    }
    return lines;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per record through the chunks; every file is prepared before its records are timed.
double appendRound(const std::string& folder, const std::vector<std::string>& lines)
{
    Clock::duration spent{};
    std::int64_t index = 0;
    std::unique_ptr<Chunk> chunk;
    std::size_t next = 0;
    while (next < lines.size()) {
        const std::string path = folder + '/' + Chunk::fileName(1, kSid, index++);
        const std::int64_t sequence = chunk ? chunk->nextSequence() : 0;
        if (chunk)
            ::unlink(chunk->path().c_str());
        chunk = Chunk::create(path, {kEnvelope, sequence, 0});
        if (!chunk) {
            std::fputs("could not prepare a chunk file\n", stderr);
            std::exit(1);
        }
        chunk->prefault();
        const auto start = Clock::now();
        while (next < lines.size() && chunk->append(lines[next]))
            ++next;
        spent += Clock::now() - start;
    }
    ::unlink(chunk->path().c_str());
    return std::chrono::duration<double, std::nano>(spent).count() / kRecords;
}

double writeRound(const std::string& folder, const std::vector<std::string>& lines)
{
    const std::string path = folder + "/plain.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fputs("could not open the plain file\n", stderr);
        std::exit(1);
    }
    std::string buffer;
    const auto start = Clock::now();
    for (const std::string& line : lines) {
        buffer.assign(line);
        buffer += '\n';
        if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
            std::fputs("a write failed\n", stderr);
            std::exit(1);
        }
    }
    const auto spent = Clock::now() - start;
    ::close(fd);
    ::unlink(path.c_str());
    return std::chrono::duration<double, std::nano>(spent).count() / kRecords;
}

} // namespace

int main()
{
    char folderName[] = "/tmp/kit_append_bench.XXXXXX";
    const char* made = ::mkdtemp(folderName);
    if (!made) {
        std::fputs("could not make a folder\n", stderr);
        return 1;
    }
    const std::string folder = made;
    const std::vector<std::string> lines = makeLines();
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.size();

    std::vector<double> appends, writes;
    appendRound(folder, lines); // warm
    writeRound(folder, lines);
    for (int round = 0; round < kRounds; ++round) {
        appends.push_back(appendRound(folder, lines));
        writes.push_back(writeRound(folder, lines));
    }
    ::rmdir(folder.c_str());

    const double append = median(appends);
    const double write = median(writes);
    std::printf("%d records of %.0f bytes on average, median of %d rounds\n", kRecords,
                static_cast<double>(bytes) / kRecords, kRounds);
    std::printf("Chunk::append with prepared files: %.3f us per record\n", append / 1000);
    std::printf("one write(2) per record: %.3f us per record\n", write / 1000);
    std::printf("append/write ratio: %.2f\n", append / write);
    return 0;
}
