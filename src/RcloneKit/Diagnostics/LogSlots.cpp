/*
 * Turns a log slot into its database node, and the uploader's bookkeeping into JSON and back. The
 * bookkeeping lives in one state file in a folder the caller names: save writes what toJson gives,
 * and load passes the bytes to fromJson. Those two must agree on the member names and on times as
 * seconds since 1970. A state that cannot be read comes back from load as an empty one, so callers
 * cannot tell a first run from a damaged file. The feedback methods at the end are the defaults
 * for a sink that does not override them.
 */
#include "RcloneKit/Diagnostics/LogSlots.h"

#include "RcloneKit/Diagnostics/FeedbackRecord.h"

#include "RcloneKit/Journal/JournalFacts.h"
#include "RcloneKit/Util/StateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <cmath>

namespace RcloneKit {

using namespace Qt::StringLiterals;

namespace {

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count)
{
    // Counts whole characters, not UTF-16 units, so a letter with a combining mark counts as one.
    // A text with fewer than the wanted number comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    if (seen < count || finder.position() < 0)
        return text;
    return text.left(finder.position());
}

double secondsOf(const QDateTime& when)
{
    // Keeps the milliseconds as a fraction: 1500 ms becomes 1.5.
    return static_cast<double>(when.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<QDateTime> timeOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    // Outside this range QDateTime cannot hold the time; a state that says so is not ours.
    if (!(seconds > -1e13 && seconds < 1e13))
        return std::nullopt;
    // Rounds rather than cuts, because a binary fraction times 1000 can fall just under the whole
    // millisecond that was saved.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
}

} // namespace

// Each fact falls back to "unknown", so none is empty and a record filled from them keeps these
// members.
LogFacts LogFacts::current()
{
    const QString version = QCoreApplication::applicationVersion();
    const QString os = QSysInfo::prettyProductName();
    return {version.isEmpty() ? u"unknown"_s : version, os.isEmpty() ? u"unknown"_s : os,
            JournalFacts::model().value_or(u"unknown"_s)};
}

JSONValue LogSlotRecord::toJson() const
{
    // A negative line count is written as 0.
    JSONValue::Members members{{u"t"_s, JSONValue::serverTime()},
                               {u"s"_s, JSONValue::fromUtf8(text)},
                               {u"n"_s, JSONValue::fromNumber(lines < 0 ? 0 : lines)}};
    // An empty value leaves its member out altogether; a longer one is cut to its count of
    // characters.
    const auto add = [&](const QString& key, const QString& value, int count) {
        if (!value.isEmpty())
            members.emplace_back(key, JSONValue::fromString(firstCharacters(value, count)));
    };
    add(u"v"_s, app, 20);
    add(u"o"_s, os, 30);
    add(u"m"_s, model, 40);
    add(u"w"_s, why, 40);
    return JSONValue::fromObject(std::move(members));
}

QByteArray LogUploadState::toJson() const
{
    QJsonObject object;
    QJsonObject slotObject;
    for (const auto& [slot, signature] : signatures)
        slotObject.insert(slot, signature);
    object.insert(u"slots"_s, slotObject);
    // Members without a value are left out, and fromJson reads a missing one as unset.
    if (lastSent)
        object.insert(u"lastSent"_s, secondsOf(*lastSent));
    QJsonArray times;
    for (const QDateTime& when : recent)
        times.append(secondsOf(when));
    object.insert(u"recent"_s, times);
    if (logID)
        object.insert(u"logID"_s, *logID);
    if (renewedAt)
        object.insert(u"renewedAt"_s, secondsOf(*renewedAt));
    if (!unerased.empty()) {
        QJsonArray slotNumbers;
        for (const int slot : unerased)
            slotNumbers.append(slot);
        object.insert(u"unerased"_s, slotNumbers);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Strict on purpose in most places: "slots" and "recent" must be present, and one signature or
// time of the wrong type rejects the whole state rather than giving half of it. Members it does
// not know are ignored.
std::optional<LogUploadState> LogUploadState::fromJson(QByteArrayView data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue slotValue = object.value(u"slots"_s);
    const QJsonValue recentValue = object.value(u"recent"_s);
    if (!slotValue.isObject() || !recentValue.isArray())
        return std::nullopt;
    LogUploadState state;
    const QJsonObject slotObject = slotValue.toObject();
    for (auto it = slotObject.begin(); it != slotObject.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        state.signatures.emplace(it.key(), it.value().toString());
    }
    for (const QJsonValue& value : recentValue.toArray()) {
        const auto when = timeOf(value);
        if (!when)
            return std::nullopt;
        state.recent.push_back(*when);
    }
    // True means go on: a missing or null time leaves the field unset and is fine, while one that
    // is present but unreadable gives false and rejects the state.
    const auto optionalTime = [&](const QString& key, std::optional<QDateTime>& into) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return true;
        into = timeOf(value);
        return into.has_value();
    };
    if (!optionalTime(u"lastSent"_s, state.lastSent) || !optionalTime(u"renewedAt"_s, state.renewedAt))
        return std::nullopt;
    // A list that cannot be read is dropped rather than the whole state: the slots it named were
    // erased or not, and sending nothing more is the safe side either way.
    for (const QJsonValue& value : object.value(u"unerased"_s).toArray())
        if (value.isDouble() && value.toInt(-1) >= 0)
            state.unerased.insert(value.toInt());
    // Follows the same rule as the optional times: missing or null is accepted, another type is
    // not.
    const QJsonValue id = object.value(u"logID"_s);
    if (id.isString())
        state.logID = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        return std::nullopt;
    return state;
}

QString LogUploadState::fileName()
{
    return u"upload-state.json"_s;
}

LogUploadState LogUploadState::load(const QString& folder)
{
    const StateFile::Contents read = StateFile::read(QDir(folder).filePath(fileName()));
    // A missing file and a failed read are treated alike: the uploader starts with no signatures
    // and no times.
    if (read.kind != StateFile::Contents::Kind::read)
        return {};
    return fromJson(read.bytes).value_or(LogUploadState{});
}

void LogUploadState::save(const QString& folder) const
{
    StateFile::write(QDir(folder).filePath(fileName()), toJson());
}

QCoro::Task<void> LogSink::sendFeedback(FeedbackRecord, CancelToken)
{
    // The co_return after this throw is never reached, but it makes the function a coroutine. The
    // failure is therefore held in the task and reaches the caller on co_await, as from a real
    // sink, and not at the call itself.
    throw LogSinkFailure{LogSinkFailure::Kind::other};
    co_return;
}

QCoro::Task<void> LogSink::sendFeedback(FeedbackRecord, CornerSession&, CancelToken)
{
    // Fails in the same way, through the task, without touching the corner's session.
    throw LogSinkFailure{LogSinkFailure::Kind::other};
    co_return;
}

} // namespace RcloneKit
