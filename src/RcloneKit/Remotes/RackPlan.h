#pragma once

#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Remotes/RemoteKind.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace RcloneKit {

// One unit of the rack of remotes: an account of a service, or a remote whose account is not known,
// with the key and cap of its daily upload meter when its service has a daily limit.
struct RackUnit {
    // Never empty when made by RackPlan::units.
    QList<Remote> remotes;
    // The account label, else the first remote's name.
    QString head;
    std::optional<QString> label;
    // The account key its meter counts under; none for services without a daily limit.
    std::optional<QString> meter;
    std::optional<qint64> cap;
    // A single remote of a limited service whose account is not known: its meter counts it alone.
    bool countsAlone = false;
    bool startsService = false;

    QString id() const { return remotes.isEmpty() ? QString() : remotes.first().name; }
    // "drive:" and the label in lower case; none without a label.
    std::optional<QString> accountID() const;
    // A known Drive or Dropbox account, whose meter its own block shows.
    bool meterIsInBlock() const;

    bool operator==(const RackUnit&) const = default;
};

// Units shown together under one rule of the rack.
struct RackSection {
    QList<RackUnit> units;

    QString id() const;
    QList<Remote> remotes() const;

    bool operator==(const RackSection&) const = default;
};

// The rack behind every list of remotes by account (the sidebar, the account page, web control and
// the pictures): pure functions of the model's remotes and settings.
namespace RackPlan {

// What the plan reads of the model and its settings.
struct Input {
    QList<ServiceGroup> serviceGroups;
    // The rclone types with a daily upload limit.
    QSet<QString> limitedTypes;
    RemoteDirectory::FactsMap facts;
    // The daily limit setting in decimal gigabytes.
    int dailyLimitGB = 750;
    RemoteDirectory::Named named;
    RemoteDirectory::Detected detected;
};

// The daily cap in bytes of a limit setting in gigabytes; below 1 counts as 1.
qint64 capOf(int dailyLimitGB);
QList<RackUnit> units(const Input& input);
QList<RackSection> sections(const QList<RackUnit>& units);

} // namespace RackPlan

namespace DriveListOrder {
// Drive remotes in the order personal drive, shared drives, one folder, then by name in natural
// order; a list holding any other kind of remote comes back as it is.
QList<Remote> sorted(const QList<Remote>& remotes, const std::function<RemoteKind(const Remote&)>& kind);
} // namespace DriveListOrder

} // namespace RcloneKit
