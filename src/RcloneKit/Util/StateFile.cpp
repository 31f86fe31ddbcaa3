#include "RcloneKit/Util/StateFile.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::StateFile {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kLine = 4096;
constexpr qint64 kAny = std::numeric_limits<qint64>::max();

constexpr Entry kTable[] = {
    {"running-jobs.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"half-uploads.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"quota.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"open-questions.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"uploads.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"status-links.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"setup-pending.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"rclone-answers.json", Place::data, "Ferrow", Leftover::saveFile, true, kAny},
    {"journal-tags.key", Place::data, "Ferrow", Leftover::pidTemporary, true, kLine},
    {"ferrow.lock", Place::data, "Ferrow", Leftover::none, true, kLine},
    {"ferrow.lock.rmlock", Place::data, "Ferrow", Leftover::none, true, kLine},
    {"picture.png", Place::data, "Corner", Leftover::saveFile, true, kAny},
    {"ferrow.json", Place::settings, "Ferrow", Leftover::saveFile, true, kAny},
    {"ferrow.json.lock", Place::settings, "Ferrow", Leftover::none, true, kLine},
    {"ferrow.json.lock.rmlock", Place::settings, "Ferrow", Leftover::none, true, kLine},
    {"ferrow.log", Place::logs, "logs", Leftover::none, true, kAny},
    {"ferrow.1.log", Place::logs, "logs", Leftover::none, true, kAny},
    {"ferrow.2.log", Place::logs, "logs", Leftover::none, true, kAny},
    {"ferrow.3.log", Place::logs, "logs", Leftover::none, true, kAny},
    {"ferrow.4.log", Place::logs, "logs", Leftover::none, true, kAny},
    {"ferrow.5.log", Place::logs, "logs", Leftover::none, true, kAny},
    {"running.marker", Place::logs, "logs", Leftover::shortTemporary, true, kLine * 16},
    {"upload-state.json", Place::logs, "logs", Leftover::saveFile, true, kAny},
    {"index.json", Place::pictures, "Pictures", Leftover::saveFile, true, kAny},
    {"<key>.png", Place::pictures, "Pictures", Leftover::saveFile, true, kAny},
    {"tried", Place::updates, nullptr, Leftover::saveFile, false, kLine * 16},
    {"swap.json", Place::updates, nullptr, Leftover::saveFile, false, kLine * 16},
    {"ready.json", Place::stage, nullptr, Leftover::saveFile, false, kLine * 16},
};

bool isHex(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

bool isAsciiLetterOrDigit(QChar c)
{
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

struct Listening {
    std::mutex mutex;
    std::function<void(const Notice&)> listener;
    QList<Notice> kept;
};

Listening& listening()
{
    static Listening state;
    return state;
}

} // namespace

void note(Notice notice)
{
    std::function<void(const Notice&)> listener;
    {
        Listening& state = listening();
        const std::lock_guard lock(state.mutex);
        if (!state.listener) {
            // Enough for every file of the table twice; a flood of them tells nothing more.
            if (state.kept.size() < 64)
                state.kept.append(std::move(notice));
            return;
        }
        listener = state.listener;
    }
    listener(notice);
}

namespace {

// What is wrong with what stands there for a file of ours; none when it is a regular file of this
// user's no larger than `most`.
std::optional<QString> oddness(const struct stat& status, qint64 most)
{
    if (S_ISLNK(status.st_mode))
        return u"link"_s;
    if (S_ISDIR(status.st_mode))
        return u"folder"_s;
    if (S_ISFIFO(status.st_mode))
        return u"fifo"_s;
    if (S_ISSOCK(status.st_mode))
        return u"socket"_s;
    if (!S_ISREG(status.st_mode))
        return u"device"_s;
    if (status.st_uid != ::geteuid())
        return u"foreign"_s;
    if (qint64(status.st_size) > most)
        return u"huge"_s;
    return std::nullopt;
}

bool pidAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

// Whether `suffix` (what follows "<name>.") is what a killed writer of `leftover` leaves.
bool isLeftover(Leftover leftover, QStringView suffix)
{
    switch (leftover) {
    case Leftover::none:
        return false;
    case Leftover::saveFile:
        return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), isAsciiLetterOrDigit);
    case Leftover::shortTemporary:
        return suffix.size() == 12 && suffix.startsWith(u"tmp-") && isHex(suffix.mid(4));
    case Leftover::pidTemporary: {
        if (!suffix.startsWith(u"new-"))
            return false;
        const QList<QStringView> parts = suffix.mid(4).split(u'-');
        bool ok = false;
        const qint64 pid = parts.size() == 2 ? parts.first().toLongLong(&ok) : 0;
        if (!ok || parts.last().size() != 8 || !isHex(parts.last()))
            return false;
        // A live process may be about to link its key in; ours has none at launch.
        return pid == ::getpid() || !pidAlive(pid);
    }
    }
    return false;
}

} // namespace

