#include "RcloneKit/Util/StateFile.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::StateFile {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kLine = 4096;
constexpr qint64 kAny = std::numeric_limits<qint64>::max();
// A save writes a few megabytes at most and takes seconds even on a slow network file system: a
// temporary of the older form younger than this may be another process's save still under way.
constexpr qint64 kSaveTakesSeconds = 10 * 60;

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

// What each path had standing in its place when the routine last refused it, for the window, which
// tells the user long after the read moved it out of the way.
struct Found {
    std::mutex mutex;
    QHash<QString, QString> kinds;
};

Found& found()
{
    static Found state;
    return state;
}

void recordFound(const QString& filePath, const QString& kind)
{
    Found& state = found();
    const std::lock_guard lock(state.mutex);
    state.kinds.insert(QFileInfo(filePath).absoluteFilePath(), kind);
}

// The temporaries this process is writing now, which a sweep made while they are written (the
// pictures' store sweeps when it loads) must not take for a killed writer's.
struct Writing {
    std::mutex mutex;
    QSet<QString> paths;
};

Writing& writing()
{
    static Writing state;
    return state;
}

bool isBeingWritten(const QString& path)
{
    Writing& state = writing();
    const std::lock_guard lock(state.mutex);
    return state.paths.contains(path);
}

class WritingNow {
public:
    explicit WritingNow(QString path) : m_path(std::move(path))
    {
        const std::lock_guard lock(writing().mutex);
        writing().paths.insert(m_path);
    }
    ~WritingNow()
    {
        const std::lock_guard lock(writing().mutex);
        writing().paths.remove(m_path);
    }
    Q_DISABLE_COPY_MOVE(WritingNow)

private:
    QString m_path;
};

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

// The temporary a save of `name` writes before it is renamed into place: the program's name and its
// process, which no user's copy ("ferrow.json.backup", "uploads.json.2025ok") is ever called.
QString temporaryName(const QString& name)
{
    return name + u".ferrow-"_s + QString::number(::getpid()) + u'-' +
           QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
}

// The process a temporary of that form names, from what follows "<name>."; none for any other.
std::optional<qint64> temporaryPid(QStringView suffix)
{
    if (!suffix.startsWith(u"ferrow-"))
        return std::nullopt;
    const QList<QStringView> parts = suffix.mid(7).split(u'-');
    bool ok = false;
    const qint64 pid = parts.size() == 2 ? parts.first().toLongLong(&ok) : 0;
    if (!ok || pid <= 0 || parts.last().size() != 8 || !isHex(parts.last()))
        return std::nullopt;
    return pid;
}

// Whether `bytes` is a whole file of the kind `stateName` names: a JSON document for the JSON files,
// a picture up to its end chunk for the pictures; for the rest, a line of text, any that is not empty.
bool isWhole(const QString& stateName, const QByteArray& bytes)
{
    if (stateName.endsWith(u".json"_s)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        return error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
    }
    if (stateName.endsWith(u".png"_s)) {
        static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
        static const QByteArray end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        return bytes.startsWith(signature) && bytes.endsWith(end);
    }
    return !bytes.trimmed().isEmpty();
}

// Whether the file at `path`, named as QSaveFile names its temporaries ("<name>.XXXXXX"), can only be
// what a killed save of `stateName` left: a regular file of this user's that is not a whole file of
// that kind (a copy the user made is) and older than any save takes (a younger one may be another
// process's save under way). QSettings still names its temporaries so, where the file system has no
// unnamed ones, and the program's earlier versions named all of theirs so.
bool isTornSave(const QString& path, const QString& stateName, qint64 nowSeconds)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile file;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        qint64(status.st_size) > kMostBytes ||
        nowSeconds - qint64(status.st_mtim.tv_sec) < kSaveTakesSeconds ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray bytes = file.read(kMostBytes + 1);
    return file.error() == QFileDevice::NoError && bytes.size() <= kMostBytes && !isWhole(stateName, bytes);
}

// Whether `name`, beside the file `stateName` in `folder`, is what a killed writer of `leftover` left.
bool isLeftover(Leftover leftover, const QDir& folder, const QString& stateName, const QString& name,
                qint64 nowSeconds)
{
    const QStringView suffix = QStringView(name).mid(stateName.size() + 1);
    if (const std::optional<qint64> pid = temporaryPid(suffix)) {
        // Another live process may be about to rename its save into place; ours has none at
        // launch but what it is writing this moment.
        return (*pid == ::getpid() || !pidAlive(*pid)) && !isBeingWritten(folder.filePath(name));
    }
    switch (leftover) {
    case Leftover::none:
        return false;
    case Leftover::saveFile:
        return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), isAsciiLetterOrDigit) &&
               isTornSave(folder.filePath(name), stateName, nowSeconds);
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

