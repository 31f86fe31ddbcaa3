#pragma once

// The plain values a journal event is made of. All of them are copied freely between threads.

#include "RcloneKit/Util/EnumWords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace RcloneKit {

enum class JournalLevel : int { debug = 0, info = 1, warning = 2, error = 3 };

// Five characters each, so that level words line up in a journal line.
inline std::span<const EnumWord<JournalLevel>> enumWords(JournalLevel)
{
    using enum JournalLevel;
    static constexpr EnumWord<JournalLevel> words[] = {
        {debug, "DEBUG"},
        {info, "INFO "},
        {warning, "WARN "},
        {error, "ERROR"},
    };
    return words;
}

// Reads a level word back: blanks and tabs at both ends are ignored, the word itself is exact.
template <> std::optional<JournalLevel> fromWord<JournalLevel>(QStringView text);

namespace JournalLevels {
std::optional<JournalLevel> fromRaw(int raw);
constexpr std::array<JournalLevel, 4> all{JournalLevel::debug, JournalLevel::info, JournalLevel::warning,
                                          JournalLevel::error};
} // namespace JournalLevels

enum class JournalArea {
    app,
    system,
    rclone,
    remote,
    browse,
    transfer,
    upload,
    compare,
    account,
    update,
    web,
    setting,
    ui,
    journal,
    sendlog,
    share,
};

inline std::span<const EnumWord<JournalArea>> enumWords(JournalArea)
{
    using enum JournalArea;
    static constexpr EnumWord<JournalArea> words[] = {
        {app, "app"},         {system, "system"},     {rclone, "rclone"},   {remote, "remote"},
        {browse, "browse"},   {transfer, "transfer"}, {upload, "upload"},   {compare, "compare"},
        {account, "account"}, {update, "update"},     {web, "web"},         {setting, "setting"},
        {ui, "ui"},           {journal, "journal"},   {sendlog, "sendlog"}, {share, "share"},
    };
    return words;
}

namespace JournalAreas {
constexpr std::array<JournalArea, 16> all{
    JournalArea::app,     JournalArea::system,   JournalArea::rclone,  JournalArea::remote,
    JournalArea::browse,  JournalArea::transfer, JournalArea::upload,  JournalArea::compare,
    JournalArea::account, JournalArea::update,   JournalArea::web,     JournalArea::setting,
    JournalArea::ui,      JournalArea::journal,  JournalArea::sendlog, JournalArea::share};
} // namespace JournalAreas

// The typed value of one field; the kind decides how the value is made safe when written.
class JournalValue {
public:
    enum class Kind {
        integer,
        boolean,
        number,
        bytes,
        seconds,
        word,
        id,
        remote,
        location,
        message,
        command,
        remotes,
    };

    static JournalValue integer(qint64 v) { return JournalValue(Kind::integer, v); }
    static JournalValue boolean(bool v) { return JournalValue(Kind::boolean, v); }
    static JournalValue number(double v) { return JournalValue(Kind::number, v); }
    static JournalValue bytes(qint64 v) { return JournalValue(Kind::bytes, v); }
    static JournalValue seconds(double v) { return JournalValue(Kind::seconds, v); }
    static JournalValue word(QString v) { return JournalValue(Kind::word, std::move(v)); }
    static JournalValue id(const QUuid& v) { return JournalValue(Kind::id, v); }
    static JournalValue remote(QString v) { return JournalValue(Kind::remote, std::move(v)); }
    static JournalValue location(QString v) { return JournalValue(Kind::location, std::move(v)); }
    static JournalValue message(QString v) { return JournalValue(Kind::message, std::move(v)); }
    static JournalValue command(QStringList v) { return JournalValue(Kind::command, std::move(v)); }
    static JournalValue remotes(QStringList v) { return JournalValue(Kind::remotes, std::move(v)); }

    Kind kind() const { return m_kind; }
    // The payload of each kind; asking a kind for another kind's payload gives the empty value.
    qint64 toInt() const;
    bool toBool() const;
    double toDouble() const;
    QString text() const;
    QUuid uuid() const;
    QStringList list() const;

    bool operator==(const JournalValue& other) const;

private:
    using Payload = std::variant<qint64, bool, double, QString, QUuid, QStringList>;
    JournalValue(Kind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    Payload m_payload;
};

struct JournalField {
    QString key;
    JournalValue value;
    bool operator==(const JournalField&) const = default;
};

using JournalFields = QList<JournalField>;

struct JournalEvent {
    QDateTime time;
    JournalLevel level = JournalLevel::info;
    JournalArea area = JournalArea::app;
    QString name;
    JournalFields fields;

    // "transfer.start": the area's word, ".", the name.
    QString full() const;
    bool operator==(const JournalEvent&) const = default;
};

// Where a path lies and how deep it is, without naming a folder or a file.
struct JournalPlace {
    enum class At { home, volume, tmp, system, mac, remote, empty };

    static constexpr int nfd = 1;
    static constexpr int notASCII = 2;
    static constexpr int edgeSpace = 4;

    At at = At::empty;
    std::optional<QString> remote;
    int depth = 0;
    std::optional<QString> ext;
    int odd = 0;

    JournalPlace() = default;
    JournalPlace(At where, std::optional<QString> remoteName = std::nullopt)
        : at(where), remote(std::move(remoteName))
    {}

    // "/d3/*.mov+nfd+ws", or "/" for a root or an empty path.
    QString shape() const;
    bool operator==(const JournalPlace&) const = default;
};

inline std::span<const EnumWord<JournalPlace::At>> enumWords(JournalPlace::At)
{
    using enum JournalPlace::At;
    static constexpr EnumWord<JournalPlace::At> words[] = {
        {home, "home"}, {volume, "volume"}, {tmp, "tmp"},     {system, "system"},
        {mac, "mac"},   {remote, "remote"}, {empty, "empty"},
    };
    return words;
}

// Milliseconds on the clock that keeps counting while the machine sleeps, for "ms" fields.
class JournalStopwatch {
public:
    JournalStopwatch();
    qint64 milliseconds() const;
    // For tests: a stopwatch whose start lies `ns` nanoseconds before now.
    static JournalStopwatch startedAgo(std::int64_t ns);

private:
    std::int64_t m_start = 0;
};

} // namespace RcloneKit
