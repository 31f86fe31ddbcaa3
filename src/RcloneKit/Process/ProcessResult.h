#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <variant>

namespace RcloneKit {

// How a child ended. A signal ending is never folded into the exit status: rclone's own codes
// (9 is "nothing was transferred", a success) must not be confused with SIGKILL.
struct ProcessEnd {
    // The exit status when the child exited; -1 when a signal ended it.
    int status = 0;
    // The signal that ended the child; 0 when it exited.
    int signal = 0;

    static ProcessEnd exited(int status) { return {status, 0}; }
    static ProcessEnd killedBy(int signal) { return {-1, signal}; }
    bool bySignal() const { return signal != 0; }
    bool isCleanExit() const { return signal == 0 && status == 0; }
    bool operator==(const ProcessEnd&) const = default;
};

// The outcome of a one-shot run: how it ended and everything it wrote.
// (`standardOutput`/`standardError`: the C library reserves the names stdout and stderr.)
struct ProcessResult {
    int status = 0;
    int signal = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    // The run's own time limit ran out and it was stopped.
    bool timedOut = false;
    std::chrono::milliseconds duration{0};

    ProcessEnd end() const { return {status, signal}; }
    bool bySignal() const { return signal != 0; }
    // UTF-8 with every invalid sequence replaced by U+FFFD; never fails.
    QString stdoutText() const { return QString::fromUtf8(standardOutput); }
    QString stderrText() const { return QString::fromUtf8(standardError); }
};

// One event of a long-lived run: a line of output (without its line end) or the end, always last.
struct ProcessEvent {
    struct Stdout {
        QString line;
        bool operator==(const Stdout&) const = default;
    };
    struct Stderr {
        QString line;
        // Set when the run was launched with a reader of its error lines: what it made of `line` on the
        // thread that read the pipe, of a type its own consumer knows; null when it passed the line over.
        bool wasRead = false;
        std::shared_ptr<const void> read;
        bool operator==(const Stderr&) const = default;
    };
    struct Exited {
        ProcessEnd end;
        bool operator==(const Exited&) const = default;
    };
    std::variant<Stdout, Stderr, Exited> value;

    static ProcessEvent out(QString line) { return {Stdout{std::move(line)}}; }
    static ProcessEvent err(QString line) { return {Stderr{std::move(line)}}; }
    static ProcessEvent read(QString line, std::shared_ptr<const void> read)
    {
        return {Stderr{std::move(line), true, std::move(read)}};
    }
    static ProcessEvent exited(ProcessEnd end) { return {Exited{end}}; }

    const Stdout* asStdout() const { return std::get_if<Stdout>(&value); }
    const Stderr* asStderr() const { return std::get_if<Stderr>(&value); }
    const Exited* asExited() const { return std::get_if<Exited>(&value); }
    bool operator==(const ProcessEvent&) const = default;
};

} // namespace RcloneKit
