#pragma once

// The whole surface of the log and crash kit. Its one client starts it once with the application's
// slug, a channel and the intake's address, then hands it steps, errors and requests for an early
// send. Every operation is a silent no-op until the kit has started, and none blocks on I/O or fails.

#include "VeyLogKit/Envelope.h"
#include "VeyLogKit/LogField.h"

#include <QUrl>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace VeyLogKit {

class Recorder;

class VeyLog final {
public:
    VeyLog() = delete;

    // Where the kit keeps its store and whether it runs its automatic parts (the send timer, the
    // watchdog, the crash handler and the reading of earlier crashes); a real launch leaves both as they are.
    struct Options {
        std::optional<std::string> directory;
        bool automatic = true;
    };

    // Starts the kit the first time it is called with a valid slug and a recorder that starts. With an
    // empty endpoint there is nothing to send to: the kit opens no connection and keeps no records
    // waiting for a send (only the running session's, in one file).
    static void start(LogConstant app, std::optional<Channel> channel = std::nullopt,
                      const QUrl& endpoint = {});
    static void start(LogConstant app, std::optional<Channel> channel, const QUrl& endpoint,
                      const Options& options);

    static void step(LogConstant name, std::initializer_list<LogField> fields = {});
    template <LogName E> static void step(E name, std::initializer_list<LogField> fields = {})
    {
        stepNamed(rawName(name), fields);
    }
    // The same with fields made while the program runs (a bridge from another log).
    template <LogName E> static void step(E name, std::span<const LogField> fields)
    {
        stepNamed(rawName(name), fields);
    }
    // An error met at a step: its class (type or domain name), its own numeric code and its message,
    // which is only ever hashed.
    static void error(std::string_view errorClass, std::optional<std::int64_t> nativeCode,
                      std::string_view message, LogConstant step, bool unhandled,
                      std::initializer_list<LogField> fields = {});
    template <LogName E>
    static void error(std::string_view errorClass, std::optional<std::int64_t> nativeCode,
                      std::string_view message, E step, bool unhandled, std::span<const LogField> fields)
    {
        errorNamed(errorClass, nativeCode, message, rawName(step), unhandled, fields);
    }
    // Gives the calling thread an alternate signal stack, so that the crash handler also records an
    // overflow of that thread's stack; the program's main thread calls it first thing. Any thread,
    // before or after the start.
    static void guardThread();
    static void send();
    static void sendSoon();
    // The user's word on sending: records are kept in the store either way, and leave the computer
    // only while it is on (on until told otherwise). Any thread, before or after the start.
    static void setSending(bool on);
    static void exit();
    // The network watch's news: the kit retries a waiting send when the network comes back.
    static void networkChanged(bool up, bool metered);

    // The first 8 digits of the install identifier; none before the start.
    static std::optional<std::string> logID();
    // The build's intake address (a build option); empty in a build without one.
    static QUrl defaultEndpoint();
    // What the kit says of sending in a build without an intake address.
    static std::string_view availability();
    // `<data>/VeyLog/<slug>`.
    static std::string defaultDirectory(std::string_view app);
    // Whether the store of `app` (the options' folder, else the default one) holds the report of a
    // crash no start has recorded yet: a session that got that far did not end well, whatever else
    // it wrote on its way out. It reads only the names and sizes in the crash folder; before the start.
    static bool crashWaiting(std::string_view app, const Options& options);

    // The running recorder, for the client's own tests of the wiring; none before the start.
    static Recorder* recorder();

private:
    static void stepNamed(std::string_view name, std::span<const LogField> fields);
    static void errorNamed(std::string_view errorClass, std::optional<std::int64_t> nativeCode,
                           std::string_view message, std::string_view step, bool unhandled,
                           std::span<const LogField> fields);
};

} // namespace VeyLogKit
