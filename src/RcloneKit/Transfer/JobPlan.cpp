/*
 * Derives changed runs from a plan, and carries plans to and from JSON. Derived runs are copies,
 * so the plan they start from stays as it was. Reading is all or nothing: the small readers give
 * nothing for a wrong type, and fromJson then gives up the whole plan. To send kept files again,
 * replacing sorts the names with needsOwnRun and builds single-file operands with nameUnder.
 */
#include "RcloneKit/Transfer/JobPlan.h"

#include "RcloneKit/Util/Format.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

QJsonArray textArray(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts)
        array.append(text);
    return array;
}

QJsonArray placeArray(const QList<RemoteLocation>& places)
{
    QJsonArray array;
    for (const RemoteLocation& place : places)
        array.append(place.toJson());
    return array;
}

std::optional<QStringList> readTexts(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& item : value.toArray()) {
        // One bad item spoils the whole list, because leaving it out would silently change which
        // files or operands the run has. An empty array is valid and gives an empty list.
        if (!item.isString())
            return std::nullopt;
        texts.append(item.toString());
    }
    return texts;
}

std::optional<QList<RemoteLocation>> readPlaces(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<RemoteLocation> places;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        std::optional<RemoteLocation> place = RemoteLocation::fromJson(item.toObject());
        if (!place)
            return std::nullopt;
        places.append(std::move(*place));
    }
    return places;
}

// An optional key: missing or null is absent, any other type than text spoils the plan.
bool readOptionalText(const QJsonObject& object, QLatin1StringView key, std::optional<QString>& out)
{
    // When the key is absent `out` is left untouched, so the field keeps its default of none.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

std::optional<QUuid> readId(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // QUuid also reads the form in braces, which is 38 characters long; only the bare form that
    // toJson writes is accepted.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString answers unreadable text with the null id, so a null result counts only when the
    // text spells that id out.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000"_s)
        return std::nullopt;
    return id;
}

} // namespace

JournalFields JobPlan::fields() const
{
    return {
        {u"id"_s, JournalValue::id(id)},
        {u"kind"_s, JournalValue::word(word(kind))},
        {u"files"_s, JournalValue::integer(filesFrom ? filesFrom->size() : -1)},
        {u"src"_s, JournalValue::location(source)},
        {u"dst"_s, JournalValue::location(destination)},
        {u"records"_s, JournalValue::boolean(recordsFiles)},
        {u"keeps"_s, JournalValue::boolean(keepsExisting)},
        {u"cmd"_s, JournalValue::command(arguments)},
    };
}

JobPlan JobPlan::recording(bool files) const
{
    JobPlan copy = *this;
    copy.recordsFiles = files;
    copy.id = QUuid::createUuid();
    return copy;
}

JobPlan JobPlan::keepingExisting() const
{
    // The id stays the same here too, so a caller cannot count on a fresh one.
    if (kind == Kind::delete_)
        return *this;
    JobPlan copy = *this;
    copy.keepsExisting = true;
    copy.id = QUuid::createUuid();
    return copy;
}

QList<JobPlan> JobPlan::replacing(const QStringList& names) const
{
    JobPlan copy = *this;
    copy.id = QUuid::createUuid();
    copy.reportPrefix.reset();
    copy.keepsExisting = false;
    // The listing counted the bytes of every file of the plan, not of the few sent again.
    copy.bytes.reset();
    // A "copyto" plan already names its one file in both operands, so `names` is not looked at and
    // no list is needed.
    if (arguments.value(0) == u"copyto"_s) {
        copy.filesFrom.reset();
        return {copy};
    }
    QStringList listed, alone;
    // For an upload, "a.txt" goes in the list while a name with a tab in it gets a run of its own,
    // which makes two plans.
    for (const QString& name : names)
        (needsOwnRun(kind, name) ? alone : listed).append(name);
    QList<JobPlan> plans;
    // When every name needs its own run, no plan with an empty list is added. When `names` itself
    // is empty, one plan is still returned, limited to an empty list; dropping the list instead
    // would mean the whole source.
    if (!listed.isEmpty() || alone.isEmpty()) {
        copy.title = u"Replace "_s +
                     (listed.size() == 1 ? listed.first() : Format::number(listed.size()) + u" files"_s);
        copy.filesFrom = listed;
        plans.append(copy);
    }
    for (const QString& name : alone) {
        JobPlan one = copy;
        // `copy` may already be in the result under its id, so each single-file run needs another.
        one.id = QUuid::createUuid();
        one.title = u"Replace "_s + name;
        one.filesFrom.reset();
        // Operands 1 and 2 are the source and destination folders; the name is put under both, so
        // the file lands under the same relative name. The list is dropped above because the
        // operands now say which file it is.
        one.arguments = {u"copyto"_s, nameUnder(arguments.value(1), name),
                         nameUnder(arguments.value(2), name)};
        plans.append(std::move(one));
    }
    return plans;
}

QString nameUnder(const QString& folder, const QString& name)
{
    // A folder ending in "/" needs no separator, which covers the root "/" as well.
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + name;
    // A remote's top: its name (":local" and "drive,shared_with_me" too) and one colon, the last
    // character. A local path starts with "/", and "remote:sub:" is a folder "sub:".
    const bool top =
        !folder.startsWith(u'/') && folder.endsWith(u':') && folder.indexOf(u':', 1) == folder.size() - 1;
    // "drive:" and "a.txt" give "drive:a.txt", while "drive:docs" gives "drive:docs/a.txt". The
    // search for a colon starts at index 1 so that the leading one of ":local:" is passed over. In
    // "drive:docs:" the first colon found is not the last character, so a slash goes in.
    return top ? folder + name : folder + u'/' + name;
}