std::span<const Entry> table()
{
    return kTable;
}

const Entry* entryOf(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    const QString folderName = QFileInfo(info.path()).fileName();
    for (const Entry& entry : kTable) {
        const QLatin1StringView wanted(entry.name);
        const bool named = wanted == u"<key>.png"
                               ? name.endsWith(u".png"_s) && isHex(QStringView(name).chopped(4))
                               : name == wanted;
        if (named && (!entry.folder || folderName == QLatin1StringView(entry.folder)))
            return &entry;
    }
    return nullptr;
}

const Entry* entryNamed(QLatin1StringView name)
{
    const auto found = std::find_if(std::begin(kTable), std::end(kTable), [name](const Entry& entry) {
        return name == QLatin1StringView(entry.name);
    });
    return found == std::end(kTable) ? nullptr : found;
}

QStringList pathsOf(const Entry& entry, const QString& placeFolder)
{
    QDir folder(placeFolder);
    // A file of the place that lies in a folder of its own there.
    if (entry.folder && QFileInfo(placeFolder).fileName() != QLatin1StringView(entry.folder))
        folder.setPath(folder.filePath(QLatin1StringView(entry.folder)));
    if (QLatin1StringView(entry.name) != u"<key>.png")
        return {folder.filePath(QLatin1StringView(entry.name))};
    QStringList paths;
    const QStringList names =
        folder.entryList({u"*.png"_s, u"*.png.*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString picture = name.left(name.indexOf(u".png"_s) + 4);
        if (isHex(QStringView(picture).chopped(4)) && !paths.contains(folder.filePath(picture)))
            paths.append(folder.filePath(picture));
    }
    return paths;
}

void listen(std::function<void(const Notice&)> listener)
{
    QList<Notice> kept;
    {
        Listening& state = listening();
        const std::lock_guard lock(state.mutex);
        state.listener = listener;
        if (listener)
            kept = std::exchange(state.kept, {});
    }
    for (const Notice& notice : std::as_const(kept))
        listener(notice);
}

std::optional<QString> oddKind(const QString& filePath, qint64 most)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(filePath).constData(), &status) != 0)
        return std::nullopt;
    return oddness(status, most);
}

namespace {

Standing clearAside(const QString& filePath, qint64 most, const Entry* entry, std::optional<QString>* aside)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(filePath).constData(), &status) != 0)
        return errno == ENOENT ? Standing::missing : Standing::refused;
    const std::optional<QString> odd = oddness(status, most);
    if (!odd)
        return Standing::regular;
    if (!entry)
        entry = entryOf(filePath);
    if (!entry || !entry->guarded)
        return Standing::refused;
    const std::optional<QString> moved = setAside(filePath);
    note({QString::fromLatin1(entry->name), *odd, moved ? Notice::Done::movedAside : Notice::Done::refused});
    if (aside)
        *aside = moved;
    return moved ? Standing::setAside : Standing::refused;
}

} // namespace

Standing clear(const QString& filePath, qint64 most, const Entry* entry)
{
    return clearAside(filePath, most, entry, nullptr);
}

QString folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(u"Ferrow"_s);
}

QString path(const QString& name)
{
    return QDir(folder()).filePath(name);
}

std::optional<QString> write(const QString& filePath, const QByteArray& bytes)
{
    const QString dir = QFileInfo(filePath).absolutePath();
    if (!PrivateFolder::makePrivate(dir) || !QFileInfo(dir).isDir())
        return u"The folder %1 could not be made."_s.arg(QDir::toNativeSeparators(dir));
    // A folder there would refuse the rename for good, and a link would be written through.
    if (const Entry* entry = entryOf(filePath);
        entry && clear(filePath, entry->most, entry) == Standing::refused)
        return u"%1 is no file of this user's."_s.arg(QDir::toNativeSeparators(filePath));

    QSaveFile file(filePath);
    // The temporary file is made beside the target, so the final rename never crosses filesystems.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath), file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath), why);
    }
    // The rename below must not reach the disk before the data does, or a power cut could leave an
    // empty file under the real name.
    if (::fsync(static_cast<int>(file.handle())) != 0) {
        file.cancelWriting();
        return u"%1 could not be written to disk."_s.arg(QDir::toNativeSeparators(filePath));
    }
    if (!file.commit())
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath), file.errorString());
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

