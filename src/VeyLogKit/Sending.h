#pragma once

// What the recorder sends to the log intake and what comes back: one request body at a time handed to
// a transport, whose answer is a status, a body and a Retry-After header, and the batches of record
// lines a request is made of.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VeyLogKit {

class Chunk;

struct TransportResult {
    std::optional<int> status; // none when no HTTP answer came
    std::optional<std::string> body;
    std::optional<double> retryAfter; // seconds
    bool operator==(const TransportResult&) const = default;
};

// Carries one request body to the intake. `post` is called on the recorder's thread and returns at
// once; the completion may run on any thread.
class LogTransport {
public:
    virtual ~LogTransport() = default;
    virtual void post(std::string body, std::function<void(TransportResult)> completion) = 0;
};

struct RetryAfter {
    // Whole seconds; none for a date, a sign, a fraction or anything else.
    static std::optional<double> seconds(std::optional<std::string_view> header);
};

struct Batch {
    enum class Lane { outbox, urgentFirst, setAside };

    std::shared_ptr<Chunk> chunk;
    std::vector<std::string> lines;
    std::int64_t end = 0; // data-area offset just past the last line examined
    bool urgentOnly = false;
    bool cut = false; // stopped at the record or byte limit
    Lane lane = Lane::outbox;
    bool outboxDue = false;
};

enum class EarlyTry { send, network };

} // namespace VeyLogKit
