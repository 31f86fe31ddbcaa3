/*
 * Decides whether a request is one of a fixed set of commands and turns it into a typed
 * WebCommand, or into a verdict with a sentence that says why not. parse works inwards: the type,
 * then which fields are present, then each value, and the command is built last, so that step can
 * rely on all the earlier ones. freshness judges the time separately, because parse only asks that
 * "issuedAt" is there. Apart from constant tables and sentences there is no state.
 */
#include "RcloneKit/WebControl/WebCommandChecks.h"

#include <QByteArray>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Also the answer to an empty request, one that is no object, and an unknown browse word.
const QString kNotOnList = u"That command is not on the list"_s;
const QString kExtraField = u"That command has a field it should not have"_s;
const QString kMissingField = u"That command is missing a field"_s;
const QString kWrongTime = u"The time on this command is wrong"_s;

// A week: the longest a page may put an upload off.
constexpr double kLongestDelay = 604800;
// How far the page's clock may run ahead of the server's, and how long a command may wait unheard.
constexpr double kFutureMs = 60000;
constexpr double kPastMs = 300000;

// True for a text of min to max characters, all ASCII letters, digits or "-". The length is taken
// in UTF-8 bytes, which equals the characters for any text that passes. As "/" and "." are
// refused, an accepted id is always a single path segment.
bool matches(const JSONValue& value, qsizetype min, qsizetype max)
{
    const std::optional<QString> text = value.string();
    if (!text)
        return false;
    const QByteArray bytes = text->toUtf8();
    if (bytes.size() < min || bytes.size() > max)
        return false;
    for (char c : bytes) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// With made(), keeps the rule that a result holds a command exactly when its verdict is fine.
WebCommandChecks::Parsed refused(const QString& sentence)
{
    return {std::nullopt, WebCommandChecks::Verdict::rejected(sentence)};
}

WebCommandChecks::Parsed made(WebCommand command)
{
    return {std::move(command), WebCommandChecks::Verdict::fine()};
}

} // namespace

// The fields each type must have. "type" and "issuedAt" belong to every command and are not
// listed. A type added here also needs an entry in optionalFields() and its own branch in parse,
// where whatever passes the last branch is read as "browse".
const QMap<QString, QStringList>& WebCommandChecks::fields()
{
    static const QMap<QString, QStringList> table{
        {u"startNow"_s, {u"taskId"_s}},
        {u"cancelTask"_s, {u"taskId"_s}},
        {u"stopTransfer"_s, {u"transferId"_s}},
        {u"runAgain"_s, {u"taskId"_s, u"delaySec"_s}},
        {u"scheduleUpload"_s, {u"fromId"_s, u"toId"_s, u"toPath"_s, u"delaySec"_s}},
        {u"browse"_s, {u"op"_s}},
    };
    return table;
}

const QMap<QString, QStringList>& WebCommandChecks::optionalFields()
{
    static const QMap<QString, QStringList> table{
        {u"startNow"_s, {}}, {u"cancelTask"_s, {}},     {u"stopTransfer"_s, {}},
        {u"runAgain"_s, {}}, {u"scheduleUpload"_s, {}}, {u"browse"_s, {u"ref"_s}},
    };
    return table;
}

