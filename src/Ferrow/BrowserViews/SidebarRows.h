#pragma once

#include "Ferrow/BrowserViews/SidebarPlan.h"
#include "Ferrow/Rack/RackPieces.h"
#include "RcloneKit/Accounts/SignIn.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace Ferrow {

class SidebarHost;

// One row of the sidebar's list, with every text and state it draws already worked out, so the list
// holds no widget per row and its painter calls no model.
struct SidebarRow {
    enum class Kind {
        // "Devices" or "Remotes", the head of a section that folds.
        section,
        device,
        // The head of a group with a known Google Drive or Dropbox account.
        account,
        // The head of a group without one: not selectable.
        group,
        remote,
        // "Loading" or "No remotes".
        words,
    };

    Kind kind = Kind::words;
    // Stable across redraws: the section's name, the place's path, the group's id or the remote's name.
    QString id;
    // The row's selection tag and scroll target; none for rows that cannot be chosen.
    std::optional<SidebarItem> tag;
    QString title;
    // The place's or the group's symbol.
    QString icon;
    // The title is drawn in the secondary style (an expired sign-in, an account not known).
    bool secondary = false;
    QString tip;
    QString spoken;

    // Remote rows.
    std::optional<RcloneKit::Remote> remote;
    std::optional<QString> provider;
    std::optional<QString> vendor;
    bool expired = false;
    // Its account is being asked for now.
    bool checking = false;
    LampState lamp = LampState::dark;

    // Account and group rows.
    AvatarSpec avatar;
    std::optional<RcloneKit::MeterFigures> figures;
    bool reservesFigure = false;
    QDateTime now;

    bool operator==(const SidebarRow&) const = default;
};

// The two sections of the list as rows.
struct SidebarContent {
    QList<SidebarRow> devices;
    // Group heads, each followed by its remotes; or the empty words alone.
    QList<SidebarRow> remotes;

    bool operator==(const SidebarContent&) const = default;
};

// The texts of the rows, as pure functions of finished values.
namespace SidebarTexts {

// "Open Home in the local panel."
QString deviceTip(const DevicePlace& place);

// What a remote row's tip and spoken text are made from.
struct RemoteFacts {
    RcloneKit::Remote remote;
    RcloneKit::RemoteKind kind;
    RcloneKit::SignIn signIn;
    LampState lamp = LampState::dark;
    // The remote signs in through the user's own Google client.
    bool ownClient = false;
};
QString remoteTip(const RemoteFacts& facts);
QString remoteSpoken(const RemoteFacts& facts);

QString accountTip(const QString& title, const std::optional<RcloneKit::MeterFigures>& figures, int limitGB,
                   const QDateTime& now);
QString accountSpoken(const QString& title, const std::optional<RcloneKit::MeterFigures>& figures,
                      int limitGB, const QDateTime& now);
QString groupTip(const QString& title, bool known, const std::optional<RcloneKit::MeterFigures>& figures,
                 int limitGB);

} // namespace SidebarTexts

namespace SidebarRows {

// The rows for the places and the host's remotes at `now`.
SidebarContent of(const SidebarHost& host, const QList<DevicePlace>& places, const QDateTime& now);
// The meter figures of a group's head row: only a group of one unit with a meter and a cap has them.
std::optional<RcloneKit::MeterFigures> figures(const SidebarHost& host, const SidebarGroup& group,
                                               const QDateTime& now);

} // namespace SidebarRows

} // namespace Ferrow