// Whether a link in the entry's place may lead to the file itself: a store's, whose file a user may
// keep with the dotfiles and link in; never a lock's, the key's or the marker's, which are the
// program's own by their name alone (a lock is taken and dropped by it, and a key linked in from
// elsewhere would be a key someone else chose).
bool followsLinks(const Entry& entry)
{
    return entry.guarded && entry.most == kAny;
}

// The file the link at `native` leads to, by its own name, when that is a regular file of this
// user's no larger than `most`; none for any other target or none at all.
std::optional<QString> linkedFile(const QByteArray& native, qint64 most)
{
    struct stat target {};
    if (::stat(native.constData(), &target) != 0 || oddness(target, most))
        return std::nullopt;
    char* real = ::realpath(native.constData(), nullptr);
    if (!real)
        return std::nullopt;
    const QString path = QFile::decodeName(real);
    std::free(real);
    return path;
}

// What a link that is not followed is called: "huge" when it leads to a file of this user's that is
// only too big, else "link".
QString unfollowedKind(const QByteArray& native)
{
    struct stat target {};
    return ::stat(native.constData(), &target) == 0 && !oddness(target, kAny) ? u"huge"_s : u"link"_s;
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

// `linkMost` bounds what a followed link may lead to, where a read's cap is below the entry's bound.
Standing clearAside(const QString& filePath, qint64 most, const Entry* entry, std::optional<QString>* aside,
                    qint64 linkMost)
{
    const QByteArray native = QFile::encodeName(filePath);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return errno == ENOENT ? Standing::missing : Standing::refused;
    std::optional<QString> odd = oddness(status, most);
    if (!entry)
        entry = entryOf(filePath);
    if (odd && entry && S_ISLNK(status.st_mode) && followsLinks(*entry))
        odd = linkedFile(native, std::min(most, linkMost)) ? std::nullopt
                                                           : std::optional(unfollowedKind(native));
    if (!odd)
        return Standing::regular;
    if (!entry || !entry->guarded)
        return Standing::refused;
    const std::optional<QString> moved = setAside(filePath);
    recordFound(filePath, *odd);
    note({QString::fromLatin1(entry->name), *odd, moved ? Notice::Done::movedAside : Notice::Done::refused});
    if (aside)
        *aside = moved;
    return moved ? Standing::setAside : Standing::refused;
}

// What a write of `filePath` replaces: the file itself, or for a link let stand (a guarded file's, or
// any link off the table, as the user made it) the file it leads to, so that the link stays.
QString writtenFile(const QString& filePath, const Entry* entry)
{
    const QByteArray native = QFile::encodeName(filePath);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return filePath;
    if (entry)
        return linkedFile(native, entry->most).value_or(filePath);
    QFileInfo target(filePath);
    for (int depth = 0; depth < 40 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target.isSymLink() ? filePath : target.absoluteFilePath();
}

// The sweep of one folder for what a killed writer of `stateName` left there.
int removeBeside(const QDir& folder, const QString& stateName, Leftover leftover, qint64 nowSeconds)
{
    int removed = 0;
    const QString prefix = stateName + u'.';
    const QStringList names = folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System |
                                                                    QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QString& name : names) {
        if (name.startsWith(prefix) && isLeftover(leftover, folder, stateName, name, nowSeconds) &&
            QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

Standing clear(const QString& filePath, qint64 most, const Entry* entry)
{
    return clearAside(filePath, most, entry, nullptr, most);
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
    // A folder there would refuse the rename for good, and a link to anything but a file of this
    // user's would be written through.
    // A file of ours past its bound is replaced like any other where nothing is moved aside.
    const Entry* entry = entryOf(filePath);
    if (entry && clear(filePath, entry->guarded ? entry->most : kAny, entry) == Standing::refused)
        return u"%1 is no file of this user's."_s.arg(QDir::toNativeSeparators(filePath));

    // The temporary lies beside the file it replaces, so the final rename never crosses file systems
    // and a link's target is replaced where it lies.
    const QString target = writtenFile(filePath, entry);
    const QFileInfo targetInfo(target);
    const QString temporary = targetInfo.absoluteDir().filePath(temporaryName(targetInfo.fileName()));
    const WritingNow noted(temporary);
    const QByteArray tmp = QFile::encodeName(temporary);
    const int fd =
        ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
    // The rename below must not reach the disk before the data does, or a power cut could leave an
    // empty file under the real name.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int why = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(tmp.constData());
        return u"%1 could not be written: %2"_s.arg(
            QDir::toNativeSeparators(filePath), QString::fromLocal8Bit(std::strerror(written ? EIO : why)));
    }
    if (::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0) {
        const int renameWhy = errno;
        ::unlink(tmp.constData());
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(filePath),
                                                    QString::fromLocal8Bit(std::strerror(renameWhy)));
    }
    // Make the rename itself durable.
    const int dirFd =
        ::open(QFile::encodeName(targetInfo.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    QString opened = filePath;
    if (ours) {
        std::optional<QString> aside;
        switch (clearAside(filePath, entry->most, entry, &aside, cap)) {
        case Standing::missing:
            return {Contents::Kind::missing, {}, std::nullopt};
        case Standing::setAside:
            return {Contents::Kind::missing, {}, aside};
        case Standing::refused:
            return {Contents::Kind::unreadable, {}, std::nullopt};
        case Standing::regular:
            break;
        }
        // A link let stand leads to a file of this user's: that file is opened by its own name, so
        // that nothing put in the link's place since is followed.
        if (QFileInfo(filePath).isSymLink()) {
            const std::optional<QString> linked =
                linkedFile(QFile::encodeName(filePath), std::min(entry->most, cap));
            if (!linked)
                return {Contents::Kind::unreadable, {}, std::nullopt};
            opened = *linked;
        }
    }
    // Opened without waiting and read only when it is a plain file: a FIFO or a device standing in
    // a state file's place would otherwise hold the launch, deaf even to SIGTERM, until something
    // writes to it.
    const int fd = ::open(QFile::encodeName(opened).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (ours ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const QFileInfo info(filePath);
        return {info.exists() || info.isSymLink() ? Contents::Kind::unreadable : Contents::Kind::missing,
                {},
                std::nullopt};
    }
    struct stat status {};
    QFile file;
    // What was opened is judged again on the descriptor itself: a file swapped in since the look
    // above is never read.
    const bool linked = opened != filePath;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (ours && status.st_uid != ::geteuid()) ||
        (linked && qint64(status.st_size) > std::min(entry->most, cap)) ||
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

std::optional<QString> foundAt(const QString& filePath)
{
    Found& state = found();
    const std::lock_guard lock(state.mutex);
    const auto kind = state.kinds.constFind(QFileInfo(filePath).absoluteFilePath());
    return kind == state.kinds.constEnd() ? std::nullopt : std::optional(*kind);
}

int openToAppend(const QString& filePath, const Entry* entry)
{
    if (!entry)
        entry = entryOf(filePath);
    if (entry && clear(filePath, entry->most, entry) == Standing::refused)
        return -1;
    // A link let stand is opened at the file it leads to, which is there: nothing is made through it.
    const bool linked = entry && QFileInfo(filePath).isSymLink();
    const std::optional<QString> target =
        linked ? linkedFile(QFile::encodeName(filePath), entry->most) : std::optional(filePath);
    if (!target)
        return -1;
    const int fd = ::open(
        QFile::encodeName(*target).constData(),
        O_WRONLY | O_APPEND | (linked ? 0 : O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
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
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int removed = 0;
    for (const QString& filePath : filePaths) {
        const QFileInfo target(filePath);
        if (filePath.isEmpty() || target.fileName().isEmpty())
            continue;
        const Entry* entry = entryOf(filePath);
        const Leftover leftover = entry ? entry->leftover : Leftover::saveFile;
        removed += removeBeside(target.absoluteDir(), target.fileName(), leftover, now);
        // A save through a link the user keeps leaves its temporary beside the file linked to.
        if (entry && followsLinks(*entry) && target.isSymLink()) {
            if (const std::optional<QString> linked = linkedFile(QFile::encodeName(filePath), entry->most)) {
                const QFileInfo file(*linked);
                removed += removeBeside(file.absoluteDir(), file.fileName(), leftover, now);
            }
        }
    }
    return removed;
}

bool remove(const QString& filePath, const Entry* entry)
{
    if (!entry)
        entry = entryOf(filePath);
    if (entry) {
        switch (clear(filePath, entry->most, entry)) {
        case Standing::missing:
        case Standing::setAside:
            return true;
        case Standing::refused:
            return false;
        case Standing::regular:
            break;
        }
    }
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
