#include "Ferrow/BrowserViews/SidebarPlan.h"

#include "RcloneKit/Core/UnknownOptions.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include <QCoreApplication>
#include <QTimer>

namespace Ferrow {

using namespace Qt::StringLiterals;
using RcloneKit::FlagSet;
using RcloneKit::RackSection;
using RcloneKit::RackUnit;
using RcloneKit::Remote;
using RcloneKit::RemoteKind;
namespace UnknownOptions = RcloneKit::UnknownOptions;

QString SidebarGroup::id() const
{
    const QString first = section.units.isEmpty() ? QString() : section.units.first().id();
    return QStringLiteral("group:") + first;
}

namespace SidebarPlan {

std::optional<AvatarSpec> avatar(const QList<Remote>& remotes, const QString& label)
{
    if (remotes.isEmpty())
        return std::nullopt;
    const QString& type = remotes.first().type;
    if (type != u"drive" && type != u"dropbox")
        return std::nullopt;
    return AvatarSpec::of(label);
}

QList<SidebarGroup> groups(const RcloneKit::RackPlan::Input& input, const AvatarOf& avatarOf)
{
    const auto kindOf = [&input](const Remote& remote) {
        const auto found = input.facts.constFind(remote.name);
        const std::optional<RcloneKit::RemoteFacts> facts =
            found == input.facts.cend() ? std::nullopt : std::optional(*found);
        return RemoteKind::of(remote, RcloneKit::RemoteDirectory::scope(remote, facts));
    };
    const QList<RackSection> sections = RcloneKit::RackPlan::sections(RcloneKit::RackPlan::units(input));
    QList<SidebarGroup> out;
    out.reserve(sections.size());
    for (const RackSection& section : sections) {
        SidebarGroup group;
        group.section = section;
        const QList<Remote> inUnitOrder = section.remotes();
        group.remotes = RcloneKit::DriveListOrder::sorted(inUnitOrder, kindOf);
        const RackUnit* first = section.units.isEmpty() ? nullptr : &section.units.first();
        if (section.units.size() == 1 && first->label) {
            const std::optional<AvatarSpec> face =
                avatarOf ? avatarOf(inUnitOrder, *first->label) : avatar(inUnitOrder, *first->label);
            if (face)
                group.account = SidebarAccount{first->accountID().value_or(QString()), *first->label, *face};
        }
        if (first && first->label) {
            group.title = *first->label;
        } else {
            bool signsIn = false;
            for (const Remote& remote : inUnitOrder)
                signsIn = signsIn || RemoteKind::of(remote, std::nullopt).hasAccount;
            group.title = signsIn ? QStringLiteral("Account not known") : QStringLiteral("No sign-in");
        }
        group.reservesFigure = section.units.size() == 1 && first->meter && first->cap;
        out.append(group);
    }
    return out;
}

QString title(const Remote& remote, const RemoteKind& kind, const std::optional<QString>& account)
{
    const QString label = remote.label();
    if (kind.title == u"Personal drive" && account && label.compare(*account, Qt::CaseInsensitive) == 0)
        return QStringLiteral("Personal Drive");
    return label;
}

QString groupIcon(const SidebarGroup& group)
{
    if (!group.section.units.isEmpty() && group.section.units.first().label)
        return QStringLiteral("person.crop.circle");
    if (group.title == u"Account not known")
        return QStringLiteral("questionmark.circle");
    return QStringLiteral("folder.fill");
}

std::optional<QString> emptyWords(bool loadingRemotes, bool ready, const std::optional<QString>& loadError)
{
    if (loadingRemotes)
        return QStringLiteral("Loading");
    if (ready && loadError && UnknownOptions::flagIn(*loadError)) {
        for (const FlagSet set : {FlagSet::common, FlagSet::download, FlagSet::upload})
            if (loadError->contains(UnknownOptions::settingName(set)))
                return u"Check "_s + UnknownOptions::settingName(set);
    }
    if (ready)
        return QStringLiteral("No remotes");
    return std::nullopt;
}

QSet<SidebarItem> chosen(const std::optional<QString>& device, const std::optional<QString>& remote,
                         const std::optional<QString>& account)
{
    QSet<SidebarItem> out;
    if (device)
        out.insert(SidebarItem::device(*device));
    if (account)
        out.insert(SidebarItem::account(*account));
    else if (remote)
        out.insert(SidebarItem::remote(*remote));
    return out;
}

std::optional<SidebarItem> picked(const QSet<SidebarItem>& selection, const QSet<SidebarItem>& chosenSet)
{
    std::optional<SidebarItem> found;
    for (const SidebarItem& item : selection) {
        if (chosenSet.contains(item))
            continue;
        if (found)
            return std::nullopt;
        found = item;
    }
    return found;
}

void nextTurn(std::function<void()> action)
{
    // A zero timer fires from any nested loop a menu runs, and always on the application's thread.
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
}

int rowHeight(SidebarRowSize size)
{
    switch (size) {
    case SidebarRowSize::small:
        return 24;
    case SidebarRowSize::large:
        return 34;
    case SidebarRowSize::medium:
        break;
    }
    return 28;
}

QString sidebarSymbol(const DevicePlace& place)
{
    switch (place.kind) {
    case DevicePlace::Kind::home:
        return QStringLiteral("house");
    case DevicePlace::Kind::startDisk:
        return QStringLiteral("internaldrive");
    case DevicePlace::Kind::disk:
        return QStringLiteral("externaldrive");
    case DevicePlace::Kind::folder:
        break;
    }
    const QString last = place.path.section(u'/', -1, -1, QString::SectionSkipEmpty);
    static const QHash<QString, QString> symbols{
        {QStringLiteral("Desktop"), QStringLiteral("menubar.dock.rectangle")},
        {QStringLiteral("Downloads"), QStringLiteral("arrow.down.circle")},
        {QStringLiteral("Documents"), QStringLiteral("doc")},
        {QStringLiteral("Videos"), QStringLiteral("film")},
        {QStringLiteral("Pictures"), QStringLiteral("photo")},
        {QStringLiteral("Music"), QStringLiteral("music.note")},
    };
    return symbols.value(last, QStringLiteral("folder.fill"));
}

} // namespace SidebarPlan

} // namespace Ferrow
