#include "RcloneKit/Accounts/ServiceAccountReader.h"

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Accounts/AccountText.h"
#include "RcloneKit/Accounts/CredentialDump.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::ServiceAccountReader {

namespace {

constexpr qsizetype kMaxKeyBytes = 65536;

QString expandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool under(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool isVolumes(const QString& folder)
{
    return folder == QLatin1String("/media") || folder == QLatin1String("/run/media") ||
           folder == QLatin1String("/mnt");
}

// `path` lies in `folder`, found at `place`: a personal folder counts itself, a volume folder only
// what is below it.
bool inside(const QString& path, const QString& folder, const QString& place)
{
    return isVolumes(folder) ? path.startsWith(place + QLatin1Char('/')) : under(path, place);
}

// A resolved path is held against where each protected folder really lies too: a Documents folder
// that is a link, or a home reached through one, resolves elsewhere than its name.
bool isProtectedResolved(const QString& resolved, const QString& home)
{
    if (isProtected(resolved, home))
        return true;
    for (const QString& folder : protectedFolders(home)) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || real == folder)
            continue;
        if (inside(resolved, folder, real))
            return true;
    }
    return false;
}

} // namespace

QString clientEmail(const QByteArray& dump, const QString& remote, const ReadFile& readFile)
{
    using Failure = AccountFailure::Case;
    const QJsonObject member = CredentialDump::member(dump, remote);
    const auto file = CredentialDump::optionalText(member, "service_account_file", Failure::rcloneFailed);
    const auto inline_ =
        CredentialDump::optionalText(member, "service_account_credentials", Failure::rcloneFailed);

    QByteArray key;
    if (inline_ && !inline_->isEmpty()) {
        key = inline_->toUtf8();
    } else if (file && !file->isEmpty()) {
        const auto bytes = readFile ? readFile(*file) : readKeyFile(*file);
        if (!bytes)
            throw AccountFailure(Failure::keyFileUnavailable);
        key = *bytes;
    } else {
        throw AccountFailure(Failure::noToken);
    }

    const QJsonObject fields = CredentialDump::object(key, Failure::keyFileUnavailable);
    const auto address = CredentialDump::optionalText(fields, "client_email", Failure::keyFileUnavailable);
    const auto checked = address ? AccountText::email(*address) : std::nullopt;
    if (!checked)
        throw AccountFailure(Failure::keyFileUnavailable);
    return *checked;
}

std::optional<QByteArray> readKeyFile(const QString& path)
{
    const QString standardized = QDir::cleanPath(expandHome(path));
    // The check is made on where the path really leads, so a link cannot carry a read into a protected
    // folder; the resolved path is what gets opened.
    const QString resolved = QFileInfo(standardized).canonicalFilePath();
    if (resolved.isEmpty() || isProtectedResolved(resolved, QDir::homePath()))
        return std::nullopt;

    // No blocking on a named pipe, no following a link swapped in since the check.
    const int fd =
        ::open(QFile::encodeName(resolved).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        QByteArray bytes(kMaxKeyBytes, Qt::Uninitialized);
        const ssize_t got = ::read(fd, bytes.data(), size_t(kMaxKeyBytes));
        if (got > 0) {
            bytes.truncate(got);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

QStringList protectedFolders(const QString& home)
{
    const QString realHome = QDir::homePath();
    const struct {
        QStandardPaths::StandardLocation location;
        const char* usual;
    } personal[] = {
        {QStandardPaths::DocumentsLocation, "Documents"}, {QStandardPaths::DesktopLocation, "Desktop"},
        {QStandardPaths::DownloadLocation, "Downloads"},  {QStandardPaths::MoviesLocation, "Videos"},
        {QStandardPaths::MusicLocation, "Music"},         {QStandardPaths::PicturesLocation, "Pictures"},
    };
    QStringList folders;
    for (const auto& folder : personal) {
        QString place = QDir::cleanPath(QStandardPaths::writableLocation(folder.location));
        // A folder the user's settings point at the home folder itself (or nowhere) would protect all
        // of it; the usual name stands in then.
        if (place.isEmpty() || place == realHome || place == QLatin1String("/"))
            place = realHome + QLatin1Char('/') + QLatin1String(folder.usual);
        if (home != realHome && under(place, realHome))
            place = home + place.mid(realHome.size());
        folders.append(place);
    }
    folders << QStringLiteral("/media") << QStringLiteral("/run/media") << QStringLiteral("/mnt");
    return folders;
}

bool isProtected(const QString& path, const QString& home)
{
    for (const QString& folder : protectedFolders(home))
        if (inside(path, folder, folder))
            return true;
    return false;
}

} // namespace RcloneKit::ServiceAccountReader