Contents read(const QString& filePath, qint64 cap, const Entry* entry)
{
    // A file of ours stands there as we wrote it or not at all: anything else is moved out of the
    // way, so that the next save makes the file anew and nothing that was there is lost.
    if (!entry)
        entry = entryOf(filePath);
    const bool ours = entry && entry->guarded;
    if (ours) {
        std::optional<QString> aside;
        switch (clearAside(filePath, entry->most, entry, &aside)) {
        case Standing::missing:
            return {Contents::Kind::missing, {}, std::nullopt};
        case Standing::setAside:
            return {Contents::Kind::missing, {}, aside};
        case Standing::refused:
            return {Contents::Kind::unreadable, {}, std::nullopt};
        case Standing::regular:
            break;
        }
    }
    // Opened without waiting and read only when it is a plain file: a FIFO or a device standing in
    // a state file's place would otherwise hold the launch, deaf even to SIGTERM, until something
    // writes to it.
    const int fd = ::open(QFile::encodeName(filePath).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (ours ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const QFileInfo info(filePath);
        return {info.exists() || info.isSymLink() ? Contents::Kind::unreadable : Contents::Kind::missing,
                {},
                std::nullopt};
    }
    struct stat status {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (ours && status.st_uid != ::geteuid()) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {Contents::Kind::unreadable, {}, std::nullopt};
    }
    // One byte past the cap tells an overgrown file from one exactly at it, whatever its size says
    // (a file in /proc, or one still growing).
    QByteArray bytes = file.read(cap + 1);
    if (file.error() != QFileDevice::NoError)
        return {Contents::Kind::unreadable, {}, std::nullopt};
    if (bytes.size() > cap) {
        bytes.truncate(cap);
        return {Contents::Kind::tooBig, std::move(bytes), std::nullopt};
    }
    return {Contents::Kind::read, std::move(bytes), std::nullopt};
}

int openToAppend(const QString& filePath, const Entry* entry)
{
    if (!entry)
        entry = entryOf(filePath);
    if (entry && clear(filePath, entry->most, entry) == Standing::refused)
        return -1;
    const int fd =
        ::open(QFile::encodeName(filePath).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int removeLeftovers(const QStringList& filePaths)
{
    int removed = 0;
    for (const QString& filePath : filePaths) {
        const QFileInfo target(filePath);
        if (filePath.isEmpty() || target.fileName().isEmpty())
            continue;
        const Entry* entry = entryOf(filePath);
        const Leftover leftover = entry ? entry->leftover : Leftover::saveFile;
        if (leftover == Leftover::none)
            continue;
        const QString prefix = target.fileName() + u'.';
        const QDir folder = target.absoluteDir();
        const QStringList names =
            folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks |
                                                  QDir::CaseSensitive);
        for (const QString& name : names) {
            if (isLeftover(leftover, QStringView(name).mid(prefix.size())) &&
                QFile::remove(folder.filePath(name)))
                ++removed;
        }
    }
    return removed;
}

bool remove(const QString& filePath)
{
    if (const Entry* entry = entryOf(filePath);
        entry && clear(filePath, entry->most, entry) == Standing::setAside)
        return true;
    QFile::remove(filePath);
    return !QFileInfo::exists(filePath) && !QFileInfo(filePath).isSymLink();
}

QString asideName(const QString& filePath, const QDateTime& when, int attempt)
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString stamp = when.toUTC().toString(u"yyyyMMdd-HHmmss"_s);
    if (attempt > 1)
        stamp += u'-' + QString::number(attempt);
    return QDir(info.path()).filePath(stem + u".unreadable-"_s + stamp + extension);
}

std::optional<QString> setAside(const QString& filePath, const QDateTime& when)
{
    const QByteArray from = QFile::encodeName(filePath);
    struct stat status {};
    if (::lstat(from.constData(), &status) != 0)
        return std::nullopt;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target = asideName(filePath, when, attempt);
        const QByteArray to = QFile::encodeName(target);
        // Never over an existing name, so an older set-aside file can never be overwritten, even by
        // a second instance racing us. A folder moves only by a rename; where the file system has
        // no such rename, link + unlink does the same for anything else.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            break;
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return target;
        }
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

} // namespace RcloneKit::StateFile