WebCommandChecks::Parsed WebCommandChecks::parse(const std::optional<JSONValue>& request)
{
    const JSONValue::Object* members = request ? request->object() : nullptr;
    if (!members || members->empty())
        return refused(kNotOnList);
    const JSONValue& record = *request;
    const std::optional<QString> type = record[u"type"].value_or(JSONValue()).string();
    if (!type || !fields().contains(*type))
        return refused(kNotOnList);

    // On a const map [] returns a copy and inserts nothing; binding it to a reference keeps that
    // copy alive to the end of the function.
    const QStringList& required = fields()[*type];
    const QStringList& optional = optionalFields()[*type];
    // One unknown field refuses the whole command. This runs before the search for missing fields,
    // so a "startNow" with "delaySec" and no "taskId" is told of the extra field.
    for (const JSONValue::Member& member : *members) {
        const QString& key = member.first;
        if (key != u"type"_s && key != u"issuedAt"_s && !required.contains(key) && !optional.contains(key))
            return refused(kExtraField);
    }
    if (!record[u"issuedAt"])
        return refused(kMissingField);
    for (const QString& key : required) {
        if (!record[key])
            return refused(kMissingField);
    }

    // From here the checks go by field, not by type: the loop above let a field through only where
    // its type allows it.
    const std::optional<JSONValue> taskId = record[u"taskId"];
    const std::optional<JSONValue> transferId = record[u"transferId"];
    const std::optional<JSONValue> fromId = record[u"fromId"];
    const std::optional<JSONValue> ref = record[u"ref"];
    const std::optional<JSONValue> toId = record[u"toId"];
    if (taskId && !isTaskLikeID(*taskId))
        return refused(u"Bad task id"_s);
    if (transferId && !isTaskLikeID(*transferId))
        return refused(u"Bad transfer id"_s);
    if (fromId && !isShortID(*fromId))
        return refused(u"Bad folder id"_s);
    if (ref && !isShortID(*ref))
        return refused(u"Bad folder id"_s);
    if (toId && !isShortID(*toId))
        return refused(u"Bad destination id"_s);

    qint64 delay = 0;
    if (const std::optional<JSONValue> delaySec = record[u"delaySec"]) {
        const std::optional<double> x = delaySec->number();
        // 600 and 604800 pass; 1.5, -1 and 604801 do not. NaN differs from its own rounding and
        // infinity exceeds the limit, so the cast below always gets a value in range.
        if (!x || *x != std::round(*x) || *x < 0 || *x > kLongestDelay)
            return refused(u"Bad delay"_s);
        delay = qint64(*x);
    }

    QString path;
    if (const std::optional<JSONValue> toPath = record[u"toPath"]) {
        const std::optional<QString> text = toPath->string();
        // The text is checked before cleaning too, because cleanPath would drop the leading "/" of
        // "/a" and hide what validPath refuses.
        if (!text || !validPath(*text))
            return refused(u"Bad folder name"_s);
        path = cleanPath(*text);
        // "./-x" passes as written and starts with "-" once cleaned.
        if (!validPath(path))
            return refused(u"Bad folder name"_s);
    }

    // Every id above passed as a text, so reading them as texts cannot fail any more.
    const auto text = [](const std::optional<JSONValue>& v) {
        return v ? v->string().value_or(QString()) : QString();
    };
    if (*type == u"startNow"_s)
        return made(WebCommand::StartNow{text(taskId)});
    if (*type == u"cancelTask"_s)
        return made(WebCommand::CancelTask{text(taskId)});
    if (*type == u"stopTransfer"_s)
        return made(WebCommand::StopTransfer{text(transferId)});
    if (*type == u"runAgain"_s)
        return made(WebCommand::RunAgain{text(taskId), delay});
    if (*type == u"scheduleUpload"_s)
        return made(WebCommand::ScheduleUpload{text(fromId), text(toId), path, delay});

    // Only "browse" gets this far, since the type is in fields() and the other five have returned.
    const std::optional<QString> opWord = record[u"op"].value_or(JSONValue()).string();
    const std::optional<WebCommand::BrowseOp> op =
        opWord ? fromWord<WebCommand::BrowseOp>(*opWord) : std::nullopt;
    if (!op)
        return refused(kNotOnList);
    // Whether "ref" may be there depends on the operation, which the field tables cannot express:
    // with "roots" it is an extra field, without it "open" and "up" lack one.
    if (*op == WebCommand::BrowseOp::roots)
        return ref ? refused(kExtraField) : made(WebCommand::Browse{*op, std::nullopt});
    return ref ? made(WebCommand::Browse{*op, text(ref)}) : refused(kMissingField);
}

WebCommandChecks::Verdict WebCommandChecks::freshness(const std::optional<JSONValue>& issuedAt,
                                                      double serverNowMs)
{
    const std::optional<double> issued = issuedAt ? issuedAt->number() : std::nullopt;
    if (!issued || !std::isfinite(*issued))
        return Verdict::expired(kWrongTime);
    // Positive for a command from the past. One stamped 30 s ahead has age -30000 and passes, one
    // 61 s ahead does not; an age of exactly 300000 is still fresh.
    const double age = serverNowMs - *issued;
    // A server time that is no number would pass both bounds below; no command is fresh against it.
    if (!std::isfinite(age) || age < -kFutureMs)
        return Verdict::expired(kWrongTime);
    if (age > kPastMs)
        return Verdict::expired(u"Too old: the computer was not listening when it was sent"_s);
    return Verdict::fine();
}

bool WebCommandChecks::isTaskLikeID(const JSONValue& value)
{
    return matches(value, 8, 40);
}

bool WebCommandChecks::isShortID(const JSONValue& value)
{
    return matches(value, 1, 40);
}

// Accepts up to 200 bytes of printable ASCII without "[", "\", "]" and "^"; an empty text passes.
// Two dots in a row are refused anywhere, so "a..b" fails as well as "../a".
bool WebCommandChecks::validPath(const QString& path)
{
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() > 200 || bytes.startsWith('-') || bytes.startsWith('/') || bytes.contains(".."))
        return false;
    for (char c : bytes) {
        // Bytes of a non-ASCII character are 0x80 or more, outside both ranges, so such names are
        // refused.
        const auto b = static_cast<unsigned char>(c);
        if (!((b >= 0x20 && b <= 0x5A) || (b >= 0x5F && b <= 0x7E)))
            return false;
    }
    return true;
}

// Drops empty and "." parts: "a//./b/" becomes "a/b", and "./" becomes an empty path. It does not
// resolve ".."; parse has refused that before calling it.
QString WebCommandChecks::cleanPath(const QString& path)
{
    QStringList kept;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part != u"."_s)
            kept.append(part);
    }
    return kept.join(u'/');
}

} // namespace RcloneKit
