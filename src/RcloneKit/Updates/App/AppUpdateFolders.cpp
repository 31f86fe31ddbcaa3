/*
 * Chooses the folders an update works in and keeps its small records there between launches, along
 * with a size-limited log. The version tried and the swap are recorded in the private home folder,
 * while "ready.json" lies in the stage folder and disappears with it. Readers treat a marker that
 * is missing, too long or malformed as no marker, so callers need no error path. Notes pass
 * through a shared, locked list until the journal is on, and `journalHeldNotes` then hands them
 * over.
 */
#include "RcloneKit/Updates/App/AppUpdateFolders.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Once past the limit the log is cut to its last 32,768 bytes. The gap between the two numbers
// means that a cut happens only now and then, not at every line.
constexpr qint64 kLogLimit = 65'536;
constexpr qint64 kLogKept = 32'768;

// The notes held for the journal until it starts; a process that never starts one keeps no more.
constexpr qsizetype kMostHeldNotes = 64;

// `lock` guards `notes`, as notes may come from several threads.
struct HeldNotes {
    QMutex lock;
    QStringList notes;
};

HeldNotes& heldNotes()
{
    static HeldNotes held;
    return held;
}

void journalNote(const QString& note)
{
    Journal::info(JournalArea::update, u"app_note"_s, {{u"note"_s, JournalValue::message(note)}});
}

// The markers are a few hundred bytes; anything longer is not ours and is not read whole.
constexpr qint64 kMostMarkerBytes = 65'536;

// Gives an empty object for a file that was not read or does not hold a JSON object, so a caller
// simply finds its fields missing.
QJsonObject markerObject(const QString& path)
{
    const StateFile::Contents read = StateFile::read(path, kMostMarkerBytes);
    if (read.kind != StateFile::Contents::Kind::read)
        return {};
    return QJsonDocument::fromJson(read.bytes).object();
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    return !StateFile::write(path, bytes).has_value();
}

} // namespace

AppUpdateFolders AppUpdateFolders::standard(const QString& dataFolder, const QString& install,
                                            const AppUpdateConfig& config)
{
    // The private folder, used for everything when there is no usable place beside the install.
    const QString home = QDir(dataFolder).filePath(u"Ferrow/App Update"_s);
    const QFileInfo installed(install);
    const QString holder = installed.absolutePath();
    // The parent folder is tested, not the install itself, because the spool is created in it: for
    // /opt/Ferrow that is /opt, and the spool is /opt/.Ferrow-update.
    if (install.isEmpty() || ::access(QFile::encodeName(holder).constData(), W_OK) != 0)
        return AppUpdateFolders(home);
    const QString spool = QDir(holder).filePath(u'.' + config.appName + u"-update"_s);
    // Someone else's spool stays where it is, unused: the private folder is safe, if slower.
    if (folderProblem(spool))
        return AppUpdateFolders(home);
    return AppUpdateFolders(home, spool);
}

// Creates the folder and its missing parents one level at a time, so that each new one is open to
// its owner only. Folders that exist keep their permissions. A failure is not reported; it shows
// when the caller writes there.
void AppUpdateFolders::make(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        // Put in front, so the outermost comes first: with only /a present, /a/b/c gives /a/b,
        // then /a/b/c.
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        // The root is its own parent, and without this stop the walk would not end.
        if (up == at)
            break;
        at = up;
    }
    for (const QString& path : missing) {
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
    }
}

std::optional<AppVersion> AppUpdateFolders::tried() const
{
    const StateFile::Contents read = StateFile::read(m_home + u"/tried"_s, kMostMarkerBytes);
    if (read.kind != StateFile::Contents::Kind::read)
        return std::nullopt;
    // Surrounding white space is allowed; text that is no version counts as nothing tried.
    return AppVersion::from(QString::fromUtf8(read.bytes).trimmed());
}

void AppUpdateFolders::setTried(const AppVersion& version) const
{
    make(m_home);
    writeAtomically(m_home + u"/tried"_s, version.text().toUtf8());
}

void AppUpdateFolders::clearTried() const
{
    QFile::remove(m_home + u"/tried"_s);
}

std::optional<AppUpdateFolders::Staged> AppUpdateFolders::staged() const
{
    const QJsonObject object = markerObject(stage() + u"/ready.json"_s);
    const QJsonValue version = object.value(u"version"_s);
    const QJsonValue package = object.value(u"sha256"_s);
    const QJsonValue tree = object.value(u"tree"_s);
    // All three values must be there. A mark without the tree's digest could not vouch for the
    // staged copy, so it counts as nothing staged.
    if (!version.isString() || !package.isString() || !tree.isString() || package.toString().isEmpty() ||
        tree.toString().isEmpty())
        return std::nullopt;
    const std::optional<AppVersion> named = AppVersion::from(version.toString());
    if (!named)
        return std::nullopt;
    return Staged{*named, package.toString(), tree.toString()};
}

