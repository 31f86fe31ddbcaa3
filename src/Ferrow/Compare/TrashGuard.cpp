/*
 * Judges from its path whether a folder is too large a place to move to the Trash. isTooBigToMove
 * takes the path and the home folder both as written and with links resolved, tries refusesPlace
 * on each pairing and asks the mount lookup about each form; the first refusal settles it.
 * refusesPlace compares text alone, so both its arguments must have gone through standardized.
 */
#include "Ferrow/Compare/TrashGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>

namespace Ferrow::TrashGuard {

using namespace Qt::StringLiterals;

namespace {

// Folders of the system, refused with everything inside them. "run" is handled on its own: the
// removable disks of a user are mounted under /run/media.
const QSet<QString>& systemFolders()
{
    static const QSet<QString> names{u"usr"_s,  u"etc"_s,  u"var"_s,   u"opt"_s,   u"boot"_s,   u"srv"_s,
                                     u"root"_s, u"lib"_s,  u"lib32"_s, u"lib64"_s, u"libx32"_s, u"bin"_s,
                                     u"sbin"_s, u"proc"_s, u"sys"_s,   u"dev"_s,   u"snap"_s};
    return names;
}

QStringList components(const QString& standardizedPath)
{
    return standardizedPath.split(u'/', Qt::SkipEmptyParts);
}

// The slash is added before the prefix test, so /home/a holds /home/a/x but not /home/ab. The root
// already ends in one and is tested apart.
bool holds(const QString& folder, const QString& path)
{
    return folder == path || (folder == u"/"_s ? path.startsWith(u'/') : path.startsWith(folder + u'/'));
}

} // namespace

QString standardized(const QString& path)
{
    QString out = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    while (out.size() > 1 && out.endsWith(u'/'))
        out.chop(1);
    return out;
}

bool refusesPlace(const QString& path, const QString& home)
{
    const QStringList c = components(path);
    const qsizetype n = c.size();
    if (n == 0)
        return true;
    if (systemFolders().contains(c.at(0)))
        return true;
    // Inside /run only a folder on a user's removable disk may go: /run/media/<user>/<disk>/<folder>.
    if (c.at(0) == u"run"_s && !(n >= 5 && c.at(1) == u"media"_s))
        return true;
    if (n == 1)
        return true;
    // /home/a and /mnt/disk stop here; /home/a/Photos has three parts and goes on to the home
    // test.
    if (n == 2 && (c.at(0) == u"home"_s || c.at(0) == u"mnt"_s || c.at(0) == u"media"_s))
        return true;
    if (n == 3 && c.at(0) == u"media"_s)
        return true;
    // The home folder, and any folder that holds it.
    return !home.isEmpty() && holds(path, home);
}

bool isTooBigToMove(const QString& path, const QString& home, const MountLookup& isMount)
{
    const QString plain = standardized(path);
    const QString plainHome = home.isEmpty() ? QString() : standardized(home);
    // Empty when the path does not exist; then the written form alone is judged.
    const QString real = QFileInfo(plain).canonicalFilePath();
    const QString realHome = home.isEmpty() ? QString() : QFileInfo(plainHome).canonicalFilePath();
    QStringList forms{plain};
    if (!real.isEmpty() && real != plain)
        forms.append(real);
    // Without a home this still holds one empty string, so the inner loop runs once and the fixed
    // places are refused all the same.
    QStringList homes{plainHome};
    if (!realHome.isEmpty() && realHome != plainHome)
        homes.append(realHome);
    for (const QString& form : forms) {
        for (const QString& h : homes)
            if (refusesPlace(form, h))
                return true;
        if (isMount && isMount(form))
            return true;
    }
    return false;
}

bool isMountPoint(const QString& path)
{
    // For a path deep in a volume this describes the whole volume, so only a path equal to its
    // root is a mount point.
    const QStorageInfo volume(path);
    return volume.isValid() && standardized(volume.rootPath()) == standardized(path);
}

} // namespace Ferrow::TrashGuard
