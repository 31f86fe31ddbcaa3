#pragma once

// Every check a web command record passes before anything is looked up or done: its type and keys,
// the form of each value and its time of issue, each refusal with the sentence the page receives.
// Pure: no clock, network or engine state; the caller gives the server's time.

#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/WebControl/WebCommand.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

struct WebCommandChecks {
    // `expired` for a time of issue that does not fit, `rejected` for every other refusal.
    struct Verdict {
        enum class Kind { expired, rejected, fine };
        Kind kind = Kind::fine;
        QString sentence;

        static Verdict expired(QString sentence) { return {Kind::expired, std::move(sentence)}; }
        static Verdict rejected(QString sentence) { return {Kind::rejected, std::move(sentence)}; }
        static Verdict fine() { return {}; }
        bool isFine() const { return kind == Kind::fine; }

        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    // A command with `fine`, or none with `rejected`; never `expired`.
    struct Parsed {
        std::optional<WebCommand> command;
        Verdict verdict;

        friend bool operator==(const Parsed&, const Parsed&) = default;
    };

    // The keys each type requires and allows besides "type" and "issuedAt".
    static const QMap<QString, QStringList>& fields();
    static const QMap<QString, QStringList>& optionalFields();

    // Reads the request record in a fixed order; the first step that fails decides the sentence, so
    // a key that does not belong to the type is refused before any value is judged. The time of issue
    // is only required here: `freshness` judges it, and runs first.
    static Parsed parse(const std::optional<JSONValue>& request);
    // Fine when the command was issued at most 60 s in the server's future and at most five minutes in
    // its past, both bounds included.
    static Verdict freshness(const std::optional<JSONValue>& issuedAt, double serverNowMs);

    // A text of 8 to 40 ASCII letters, digits and "-".
    static bool isTaskLikeID(const JSONValue& value);
    // A text of 1 to 40 ASCII letters, digits and "-".
    static bool isShortID(const JSONValue& value);
    // A folder on a remote as the page may name one: at most 200 bytes of printable ASCII without
    // "[", "\", "]" and "^", no ".." anywhere, not starting with "-" or "/". The empty text passes.
    static bool validPath(const QString& path);
    // Without empty and "." parts, joined by single slashes. Judges nothing.
    static QString cleanPath(const QString& path);
};

} // namespace RcloneKit