bool needsOwnRun(JobPlan::Kind kind, const QString& name)
{
    // A line break rules out the list for every kind of plan; the characters tested below matter
    // only for uploads, so a download's name with a tab stays in the list.
    if (name.contains(u'\n') || name.contains(u'\r'))
        return true;
    if (kind != JobPlan::Kind::upload)
        return false;
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::ReplacementCharacter;
    });
}

QJsonObject JobPlan::toJson() const
{
    QJsonObject object{
        {u"id"_s, id.toString(QUuid::WithoutBraces).toUpper()},
        {u"kind"_s, word(kind)},
        {u"title"_s, title},
        {u"source"_s, source},
        {u"destination"_s, destination},
        {u"arguments"_s, textArray(arguments)},
        {u"refresh"_s, placeArray(refresh)},
        {u"recordsFiles"_s, recordsFiles},
        {u"lands"_s, placeArray(lands)},
        {u"keepsExisting"_s, keepsExisting},
    };
    if (filesFrom)
        object.insert(u"filesFrom"_s, textArray(*filesFrom));
    if (revealPath)
        object.insert(u"revealPath"_s, *revealPath);
    if (reportPrefix)
        object.insert(u"reportPrefix"_s, *reportPrefix);
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, about 9.007e15;
    // fromJson takes nothing above 9e15, which stays below that.
    if (bytes)
        object.insert(u"bytes"_s, double(*bytes));
    return object;
}

std::optional<JobPlan> JobPlan::fromJson(const QJsonObject& object)
{
    JobPlan plan;
    const std::optional<QUuid> id = readId(object.value("id"_L1));
    if (!id)
        return std::nullopt;
    plan.id = *id;

    const QJsonValue kind = object.value("kind"_L1);
    const std::optional<Kind> readKind = kind.isString() ? fromWord<Kind>(kind.toString()) : std::nullopt;
    if (!readKind)
        return std::nullopt;
    plan.kind = *readKind;

    // All three must be present as text, but may be empty: a deletion has an empty destination.
    for (auto [key, field] : {std::pair{"title"_L1, &plan.title}, std::pair{"source"_L1, &plan.source},
                              std::pair{"destination"_L1, &plan.destination}}) {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }

    std::optional<QStringList> arguments = readTexts(object.value("arguments"_L1));
    if (!arguments)
        return std::nullopt;
    plan.arguments = std::move(*arguments);

    const QJsonValue filesFrom = object.value("filesFrom"_L1);
    // Absent or null means the whole source. A malformed list must fail the plan instead of
    // passing for an absent one, which would widen the run to every file.
    if (!filesFrom.isUndefined() && !filesFrom.isNull()) {
        plan.filesFrom = readTexts(filesFrom);
        if (!plan.filesFrom)
            return std::nullopt;
    }

    std::optional<QList<RemoteLocation>> refresh = readPlaces(object.value("refresh"_L1));
    std::optional<QList<RemoteLocation>> lands = readPlaces(object.value("lands"_L1));
    if (!refresh || !lands)
        return std::nullopt;
    plan.refresh = std::move(*refresh);
    plan.lands = std::move(*lands);

    if (!readOptionalText(object, "revealPath"_L1, plan.revealPath) ||
        !readOptionalText(object, "reportPrefix"_L1, plan.reportPrefix))
        return std::nullopt;

    const QJsonValue records = object.value("recordsFiles"_L1);
    const QJsonValue keeps = object.value("keepsExisting"_L1);
    // A missing key reads as undefined, which is not a boolean, so neither flag falls back to
    // false.
    if (!records.isBool() || !keeps.isBool())
        return std::nullopt;
    plan.recordsFiles = records.toBool();
    plan.keepsExisting = keeps.toBool();

    const QJsonValue bytes = object.value("bytes"_L1);
    if (!bytes.isUndefined() && !bytes.isNull()) {
        const double count = bytes.toDouble(-1);
        // Checked before the cast, so negative, fractional and too large values such as 1.5 or
        // 1e16 fail the plan instead of being rounded or overflowing.
        if (!bytes.isDouble() || count < 0 || count != std::floor(count) || count > 9e15)
            return std::nullopt;
        plan.bytes = qint64(count);
    }
    return plan;
}

LocalItem::LocalItem(QString itemPath, bool directory) : path(std::move(itemPath)), isDirectory(directory)
{
    if (path.size() >= 2 && path.endsWith(u'/'))
        path.chop(1);
}

QString LocalItem::name() const
{
    QString trimmed = path;
    // The path can still end in slashes, since the constructor drops only one and fromJson none:
    // "/home/docs//" gives "docs". The size test keeps "/" from becoming empty.
    while (trimmed.size() >= 2 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/"_s)
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QJsonObject LocalItem::toJson() const
{
    return {{u"path"_s, path}, {u"isDirectory"_s, isDirectory}};
}

std::optional<LocalItem> LocalItem::fromJson(const QJsonObject& object)
{
    const QJsonValue itemPath = object.value("path"_L1);
    const QJsonValue directory = object.value("isDirectory"_L1);
    if (!itemPath.isString() || !directory.isBool())
        return std::nullopt;
    // Filled field by field, because the constructor with arguments would trim a trailing "/" and
    // the item would no longer equal the one that was saved.
    LocalItem item;
    item.path = itemPath.toString();
    item.isDirectory = directory.toBool();
    return item;
}

} // namespace RcloneKit
