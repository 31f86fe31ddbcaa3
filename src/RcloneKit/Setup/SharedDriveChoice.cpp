#include "RcloneKit/Setup/SharedDriveChoice.h"

#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Util/NaturalOrder.h"
#include "RcloneKit/Util/Trim.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

bool usableId(const QString& id)
{
    if (id.isEmpty() || id.size() > 200)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_';
    });
}

} // namespace

QList<SharedDriveChoice> SharedDriveChoice::parse(const QByteArray& output)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw RemoteSetupFailure(RemoteSetupFailure::Case::drivesUnreadable);
    const QJsonArray items = document.array();
    if (!std::all_of(items.begin(), items.end(), [](const QJsonValue& v) { return v.isObject(); }))
        throw RemoteSetupFailure(RemoteSetupFailure::Case::drivesUnreadable);

    struct Sorted {
        SharedDriveChoice drive;
        NaturalOrder::Key key;
    };
    const NaturalOrder& order = NaturalOrder::forUser();
    std::vector<Sorted> found;
    found.reserve(size_t(items.size()));
    for (const QJsonValue& item : items) {
        const QJsonObject object = item.toObject();
        const QJsonValue id = object.value("id"_L1);
        const QJsonValue name = object.value("name"_L1);
        if (!id.isString() || !usableId(id.toString()) || !name.isString() || name.toString().isEmpty())
            continue;
        SharedDriveChoice drive{id.toString(), name.toString()};
        NaturalOrder::Key key = order.key(drive.name);
        found.push_back({std::move(drive), std::move(key)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Sorted& a, const Sorted& b) { return a.key.compare(b.key) < 0; });
    QList<SharedDriveChoice> out;
    out.reserve(qsizetype(found.size()));
    for (Sorted& s : found)
        out.append(std::move(s.drive));
    return out;
}

QSet<QString> SharedDriveChoice::repeatedNames(const QList<SharedDriveChoice>& drives)
{
    QHash<QString, int> counts;
    for (const SharedDriveChoice& drive : drives)
        ++counts[drive.name];
    QSet<QString> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > 1)
            out.insert(it.key());
    return out;
}

QList<SharedDriveChoice> SharedDriveChoice::matching(const QList<SharedDriveChoice>& drives,
                                                     const QString& filter)
{
    const QString wanted = Trim::blanks(filter);
    if (wanted.isEmpty())
        return drives;
    QList<SharedDriveChoice> out;
    for (const SharedDriveChoice& drive : drives)
        if (drive.name.contains(wanted, Qt::CaseInsensitive))
            out.append(drive);
    return out;
}

bool SharedDriveChoice::personalDriveMatches(const QString& filter)
{
    const QString wanted = Trim::blanks(filter);
    return wanted.isEmpty() || u"Personal drive"_s.contains(wanted, Qt::CaseInsensitive) ||
           u"My Drive"_s.contains(wanted, Qt::CaseInsensitive);
}

} // namespace RcloneKit