std::optional<AppVersion> AppUpdateFolders::stagedVersion() const
{
    const std::optional<Staged> found = staged();
    return found ? std::optional(found->version) : std::nullopt;
}

bool AppUpdateFolders::markStaged(const Staged& staged) const
{
    const QJsonObject object{
        {u"version"_s, staged.version.text()}, {u"sha256"_s, staged.package}, {u"tree"_s, staged.tree}};
    return writeAtomically(stage() + u"/ready.json"_s, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Gives a reason not to use the folder, or nothing. A missing folder is no problem, since `make`
// would create it for its owner alone.
std::optional<QString> AppUpdateFolders::folderProblem(const QString& folder)
{
    struct stat facts {};
    // lstat does not follow a link at the path itself, so a link to a folder is reported as not a
    // folder.
    if (::lstat(QFile::encodeName(folder).constData(), &facts) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(u"its folder cannot be looked at"_s);
    if (!S_ISDIR(facts.st_mode))
        return u"its folder is not a folder"_s;
    if (facts.st_uid != ::geteuid())
        return u"its folder belongs to another user"_s;
    // Mode 0755 passes; 0775 and 0777 do not, because another user could then swap files inside.
    if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return u"its folder may be written by others"_s;
    return std::nullopt;
}

std::optional<QString> AppUpdateFolders::problem() const
{
    for (const QString& folder : {m_spool, stage()})
        if (const std::optional<QString> found = folderProblem(folder))
            return found;
    return std::nullopt;
}

bool AppUpdateFolders::markSwap(const Swap& swap) const
{
    // The home folder may not exist yet on the first swap.
    make(m_home);
    const QJsonObject object{{u"install"_s, swap.install}, {u"previous"_s, swap.previous}};
    return writeAtomically(m_home + u"/swap.json"_s, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<AppUpdateFolders::Swap> AppUpdateFolders::swap() const
{
    const QJsonObject object = markerObject(m_home + u"/swap.json"_s);
    const QString install = object.value(u"install"_s).toString();
    const QString previous = object.value(u"previous"_s).toString();
    // Half a record is of no use: without both paths it counts as no swap.
    if (install.isEmpty() || previous.isEmpty())
        return std::nullopt;
    return Swap{install, previous};
}

void AppUpdateFolders::clearSwap() const
{
    QFile::remove(m_home + u"/swap.json"_s);
}

void AppUpdateFolders::cleanStage() const
{
    // Takes the staged app and its mark together, so neither is left without the other.
    QDir(stage()).removeRecursively();
}

QByteArray AppUpdateFolders::logLine(const QString& note)
{
    // The process number tells apart the lines of two copies that write to the same log.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + " [" +
           QByteArray::number(QCoreApplication::applicationPid()) + "] " + note.toUtf8() + '\n';
}

void AppUpdateFolders::journalHeldNotes()
{
    QStringList notes;
    {
        const QMutexLocker locked(&heldNotes().lock);
        // Takes the whole list under the lock and journals after letting go, so other threads can
        // log meanwhile. The list is left empty, so a second call repeats nothing.
        notes.swap(heldNotes().notes);
    }
    for (const QString& note : std::as_const(notes))
        journalNote(note);
}

// Sends a note to the journal, or to the held list while that is off, then to standard error and,
// unless `quiet`, to the log file.
void AppUpdateFolders::log(const QString& note, bool quiet) const
{
    if (Journal::isOn()) {
        journalNote(note);
    } else {
        const QMutexLocker locked(&heldNotes().lock);
        // Once the list is full, further notes miss the journal but still reach standard error and
        // the file.
        if (heldNotes().notes.size() < kMostHeldNotes)
            heldNotes().notes.append(note);
    }
    const QByteArray line = logLine(note);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
    if (quiet)
        return;
    make(m_home);
    const QString path = logFile();
    // A missing file has size 0 here and is not cut.
    if (QFileInfo(path).size() > kLogLimit) {
        // Cut in place, not atomically: the first kept line may begin mid-way, which a reader of a
        // diagnosis tolerates better than a log that never shrinks.
        QFile file(path);
        if (file.open(QIODevice::ReadWrite)) {
            // For a file of 70,000 bytes reading starts at 37,232.
            file.seek(file.size() - kLogKept);
            const QByteArray kept = file.read(kLogKept);
            // The file is emptied only when the whole tail is in memory; after a short read it
            // stays as it was.
            if (kept.size() == kLogKept) {
                file.resize(0);
                file.seek(0);
                file.write(kept);
            }
        }
    }
    // One write at the end of the file: the other copy of the program may be appending too.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        // Set before the line is written, so a file just created is already closed to other users
        // when the text arrives.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(line);
    }
}

} // namespace RcloneKit
