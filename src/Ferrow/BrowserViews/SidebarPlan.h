#pragma once

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Browser/MacDevices.h"
#include "RcloneKit/Remotes/RackPlan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace Ferrow {

// The identity of a selectable sidebar row: its selection tag and its scroll target.
struct SidebarItem {
    enum class Kind { device, remote, account };

    Kind kind = Kind::device;
    // The place's path, the remote's name or the account's id.
    QString key;

    static SidebarItem device(const QString& path) { return {Kind::device, path}; }
    static SidebarItem remote(const QString& name) { return {Kind::remote, name}; }
    static SidebarItem account(const QString& id) { return {Kind::account, id}; }
    bool operator==(const SidebarItem&) const = default;
};

inline size_t qHash(const SidebarItem& item, size_t seed = 0)
{
    return qHashMulti(seed, int(item.kind), item.key);
}

// The account shown at the head of a group.
struct SidebarAccount {
    // The first remote's type, ":" and the label in lower case ("dropbox:work").
    QString id;
    QString title;
    AvatarSpec avatar;

    bool operator==(const SidebarAccount&) const = default;
};

// One group of remotes under Remotes, made from one section of the rack.
struct SidebarGroup {
    RcloneKit::RackSection section;
    // Only for a known Google Drive or Dropbox account.
    std::optional<SidebarAccount> account;
    QList<RcloneKit::Remote> remotes;
    QString title;
    // The head row keeps room for a daily meter.
    bool reservesFigure = false;

    QString id() const;
    bool operator==(const SidebarGroup&) const = default;
};

// The sizes of sidebar rows; Linux has no desktop setting for it, so the sidebar is medium.
enum class SidebarRowSize { small, medium, large };

// The rules behind the sidebar apart from any drawing; every call is a pure function of its arguments.
namespace SidebarPlan {

// The avatar of an account's remotes without its picture: only Google Drive and Dropbox accounts have
// one, the label's initial, or the person symbol when the label has no letter or digit.
std::optional<AvatarSpec> avatar(const QList<RcloneKit::Remote>& remotes, const QString& label);

// The avatar of an account's remotes and label, as the root model chooses it.
using AvatarOf =
    std::function<std::optional<AvatarSpec>(const QList<RcloneKit::Remote>&, const QString& label)>;
// None for `avatarOf` draws every account without its picture.
QList<SidebarGroup> groups(const RcloneKit::RackPlan::Input& input, const AvatarOf& avatarOf = {});
// The remote row's text; `account` is the label of the group's first unit.
QString title(const RcloneKit::Remote& remote, const RcloneKit::RemoteKind& kind,
              const std::optional<QString>& account);
// The symbol of a group head without an account.
QString groupIcon(const SidebarGroup& group);
// The line under Remotes when there are none; none before rclone is ready. A load that failed on an
// option rclone does not know (`loadError`) names the setting that holds it, since no remote can be
// listed until it is mended.
std::optional<QString> emptyWords(bool loadingRemotes, bool ready,
                                  const std::optional<QString>& loadError = std::nullopt);

// The rows that stand chosen for the two panels; an account item hides the remote item.
QSet<SidebarItem> chosen(const std::optional<QString>& device, const std::optional<QString>& remote,
                         const std::optional<QString>& account);
// The one item the new selection adds to the chosen set, or none when it adds none or several.
std::optional<SidebarItem> picked(const QSet<SidebarItem>& selection, const QSet<SidebarItem>& chosen);

// Runs the action on the main thread after the current event, also while a menu keeps its own loop,
// so no model changes while the list applies a selection.
void nextTurn(std::function<void()> action);

int rowHeight(SidebarRowSize size);

// The symbol a place of this computer shows in the sidebar.
QString sidebarSymbol(const DevicePlace& place);

} // namespace SidebarPlan

} // namespace Ferrow
