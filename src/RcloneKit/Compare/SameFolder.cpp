#include "RcloneKit/Compare/SameFolder.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Compare/CheckRun.h"
#include "RcloneKit/Compare/LocalScan.h"
#include "RcloneKit/Core/RcloneError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::SameFolder {

using namespace Qt::StringLiterals;

namespace {

// The parent of an absolute, clean path; "/" has none.
std::optional<QString> parentOf(const QString& path)
{
    if (path == QLatin1String("/"))
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool within(const QString& inner, const QString& outer)
{
    return outer == QLatin1String("/") ? inner != outer : inner.startsWith(outer + u'/');
}

// A path that may not exist yet, as far as it does: its nearest existing folder in canonical form,
// and the names below it that are missing.
struct Reach {
    QString existing;
    QStringList missing;

    QString whole() const
    {
        QString out = existing;
        for (const QString& part : missing)
            out = out == QLatin1String("/") ? out + part : out + u'/' + part;
        return out;
    }
};

Reach reachOf(const QString& path)
{
    Reach reach;
    QString at = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    while (!QFileInfo::exists(at)) {
        const std::optional<QString> up = parentOf(at);
        if (!up)
            break;
        reach.missing.prepend(QFileInfo(at).fileName());
        at = *up;
    }
    const QString canonical = QFileInfo(at).canonicalFilePath();
    reach.existing = canonical.isEmpty() ? at : canonical;
    return reach;
}

// The system's own words for an errno.
QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The marker this look made: taken away with the look, whichever way it ends, and only while the
// name still leads to the file made (never a file someone put there meanwhile).
class Marker {
public:
    Marker() = default;
    ~Marker() { remove(); }
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

    // Makes it in `folder`, under `wanted` when no file has that name; the system's words when it
    // cannot.
    std::optional<QString> make(const QString& folder, const QString& wanted)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QString name = attempt == 0 && !wanted.isEmpty() ? wanted : markerName();
            const QString path = QDir(folder).filePath(name);
            const QByteArray native = QFile::encodeName(path);
            const int fd =
                ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return QStringLiteral("A marker file could not be made in this folder: ") +
                       systemWords(errno);
            }
            struct stat st {};
            const bool known = ::fstat(fd, &st) == 0;
            ::close(fd);
            m_path = native;
            m_name = name;
            m_device = known ? st.st_dev : 0;
            m_inode = known ? st.st_ino : 0;
            return std::nullopt;
        }
        return QStringLiteral("No free name was found for the marker file.");
    }
    const QString& name() const { return m_name; }

    // Takes it away; the system's words when its name still leads to something afterwards (the
    // marker that could not be taken away, or an item put in its place).
    std::optional<QString> remove()
    {
        if (m_path.isEmpty())
            return std::nullopt;
        struct stat st {};
        if (::lstat(m_path.constData(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
            ::unlink(m_path.constData());
        const int error = ::lstat(m_path.constData(), &st) == 0 ? EEXIST : errno;
        m_path.clear();
        if (error == ENOENT)
            return std::nullopt;
        return QStringLiteral("The marker file could not be taken away from this folder: ") +
               systemWords(error);
    }

private:
    QByteArray m_path;
    QString m_name;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// One short rclone command, stopped at once by a cancel, in the environment of a check; what it
// printed and how it ended.
QCoro::Task<CheckRun::Outcome> ask(const RcloneService& service, QStringList arguments, CancelToken token)
{
    QStringList line = arguments + service.globalFlags() + service.userFlags(FlagSet::common, true);
    co_return co_await CheckRun::follow(service, std::move(line), nullptr, nullptr, std::move(token));
}

} // namespace

QString markerName()
{
    return QLatin1String(markerStart) + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QStringLiteral(".tmp");
}

SelfCheck::Kind overlap(const QString& local, const QString& remoteRoot)
{
    using Kind = SelfCheck::Kind;
    const std::optional<FolderPin> localPin = FolderPin::of(local);
    const QString localReal = QFileInfo(local).canonicalFilePath();
    if (!localPin || localReal.isEmpty())
        return Kind::apart;
    const Reach remote = reachOf(remoteRoot);
    const QString remoteReal = remote.whole();

    if (remoteReal == localReal)
        return Kind::same;
    if (within(remoteReal, localReal))
        return Kind::inside;
    if (within(localReal, remoteReal))
        return Kind::holds;

    // By device and inode: up from the remote folder (or its nearest folder that exists) …
    for (std::optional<QString> at = remote.existing; at; at = parentOf(*at))
        if (FolderPin::of(*at) == localPin)
            return *at == remote.existing && remote.missing.isEmpty() ? Kind::same : Kind::inside;
    // … and up from this folder.
    const std::optional<FolderPin> remotePin =
        remote.missing.isEmpty() ? FolderPin::of(remote.existing) : std::nullopt;
    if (!remotePin)
        return Kind::apart;
    for (std::optional<QString> at = parentOf(localReal); at; at = parentOf(*at))
        if (FolderPin::of(*at) == remotePin)
            return Kind::holds;
    return Kind::apart;
}

QCoro::Task<std::optional<QString>> localRoot(RcloneService service, RemoteLocation remote, CancelToken token)
{
    QStringList line{u"backend"_s, u"features"_s};
    try {
        line.append(RcloneService::operand(remote.argument()));
    } catch (const RcloneError&) {
        co_return std::nullopt;
    }
    const CheckRun::Outcome answer = co_await ask(service, std::move(line), token);
    if (answer.status != 0)
        co_return std::nullopt;
    const QJsonObject features = QJsonDocument::fromJson(answer.stdoutLines.join(u'\n').toUtf8()).object();
    if (!features.value(u"Features"_s).toObject().value(u"IsLocal"_s).toBool())
        co_return std::nullopt;
    const QString root = features.value(u"Root"_s).toString();
    if (root.isEmpty())
        co_return std::nullopt;
    co_return root;
}

QCoro::Task<SelfCheck> probe(RcloneService service, QString local, RemoteLocation remote, CancelToken token,
                             QString name)
{
    using Kind = SelfCheck::Kind;
    // The folder is only touched from the worker pool: a mount that stopped answering holds up a
    // worker, never the caller's thread.
    Marker marker;
    auto make = [&marker, local, name] { return marker.make(local, name); };
    if (const std::optional<QString> why = co_await runOffMain(std::move(make)))
        co_return SelfCheck{Kind::untold, *why};
    auto remove = [&marker] { return marker.remove(); };
    QStringList line{u"lsjson"_s, u"--stat"_s};
    std::optional<QString> refused;
    try {
        line.append(RcloneService::operand(remote.child(marker.name()).argument()));
    } catch (const RcloneError& e) {
        refused = u"rclone said: "_s + e.errorDescription();
    }
    CheckRun::Outcome answer;
    std::exception_ptr stopped;
    if (!refused) {
        try {
            answer = co_await ask(service, std::move(line), token);
        } catch (...) {
            stopped = std::current_exception();
        }
    }
    if (const std::optional<QString> why = co_await runOffMain(remove))
        throw CheckRun::FolderError(*why);
    if (stopped)
        std::rethrow_exception(stopped);
    if (refused)
        co_return SelfCheck{Kind::untold, *refused};
    // rclone's statuses for "directory not found" and "file not found".
    if (answer.status == 3 || answer.status == 4)
        co_return SelfCheck{};
    if (answer.status != 0) {
        const RcloneError failure = RcloneError::interpret(answer.status, answer.stderrLines.join(u'\n'),
                                                           service.settings().configPassword.has_value());
        co_return SelfCheck{Kind::untold, u"rclone said: "_s + failure.errorDescription()};
    }
    const QJsonObject item = QJsonDocument::fromJson(answer.stdoutLines.join(u'\n').toUtf8()).object();
    if (item.value(u"Name"_s).toString() == marker.name() && !item.value(u"IsDir"_s).toBool())
        co_return SelfCheck{Kind::same, QString()};
    co_return SelfCheck{};
}

void sweep(const QString& folder)
{
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QLatin1String(markerStart)) +
        u"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.tmp"_s));
    const QDir dir(folder);
    const QStringList found =
        dir.entryList({QLatin1String(markerStart) + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : found) {
        if (!whole.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlink(path.constData());
    }
}

QCoro::Task<SelfCheck> look(RcloneService service, QString local, RemoteLocation remote, CancelToken token,
                            QString name)
{
    // The two rclone runs do not depend on each other, so both start at once: the comparison waits
    // for the slower of them rather than for one after the other.
    QCoro::Task<std::optional<QString>> asking = localRoot(service, remote, token);
    std::optional<SelfCheck> probed;
    std::exception_ptr failed;
    try {
        probed = co_await probe(service, local, remote, token, std::move(name));
    } catch (...) {
        failed = std::current_exception();
    }
    // The question to rclone is seen to its end however the probe ended: let go while its rclone still
    // runs, it would outlive the comparison (a cancel stops that rclone at once).
    std::optional<QString> root;
    try {
        root = co_await std::move(asking);
    } catch (...) {
        if (!failed)
            throw;
    }
    if (failed)
        std::rethrow_exception(failed);
    const SelfCheck marked = *probed;
    if (marked.kind != SelfCheck::Kind::apart)
        co_return marked;
    if (!root)
        co_return marked;
    auto compare = [local, at = *root] { return overlap(local, at); };
    const SelfCheck::Kind kind = co_await runOffMain(std::move(compare));
    co_return SelfCheck{kind, QString()};
}

} // namespace RcloneKit::SameFolder
