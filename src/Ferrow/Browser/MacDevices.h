#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Ferrow {

// One place of this computer in the sidebar; its path is its identity.
struct DevicePlace {
    // In the sidebar's order; the sidebar picks each place's symbol from it.
    enum class Kind { home, folder, startDisk, disk };

    QString name;
    QString path;
    Kind kind = Kind::folder;

    const QString& id() const { return path; }
    bool operator==(const DevicePlace&) const = default;
};

// What the places of this computer are made from; the standard one reads the user's folders, the
// root volume's name and the mount table.
struct DeviceRoots {
    QString home;
    // The folders in the home folder shown after it (desktop, downloads, videos).
    QStringList folders;
    // The name of the startup disk "/".
    QString startName;
    // The folders that hold mounted volumes, in this order.
    QStringList volumeFolders;
    // The mount table to read ("/proc/self/mountinfo").
    QString mountTable;

    static DeviceRoots standard();
};

// The places of this computer, computed from the file system; keeps nothing. Its calls stat folders
// and read the mount table, which a dead network mount can block: call them off the main thread.
namespace MacDevices {

// Home, its folders, the startup disk, then the visible volumes of the volume folders in name order;
// with a mounted set only those it holds (a folder left behind by an ejected volume is not shown).
QList<DevicePlace> places(const DeviceRoots& roots, const std::optional<QSet<QString>>& mounted);
// The mount points the table lists, hidden ones (a name starting with ".") left out; empty when it
// cannot be read.
QSet<QString> mountedPaths(const QString& mountTable);
// Both in one: the places with the mount table's mounted set.
QList<DevicePlace> places(const DeviceRoots& roots);

// The pieces of `places`, so that each disk can be looked at on its own within a bound.
// Home, its folders and the startup disk, those that are folders; these stat only the home's disk.
QList<DevicePlace> homePlaces(const DeviceRoots& roots);
// The paths of the visible items in a volume folder, read without looking at any of them (a dead share
// mounted there would block that), with a mounted set only those it holds.
QStringList volumesIn(const QString& folder, const std::optional<QSet<QString>>& mounted);
// The place of a volume: none when it is no folder or is the startup disk under another name.
std::optional<DevicePlace> volumePlace(const QString& path);

// The places of a sample computer, for pictures: home, three of its folders, the startup disk and a
// memory card.
QList<DevicePlace> samplePlaces();
// The home places, then the volumes in name order, each path once.
QList<DevicePlace> joined(const QList<DevicePlace>& home, QList<DevicePlace> volumes);

} // namespace MacDevices

} // namespace Ferrow
