#pragma once

#include "RcloneKit/Cloud/JSONValue.h"

#include <QDateTime>
#include <exception>
#include <optional>

namespace RcloneKit {

// The answer to one database request. Every HTTP status is an answer for the caller to judge.
struct DatabaseReply {
    // 0 when the answer had no HTTP status.
    int status = 0;
    // The body read as JSON (a bare scalar too); none when it is empty or not JSON.
    std::optional<JSONValue> value;
    // Taken just before the request went out, and when its answer came.
    QDateTime sentAt;
    QDateTime receivedAt;

    // 200 and 204 only: any other status, 201 too, is not what a database write answers.
    bool ok() const { return status == 200 || status == 204; }
};

// A database request that was not made, or got no answer. It carries its case only, never the
// address (which holds the token) nor the transport's text.
class DatabaseFailure final : public std::exception {
public:
    enum class Case {
        // The path, or the arguments of a feedback, break the rules; or no address could be formed.
        badPath,
        // No answer came: no connection, a name or TLS failure, a time-out.
        unreachable,
    };

    explicit DatabaseFailure(Case kind) : m_case(kind) {}
    Case kind() const { return m_case; }
    const char* what() const noexcept override;
    friend bool operator==(const DatabaseFailure&, const DatabaseFailure&) = default;

private:
    Case m_case;
};

// The database would not open an event stream: any status but 200 (0 when the answer had none).
class StreamRefused final : public std::exception {
public:
    explicit StreamRefused(int status) : m_status(status) {}
    int status() const { return m_status; }
    const char* what() const noexcept override { return "The database refused the event stream."; }
    friend bool operator==(const StreamRefused&, const StreamRefused&) = default;

private:
    int m_status;
};

} // namespace RcloneKit
