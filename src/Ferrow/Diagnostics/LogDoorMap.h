#pragma once

// Turns the typed fields of one journal event into the few fields the log and crash kit accepts:
// only listed keys pass, under their kit key; identifiers and remote names travel as references,
// paths as their shape, command lines as their verb and tuning values, a message as the word of its
// cause, and text only when it is a word of the bridge's vocabulary. Everything here is a pure
// function over tables made once.

#include "Ferrow/Diagnostics/DoorRecord.h"
#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalTypes.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Ferrow {

namespace DoorKeys {
// The kit key of a journal key, or none for a key that never reaches the kit.
std::optional<std::string_view> kit(const QString& journalKey);
// `key` followed by `suffix`, when that is one of the derived kit keys.
std::optional<std::string_view> derived(std::string_view key, std::string_view suffix);
// Every journal key that reaches the kit with its kit key, and every derived kit key.
std::vector<std::pair<QString, std::string_view>> table();
std::vector<std::string_view> derivedKeys();
} // namespace DoorKeys

namespace LogDoorMap {

// The mapped fields of one event, ordered, and the remote names it mentions (with repeats).
struct Mapped {
    DoorFields fields;
    QStringList remotes;
};

Mapped fields(const RcloneKit::JournalEvent& event, const RcloneKit::JournalRedactor& redactor);
// The records of one step: the id and the level lead, and an event of more than 12 fields is cut
// into numbered parts that each repeat them.
std::vector<DoorRecord> parts(FerrowStep step, const DoorFields& fields, RcloneKit::JournalLevel level);
// Stable: the id, then the state and cause fields, numbers, flags, words, references.
DoorFields ordered(DoorFields fields);
DoorFields command(const QStringList& words, std::string_view key);

DoorField::Value word(const QString& text);
// Integers, and versions a.b.c as a × 1,000,000 + b × 1000 + c ("v1.68.2" too).
std::optional<std::int64_t> number(QStringView text);
// An integer with an optional sign, or a text of digits and dots rounded half away from zero.
std::optional<std::int64_t> plainNumber(QStringView text);
// Digits, one dot, digits.
std::optional<double> decimal(QStringView text);
// The vocabulary's word for the lower-cased text, else `fallback`.
std::string_view listed(const QString& text, std::string_view fallback);
std::vector<std::string_view> vocabulary();
// The kinds of remote that talk to a server of their own.
std::optional<std::string_view> serverKind(const std::optional<QString>& kind);

struct HostPort {
    QString host;
    std::optional<std::int64_t> port;
    bool operator==(const HostPort&) const = default;
};
// "[fe80::1]:2222", "host:22", "host"; a bare IPv6 address is all host.
HostPort hostPort(const QString& text);

} // namespace LogDoorMap

} // namespace Ferrow
