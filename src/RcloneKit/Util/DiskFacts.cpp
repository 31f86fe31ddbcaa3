/*
 * Answers questions about the volume under a path from two sources: statvfs for the sizes, and the
 * mount table for the mount point and device. Both freeBytes and volume first cut the path back to
 * something that exists, since statvfs fails on a missing path. volume then resolves links, finds
 * the mount holding the result and looks up the label of its device. Failing statvfs means no
 * answer at all, while a failed mount or label lookup only leaves that part at its default.
 */
#include "RcloneKit/Util/DiskFacts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace RcloneKit::DiskFacts {

namespace {

bool exists(const QString& path)
{
    struct stat st {};
    // stat follows links, so a dangling link counts as missing. So does a path that may not be
    // examined, and nearestExisting then moves on to its parent.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

qint64 product(unsigned long long count, unsigned long long unit)
{
    constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    // Dividing first tests for overflow without causing it. With a unit of 4096, a count of 2^51
    // would give 2^63, one more than qint64 holds, so the largest value is returned. The zero test
    // prevents a division by zero.
    if (unit != 0 && count > most / unit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(count * unit);
}

std::optional<struct statvfs> readStatvfs(const QString& path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// udev names label links with "\xNN" for every byte outside its safe set.
QString unescapeHex(const QString& name)
{
    // Decoding works on bytes because one character may span several escapes: "\xc3\xa9" becomes
    // two bytes that form a single "é" only when read together as UTF-8.
    QByteArray bytes = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\\' && i + 3 < bytes.size() && bytes.at(i + 1) == 'x') {
            bool ok = false;
            const int code = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(bytes.at(i));
    }
    return QString::fromUtf8(out);
}

std::optional<QString> labelOf(const QString& source)
{
    // Sources such as "tmpfs" or "server:/share" are no device nodes and get no label.
    if (!source.startsWith(u"/dev/"_s))
        return std::nullopt;
    // Both sides are compared as resolved paths, because the source may itself be a link, as names
    // under /dev/mapper often are.
    const QString device = QFileInfo(source).canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    // The System filter is needed because these links lead to device files, which a plain file
    // listing leaves out.
    QDirIterator links(u"/dev/disk/by-label"_s, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (links.hasNext()) {
        const QString link = links.next();
        if (QFileInfo(link).canonicalFilePath() == device)
            return unescapeHex(QFileInfo(link).fileName());
    }
    return std::nullopt;
}

bool holds(const QString& mountPoint, const QString& path)
{
    // The added slash keeps "/mnt/a" from holding "/mnt/ab". The root needs its own test, as "//"
    // would match no cleaned path.
    return mountPoint == u"/"_s || path == mountPoint || path.startsWith(mountPoint + u'/');
}

} // namespace

QString unescapeOctal(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            // Three octal digits make one byte: "\040" is a blank. The result is not scanned
            // again, so "\134040" yields the literal text "\040".
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

QString nearestExisting(const QString& path)
{
    // An empty path stands for the current folder. Cleaning also drops a trailing slash, so each
    // cut below removes a real component.
    QString probe = QDir::cleanPath(QFileInfo(path.isEmpty() ? u"."_s : path).absoluteFilePath());
    while (probe != u"/"_s && !exists(probe)) {
        const qsizetype slash = probe.lastIndexOf(u'/');
        // With "/data" missing, the slash is at 0 and the probe becomes "/", which ends the loop.
        probe = slash <= 0 ? u"/"_s : probe.left(slash);
    }
    return probe;
}

std::optional<qint64> freeBytes(const QString& path)
{
    const std::optional<struct statvfs> info = readStatvfs(nearestExisting(path));
    if (!info)
        return std::nullopt;
    return product(info->f_bavail, info->f_frsize);
}

std::optional<Volume> volume(const QString& path)
{
    const QString at = nearestExisting(path);
    const std::optional<struct statvfs> info = readStatvfs(at);
    if (!info)
        return std::nullopt;
    Volume found;
    found.free = product(info->f_bavail, info->f_frsize);
    found.capacity = product(info->f_blocks, info->f_frsize);
    found.mountPoint = u"/"_s;
    QFile table(u"/proc/self/mountinfo"_s);
    // The mount table lists real locations, so a path through a link has to be resolved before it
    // is compared.
    const QString canonical = QFileInfo(at).canonicalFilePath();
    if (!canonical.isEmpty() && table.open(QIODevice::ReadOnly)) {
        if (const std::optional<Mount> mount = mountHolding(table.readAll(), canonical)) {
            found.mountPoint = mount->mountPoint;
            found.label = labelOf(mount->source);
        }
    }
    return found;
}

std::optional<Mount> mountHolding(const QByteArray& mountinfo, const QString& canonicalPath)
{
    std::optional<Mount> best;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // id parent major:minor root mountpoint options [optional fields…] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        // This also skips the empty piece after the table's last line feed.
        if (fields.size() < 5)
            continue;
        const QString point = unescapeOctal(fields.at(4));
        if (!holds(point, canonicalPath))
            continue;
        // The number of optional fields varies, so the source is located from the dash. In "40 25
        // 8:1 / /mnt/data rw shared:1 - ext4 /dev/sda1 rw" the dash is field 7 and the source
        // field 9. Without a dash the mount still counts, with an empty source.
        const qsizetype dash = fields.indexOf("-");
        const QString source =
            dash >= 0 && dash + 2 < fields.size() ? unescapeOctal(fields.at(dash + 2)) : QString();
        // The longest holding mount point wins; among equal ones the later line, which is mounted on top.
        if (!best || point.size() >= best->mountPoint.size())
            best = Mount{point, source};
    }
    return best;
}

} // namespace RcloneKit::DiskFacts
