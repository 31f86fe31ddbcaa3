#include "RcloneKit/Updates/App/AppZip.h"

#include "RcloneKit/Updates/ReleaseFetcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <limits>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

QString sentence(const char* text)
{
    return QString::fromUtf8(text);
}

// The entry's file type when the archive was made on a Unix system, which keeps it in the high half
// of the external attributes; 0 when the archive does not say.
quint32 unixType(const QuaZipFileInfo64& info)
{
    if ((info.versionCreated >> 8) != 3)
        return 0;
    return (info.externalAttr >> 16) & S_IFMT;
}

// An archive without entries ends its listing at once, which QuaZip keeps as "end of list".
bool listedToTheEnd(QuaZip& zip)
{
    return zip.getZipError() == UNZ_OK || zip.getZipError() == UNZ_END_OF_LIST_OF_FILE;
}

// QuaZip will not open an archive without entries, which is nothing but its end record (and comment).
bool isEmptyArchive(const QString& archive)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22 || file.size() > 22 + 65'535)
        return false;
    const QByteArray bytes = file.readAll();
    return bytes.startsWith(QByteArrayView("PK\x05\x06", 4)) && bytes.mid(8, 4) == QByteArray(4, '\0');
}

bool isFolderEntry(const QuaZipFileInfo64& info)
{
    return info.name.endsWith(u'/');
}

} // namespace

std::optional<QString> AppZip::sha256(const QString& path)
{
    try {
        return FileDigest::sha256(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> AppZip::problem(const QString& archive, const AppUpdateConfig& config)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return isEmptyArchive(archive) ? sentence("the ZIP is empty")
                                       : sentence("the list of what is in the ZIP would not read");
    QList<QuaZipFileInfo64> entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return sentence("the list of what is in the ZIP would not read");
        entries.append(std::move(info));
        // Counting stops at the first entry too many: a hostile listing is never read to its end.
        if (entries.size() > kMostEntries)
            break;
    }
    if (!listedToTheEnd(zip))
        return sentence("the list of what is in the ZIP would not read");
    if (entries.isEmpty())
        return sentence("the ZIP is empty");

    const QString top = config.appName;
    QSet<QString> names;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i >= kMostEntries)
            return sentence("the ZIP holds too many files");
        const QString& name = entries.at(i).name;
        if (name.contains(u'\\'))
            return sentence("the ZIP has a strange name in it");
        if (name.split(u'/').contains(u".."_s))
            return sentence("the ZIP climbs out of its folder");
        if (name != top && !name.startsWith(top + u'/'))
            return sentence("the ZIP holds more than the app");
        // Two entries of one name would leave it to the unpacking which one stays.
        if (!name.endsWith(u'/') && names.contains(name))
            return sentence("the ZIP has a strange name in it");
        names.insert(name);
    }
    for (const QuaZipFileInfo64& info : entries) {
        const quint32 type = unixType(info);
        if (type == S_IFLNK)
            return sentence("the ZIP holds a link");
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return sentence("the ZIP holds something that is neither a file nor a folder");
    }
    quint64 total = 0;
    for (const QuaZipFileInfo64& info : entries) {
        if (info.uncompressedSize > std::numeric_limits<quint64>::max() - total) {
            total = std::numeric_limits<quint64>::max();
            break;
        }
        total += info.uncompressedSize;
    }
    if (total > quint64(config.maxUnpacked))
        return sentence("the ZIP unpacks to far more than the app");
    return std::nullopt;
}

AppZip::Unpacked AppZip::unpack(const QString& archive, const QString& into, qint64 cap,
                                const CancelToken& token)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return Unpacked::failed;
    const QString root = QDir::cleanPath(QDir(into).absolutePath());
    const auto inside = [&](const QString& name) -> std::optional<QString> {
        const QString path = QDir::cleanPath(root + u'/' + name);
        if (!path.startsWith(root + u'/'))
            return std::nullopt;
        return path;
    };
    // Every folder it makes is the owner's alone to write, whatever the umask: a copy with a folder
    // others may write into is refused before it runs.
    const auto makeFolder = [&root](const QString& path) {
        constexpr QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther;
        QStringList missing;
        for (QString at = path; at.startsWith(root + u'/') && !QFileInfo(at).isDir();
             at = QFileInfo(at).path())
            missing.prepend(at);
        for (const QString& folder : std::as_const(missing))
            if (!QDir().mkdir(folder) || !QFile::setPermissions(folder, mode))
                return false;
        return QFileInfo(path).isDir() && QFile::setPermissions(path, mode);
    };
    if (!QDir().mkpath(root))
        return Unpacked::failed;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    qint64 written = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (token.isCancelled())
            return Unpacked::failed;
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return Unpacked::failed;
        const std::optional<QString> path = inside(info.name);
        if (!path)
            return Unpacked::failed;
        if (isFolderEntry(info)) {
            if (!makeFolder(*path))
                return Unpacked::failed;
            continue;
        }
        const quint32 type = unixType(info);
        if (type != 0 && type != S_IFREG)
            return Unpacked::failed;
        if (!makeFolder(QFileInfo(*path).path()))
            return Unpacked::failed;
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return Unpacked::failed;
        // A new file only: nothing already there is written through, a link least of all.
        QFile out(*path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return Unpacked::failed;
        for (;;) {
            if (token.isCancelled())
                return Unpacked::failed;
            const qint64 read = entry.read(piece.data(), piece.size());
            if (read < 0)
                return Unpacked::failed;
            if (read == 0)
                break;
            written += read;
            if (written > cap)
                return Unpacked::wroteTooMuch;
            if (out.write(piece.constData(), read) != read)
                return Unpacked::failed;
        }
        entry.close();
        // The CRC of what was read is checked at the close.
        if (entry.getZipError() != UNZ_OK)
            return Unpacked::failed;
        const bool executable = type == S_IFREG && ((info.externalAttr >> 16) & 0111) != 0;
        QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (executable)
            mode |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        out.close();
        if (out.error() != QFileDevice::NoError || !out.setPermissions(mode))
            return Unpacked::failed;
    }
    return listedToTheEnd(zip) ? Unpacked::done : Unpacked::failed;
}

} // namespace RcloneKit
