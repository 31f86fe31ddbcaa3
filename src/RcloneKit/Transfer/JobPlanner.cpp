#include "RcloneKit/Transfer/JobPlanner.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/Format.h"

#include <QHash>
#include <QSet>
#include <variant>

using namespace Qt::StringLiterals;

namespace RcloneKit::JobPlanner {

namespace {

using Kind = JobPlan::Kind;

QString countTitle(const QStringList& names)
{
    return names.size() == 1 ? names.first() : Format::number(names.size()) + u" files"_s;
}

// The local folder that holds a path: everything before its last component.
QString localParent(QString path)
{
    while (path.size() >= 2 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? u"/"_s : path.left(slash);
}

void warnUnsafe(Kind kind)
{
    Journal::warning(JournalArea::transfer, u"unsafe_name"_s, {{u"kind"_s, JournalValue::word(word(kind))}});
}

JobPlan made(Kind kind, QString title, QString source, QString destination, QStringList arguments)
{
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = kind;
    plan.title = std::move(title);
    plan.source = std::move(source);
    plan.destination = std::move(destination);
    plan.arguments = std::move(arguments);
    return plan;
}

// The plans of one call in the order of the items; a group holds its first file's position and
// becomes its plan once every item is seen.
template <typename Key> class Slots {
public:
    struct Group {
        Key key;
        QStringList names;
    };

    void add(JobPlan plan) { m_slots.emplace_back(std::move(plan)); }
    void addFile(const Key& key, const QString& name)
    {
        auto it = m_groups.constFind(key);
        if (it == m_groups.constEnd()) {
            it = m_groups.insert(key, m_pending.size());
            m_pending.push_back(Group{key, {}});
            m_slots.emplace_back(it.value());
        }
        m_pending[size_t(it.value())].names.append(name);
    }
    template <typename MakeGroup> QList<JobPlan> finish(MakeGroup makeGroup)
    {
        QList<JobPlan> plans;
        plans.reserve(qsizetype(m_slots.size()));
        for (auto& slot : m_slots) {
            if (auto* plan = std::get_if<JobPlan>(&slot))
                plans.append(std::move(*plan));
            else
                plans.append(makeGroup(m_pending[size_t(std::get<qsizetype>(slot))]));
        }
        return plans;
    }

private:
    std::vector<std::variant<JobPlan, qsizetype>> m_slots;
    std::vector<Group> m_pending;
    QHash<Key, qsizetype> m_groups;
};

QString landedKey(const RemoteLocation& place)
{
    return place.remote + (place.sharedWithMe ? u",shared_with_me=true"_s : QString()) + u':' +
           RemoteLocation::clean(place.path.toLower());
}

bool startsInside(const QString& inner, const QString& outer)
{
    if (outer == u"/"_s)
        return inner.startsWith(u'/');
    return inner.startsWith(outer + u'/');
}

} // namespace

bool isSafeName(const QString& name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

QList<JobPlan> downloads(const QList<RemoteItem>& items, const QString& toFolder)
{
    QString folder = toFolder;
    if (folder.size() >= 2 && folder.endsWith(u'/'))
        folder.chop(1);
    Slots<RemoteLocation> plans;
    for (const RemoteItem& item : items) {
        const std::optional<RemoteLocation> parent = item.location.parent();
        if (!parent)
            continue;
        const QString name = item.location.name();
        if (!isSafeName(name)) {
            warnUnsafe(Kind::download);
            continue;
        }
        const QString target = nameUnder(folder, name);
        const QString from = item.location.argument();
        if (item.isDir) {
            JobPlan plan = made(Kind::download, name, from, target, {u"copy"_s, from, target});
            plan.revealPath = target;
            plans.add(std::move(plan));
        } else if (needsOwnRun(Kind::download, name)) {
            JobPlan plan = made(Kind::download, name, from, folder, {u"copyto"_s, from, target});
            plan.revealPath = target;
            plans.add(std::move(plan));
        } else {
            plans.addFile(*parent, name);
        }
    }
    return plans.finish([&](const Slots<RemoteLocation>::Group& group) {
        const QString from = group.key.argument();
        JobPlan plan = made(Kind::download, countTitle(group.names), from, folder, {u"copy"_s, from, folder});
        plan.filesFrom = group.names;
        plan.revealPath = group.names.size() == 1 ? nameUnder(folder, group.names.first()) : folder;
        return plan;
    });
}

QList<JobPlan> uploads(const QList<LocalItem>& items, const RemoteLocation& into, bool keeping,
                       const QList<Landing>& landings, bool keepsOld)
{
    const QString target = into.argument();
    Slots<QString> plans;
    for (const LocalItem& item : items) {
        const QString name = item.name();
        if (!isSafeName(name)) {
            warnUnsafe(Kind::upload);
            continue;
        }
        if (item.isDirectory) {
            QString landingFolder = name;
            for (const Landing& landing : landings) {
                if (landing.item == item.path) {
                    landingFolder = landing.folder;
                    break;
                }
            }
            const RemoteLocation landed = into.child(landingFolder);
            JobPlan plan = made(Kind::upload, name, item.path, landed.argument(),
                                {u"copy"_s, item.path, landed.argument()});
            plan.refresh = {into};
            plan.reportPrefix = name;
            plan.lands = {landed};
            plans.add(std::move(plan));
        } else if (needsOwnRun(Kind::upload, name)) {
            const RemoteLocation landed = into.child(name);
            JobPlan plan = made(Kind::upload, name, localParent(item.path), target,
                                {u"copyto"_s, item.path, landed.argument()});
            plan.refresh = {into};
            plan.lands = {landed};
            plans.add(std::move(plan));
        } else {
            plans.addFile(localParent(item.path), name);
        }
    }
    QList<JobPlan> planned = plans.finish([&](const Slots<QString>::Group& group) {
        JobPlan plan =
            made(Kind::upload, countTitle(group.names), group.key, target, {u"copy"_s, group.key, target});
        plan.filesFrom = group.names;
        plan.refresh = {into};
        for (const QString& name : group.names)
            plan.lands.append(into.child(name));
        return plan;
    });

    QSet<QString> fresh;
    for (const Landing& landing : landings)
        if (landing.fresh)
            fresh.insert(landing.item);
    for (JobPlan& plan : planned) {
        const bool wholeFolder = plan.arguments.value(0) == u"copy"_s && !plan.filesFrom;
        const bool keeps = wholeFolder && fresh.contains(plan.source) ? keeping : keeping || keepsOld;
        if (keeps)
            plan = plan.keepingExisting();
    }
    return planned;
}

QList<JobPlan> deletions(const QList<RemoteItem>& items)
{
    Slots<RemoteLocation> plans;
    for (const RemoteItem& item : items) {
        const std::optional<RemoteLocation> parent = item.location.parent();
        // The shared-with-me view's root has a parent, but deleting it would purge the whole view.
        if (!parent || item.location.path.isEmpty() || item.location.path == u"/"_s)
            continue;
        const QString name = item.location.name();
        if (!isSafeName(name)) {
            warnUnsafe(Kind::delete_);
            continue;
        }
        const QString place = item.location.argument();
        if (item.isDir || needsOwnRun(Kind::delete_, name)) {
            const QString verb = item.isDir ? u"purge"_s : u"deletefile"_s;
            JobPlan plan = made(Kind::delete_, name, place, QString(), {verb, place});
            plan.refresh = {*parent};
            plans.add(std::move(plan));
        } else {
            plans.addFile(*parent, name);
        }
    }
    return plans.finish([](const Slots<RemoteLocation>::Group& group) {
        const QString place = group.key.argument();
        JobPlan plan = made(Kind::delete_, countTitle(group.names), place, QString(), {u"delete"_s, place});
        plan.filesFrom = group.names;
        plan.refresh = {group.key};
        return plan;
    });
}

QList<RemoteLocation> landings(const QList<LocalItem>& items, const RemoteLocation& into)
{
    QList<RemoteLocation> places;
    places.reserve(items.size());
    for (const LocalItem& item : items)
        places.append(into.child(item.name()));
    return places;
}

std::optional<QString> nameClash(const QList<LocalItem>& items)
{
    QSet<QString> seen;
    for (const LocalItem& item : items) {
        const QString name = item.name();
        const QString key = name.toLower();
        if (seen.contains(key))
            return name;
        seen.insert(key);
    }
    return std::nullopt;
}

std::optional<QString> alreadyGoing(const QList<LocalItem>& items, const RemoteLocation& into,
                                    const QList<RemoteLocation>& going)
{
    if (going.isEmpty())
        return std::nullopt;
    QSet<QString> keys;
    for (const RemoteLocation& place : going)
        keys.insert(landedKey(place));
    for (const LocalItem& item : items) {
        const QString name = item.name();
        if (keys.contains(landedKey(into.child(name))))
            return name;
    }
    return std::nullopt;
}

bool landsInside(const RemoteLocation& place, const QList<RemoteLocation>& going)
{
    for (const RemoteLocation& landed : going) {
        if (landed.remote != place.remote || landed.sharedWithMe != place.sharedWithMe)
            continue;
        const QString& given = place.path;
        const QString& there = landed.path;
        if (given == there || given.isEmpty() || there.isEmpty() || startsInside(there, given) ||
            startsInside(given, there))
            return true;
    }
    return false;
}

} // namespace RcloneKit::JobPlanner
