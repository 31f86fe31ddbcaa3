/*
 * Builds an upload task's description and stores it as JSON, nesting the JSON forms of the items,
 * the destination and the options. Reading goes through the same nested forms and gives nothing as
 * soon as one of them can't be read, so a task is never restored with part of its files.
 */
#include "RcloneKit/Transfer/UploadSpec.h"

#include "RcloneKit/Transfer/UploadJson.h"
#include "RcloneKit/Util/Format.h"

#include <QJsonArray>

namespace RcloneKit {

using namespace Qt::StringLiterals;

// The order of the fields in the struct matters: name is initialised before items, so
// defaultName() still sees the full list before it is moved away. With items declared first, the
// name would be made from a moved-from list.
UploadSpec::UploadSpec(std::optional<QString> taskName, QList<LocalItem> chosen, RemoteLocation place,
                       UploadOptions taskOptions, bool keeps, bool asks)
    : name(taskName ? std::move(*taskName) : defaultName(chosen)), items(std::move(chosen)),
      destination(std::move(place)), options(taskOptions), keepsExisting(keeps), asksWhenKept(asks)
{}

QString UploadSpec::defaultName(const QList<LocalItem>& items)
{
    if (items.size() == 1)
        return items.first().name();
    return Format::number(items.size()) + u" items"_s;
}

// UploadOptions::now() passes all three tests; default options fail, because they wait for quiet
// and check.
bool UploadSpec::followsClashPolicy() const
{
    return options.report && !options.waitUntilQuiet && !options.lastCheck;
}

QJsonObject UploadSpec::toJson() const
{
    QJsonArray chosen;
    for (const LocalItem& item : items)
        chosen.append(item.toJson());
    QJsonObject object{{u"name"_s, name},
                       {u"items"_s, chosen},
                       {u"destination"_s, destination.toJson()},
                       {u"options"_s, options.toJson()},
                       {u"keepsExisting"_s, keepsExisting}};
    // Left out when false, which optional() reads back as false, so the round trip loses nothing.
    if (asksWhenKept)
        object.insert(u"asksWhenKept"_s, true);
    return object;
}

std::optional<UploadSpec> UploadSpec::fromJson(const QJsonObject& object)
{
    using namespace UploadJson;
    UploadSpec spec;
    if (!required(object, "name"_L1, spec.name))
        return std::nullopt;

    const QJsonValue chosen = object.value("items"_L1);
    if (!chosen.isArray())
        return std::nullopt;
    // One bad item refuses the whole task, but an empty array is accepted and gives a task without
    // items.
    for (const QJsonValue& value : chosen.toArray()) {
        const std::optional<LocalItem> item =
            value.isObject() ? LocalItem::fromJson(value.toObject()) : std::nullopt;
        if (!item)
            return std::nullopt;
        spec.items.append(*item);
    }

    const QJsonValue place = object.value("destination"_L1);
    const std::optional<RemoteLocation> destination =
        place.isObject() ? RemoteLocation::fromJson(place.toObject()) : std::nullopt;
    const QJsonValue taskOptions = object.value("options"_L1);
    const std::optional<UploadOptions> options =
        taskOptions.isObject() ? UploadOptions::fromJson(taskOptions.toObject()) : std::nullopt;
    if (!destination || !options)
        return std::nullopt;
    spec.destination = *destination;
    spec.options = *options;

    // Missing or null leaves the default false, while a value of another type, such as a text,
    // refuses the task.
    if (!optional(object, "keepsExisting"_L1, spec.keepsExisting) ||
        !optional(object, "asksWhenKept"_L1, spec.asksWhenKept))
        return std::nullopt;
    return spec;
}

} // namespace RcloneKit
