/*
 * Builds the sidebar's places from the file system and keeps no state between calls. The standard
 * roots say where to look, and the mount table yields the set of paths that count as mounted. Home
 * places and volumes are gathered separately, then merged into one list without repeated paths.
 * The merge relies on volume paths and mount points being cleaned the same way, because both are
 * compared as plain text.
 */
#include "Ferrow/Browser/MacDevices.h"

#include "RcloneKit/Util/NaturalOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <algorithm>
#include <dirent.h>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// The mount table writes a blank, a tab, a line break and a backslash in octal ("\040").
QString unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // The bound asks for three characters after the backslash. In "CARD\04064" the digits 040
        // give 32, a blank, and the index moves past them, leaving "CARD 64". A backslash without
        // three octal digits is kept as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    // Decoded only once all bytes are in place, so that a character of several bytes is never cut
    // apart.
    return QString::fromUtf8(out);
}

QString userName()
{
    const QString fromEnv = qEnvironmentVariable("USER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QFileInfo(QDir::homePath()).fileName();
}

} // namespace

DeviceRoots DeviceRoots::standard()
{
    DeviceRoots out;
    out.home = QDir::homePath();
    for (const auto location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DownloadLocation, QStandardPaths::MoviesLocation})
        out.folders.append(QStandardPaths::writableLocation(location));
    // A root volume without a label may report just its path, "/", so the host name stands in for
    // it.
    out.startName = QStorageInfo::root().displayName();
    if (out.startName.isEmpty() || out.startName == QStringLiteral("/"))
        out.startName = QSysInfo::machineHostName();
    const QString user = userName();
    out.volumeFolders = {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user,
                         QStringLiteral("/mnt")};
    out.mountTable = QStringLiteral("/proc/self/mountinfo");
    return out;
}

namespace MacDevices {

QSet<QString> mountedPaths(const QString& mountTable)
{
    QSet<QString> out;
    QFile file(mountTable);
    // An unreadable table gives an empty set, which lets no volume through. That differs from
    // passing no set at all to volumesIn, which lets every visible item through.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // A line: id, parent id, major:minor, root, mount point, options, …
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Also drops the empty piece that follows the last line break.
        if (fields.size() < 5)
            continue;
        // Unescaped only after the split on blanks, otherwise a mount point with a blank in its
        // name would fall into two fields.
        const QString point = QDir::cleanPath(unescaped(fields.at(4)));
        if (!point.startsWith(QLatin1Char('/')) || QFileInfo(point).fileName().startsWith(QLatin1Char('.')))
            continue;
        out.insert(point);
    }
    return out;
}

QList<DevicePlace> homePlaces(const DeviceRoots& roots)
{
    QList<DevicePlace> out;
    const auto add = [&](const QString& name, const QString& location, DevicePlace::Kind kind) {
        if (location.isEmpty() || !QFileInfo(location).isDir())
            return;
        const QString path = QDir::cleanPath(QDir(location).absolutePath());
        // The first place with a path wins, so a folder setting that points at the home folder
        // itself adds no second row.
        for (const DevicePlace& place : std::as_const(out))
            if (place.path == path)
                return;
        out.append(DevicePlace{name, path, kind});
    };
    add(QStringLiteral("Home"), roots.home, DevicePlace::Kind::home);
    for (const QString& folder : roots.folders)
        add(QFileInfo(QDir::cleanPath(folder)).fileName(), folder, DevicePlace::Kind::folder);
    add(roots.startName, QStringLiteral("/"), DevicePlace::Kind::startDisk);
    return out;
}

QStringList volumesIn(const QString& folder, const std::optional<QSet<QString>>& mounted)
{
    QStringList out;
    const QString clean = QDir::cleanPath(folder);
    DIR* dir = ::opendir(QFile::encodeName(clean).constData());
    if (!dir)
        return out;
    // The dot test skips "." and ".." along with hidden items. Only names are read here; whether
    // an item is a folder is left to volumePlace.
    while (const dirent* found = ::readdir(dir)) {
        if (found->d_name[0] == '.')
            continue;
        const QString path = clean + QLatin1Char('/') + QFile::decodeName(found->d_name);
        if (!mounted || mounted->contains(path))
            out.append(path);
    }
    ::closedir(dir);
    return out;
}

std::optional<DevicePlace> volumePlace(const QString& path)
{
    const QFileInfo volume(path);
    // The link that stands for the startup disk.
    if (!volume.isDir() || volume.canonicalFilePath() == QStringLiteral("/"))
        return std::nullopt;
    return DevicePlace{volume.fileName(), QDir::cleanPath(path), DevicePlace::Kind::disk};
}

QList<DevicePlace> joined(const QList<DevicePlace>& home, QList<DevicePlace> volumes)
{
    const NaturalOrder& order = NaturalOrder::forUser();
    // Stable, so volumes with equal names keep the order in which their volume folders were
    // listed.
    std::stable_sort(volumes.begin(), volumes.end(), [&](const DevicePlace& a, const DevicePlace& b) {
        return order.compare(a.name, b.name) < 0;
    });
    QList<DevicePlace> out = home;
    for (const DevicePlace& volume : std::as_const(volumes)) {
        // Checked against the growing result, so this catches a volume that repeats a home place
        // as well as one that repeats an earlier volume.
        const bool known = std::any_of(out.cbegin(), out.cend(),
                                       [&](const DevicePlace& place) { return place.path == volume.path; });
        if (!known)
            out.append(volume);
    }
    return out;
}

// Looks at one volume after another on the calling thread, so a mount that blocks holds up all
// that follow; lookForVolumes gives each its own bounded call instead.
QList<DevicePlace> places(const DeviceRoots& roots, const std::optional<QSet<QString>>& mounted)
{
    QList<DevicePlace> volumes;
    for (const QString& folder : roots.volumeFolders)
        for (const QString& path : volumesIn(folder, mounted))
            if (const std::optional<DevicePlace> place = volumePlace(path))
                volumes.append(*place);
    return joined(homePlaces(roots), std::move(volumes));
}

QList<DevicePlace> places(const DeviceRoots& roots)
{
    return places(roots, mountedPaths(roots.mountTable));
}

} // namespace MacDevices

QList<DevicePlace> MacDevices::samplePlaces()
{
    using Kind = DevicePlace::Kind;
    // Fixed values only: nothing is read from the disk, so the result is the same on every
    // computer.
    return {{QStringLiteral("Home"), QStringLiteral("/home/sample"), Kind::home},
            {QStringLiteral("Desktop"), QStringLiteral("/home/sample/Desktop"), Kind::folder},
            {QStringLiteral("Downloads"), QStringLiteral("/home/sample/Downloads"), Kind::folder},
            {QStringLiteral("Videos"), QStringLiteral("/home/sample/Videos"), Kind::folder},
            {QStringLiteral("sample-pc"), QStringLiteral("/"), Kind::startDisk},
            {QStringLiteral("CARD 64"), QStringLiteral("/media/sample/CARD 64"), Kind::disk}};
}

} // namespace Ferrow
