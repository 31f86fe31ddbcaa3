/*
 * Keeps the current program and the one before it under two fixed names in one folder, and swaps
 * them by renaming. A new program goes into a fresh staging folder first; install then moves it to
 * the live name after keeping the old one as the previous. A rollback or restore renames the
 * previous one back, and recover clears what an interrupted install left behind. The object holds
 * just the folder's path, so the state is what lies on disk.
 */
#include "RcloneKit/Core/RcloneStore.h"

#include "RcloneKit/Updates/UpdateFailure.h"

#include <QDir>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit {

namespace {

// Our folders are private to the user.
constexpr mode_t kFolderMode = 0700;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Creates the folder and any missing parents, each with our mode.
bool makePath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    struct stat st {};
    if (::stat(native(clean).constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // A slash at index 0, or none at all, ends the recursion: the parent is then the root or the
    // current folder.
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0 && !makePath(clean.left(slash)))
        return false;
    if (::mkdir(native(clean).constData(), kFolderMode) == 0)
        return true;
    // Something else may have created the folder since the first stat; that counts as success as
    // long as it is a directory.
    return errno == EEXIST && ::stat(native(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool renameOver(const QString& from, const QString& to)
{
    return std::rename(native(from).constData(), native(to).constData()) == 0;
}

void removeFile(const QString& path)
{
    ::unlink(native(path).constData());
}

} // namespace

RcloneStore::RcloneStore(QString folder) : m_folder(std::move(folder)) {}

QString RcloneStore::live() const
{
    return m_folder + QStringLiteral("/rclone");
}

QString RcloneStore::previous() const
{
    return m_folder + QStringLiteral("/rclone.previous");
}

QString RcloneStore::previousTemp() const
{
    return m_folder + QStringLiteral("/rclone.previous.tmp");
}

QString RcloneStore::staging() const
{
    return m_folder + QStringLiteral("/staging");
}

bool RcloneStore::exists(const QString& path)
{
    // lstat looks at the link itself, so a symbolic link whose target is gone still exists here.
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

std::optional<QString> RcloneStore::identity(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    // Device and inode, such as "5:42": a rename within the file system keeps this text, whatever
    // the name becomes.
    return QStringLiteral("%1:%2").arg(static_cast<qint32>(st.st_dev)).arg(static_cast<quint64>(st.st_ino));
}

QString RcloneStore::newStagingFolder() const
{
    // Folders handed out by earlier calls go too, so one staged program can be pending at a time.
    wipeStaging();
    const QString folder = staging() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!makePath(folder))
        throw UpdateFailure::cannotSave();
    return folder;
}

void RcloneStore::wipeStaging() const
{
    // With an error code, remove_all reports a failure here instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(native(staging()).toStdString()), ignored);
}

void RcloneStore::install(const QString& staged) const
{
    if (!makePath(m_folder))
        throw UpdateFailure::cannotSave();
    if (hasLive()) {
        // link refuses a name that already exists, so a leftover would make every later install
        // fail.
        removeFile(previousTemp());
        // A second name first, so that the old program is kept as the previous one in a single rename.
        if (::link(native(live()).constData(), native(previousTemp()).constData()) != 0)
            throw UpdateFailure::cannotSave();
        // The live name stays in place throughout this step.
        if (!renameOver(previousTemp(), previous())) {
            removeFile(previousTemp());
            throw UpdateFailure::cannotSave();
        }
    }
    if (!renameOver(staged, live()))
        throw UpdateFailure::cannotSave();
}

void RcloneStore::rollback() const
{
    // Without a previous program, undoing an install means having none.
    if (!hasPrevious()) {
        removeLive();
        return;
    }
    if (!renameOver(previous(), live()))
        throw UpdateFailure::cannotSave();
}

void RcloneStore::removeLive() const
{
    removeFile(live());
}

// Unlike rollback, leaves the live program alone when there is no previous one, and reports
// failure as false instead of throwing.
bool RcloneStore::restorePrevious() const
{
    return hasPrevious() && renameOver(previous(), live());
}

void RcloneStore::recover() const
{
    wipeStaging();
    // A leftover from between the link and the rename in install is a second name of the live
    // program, so removing it loses nothing.
    removeFile(previousTemp());
    if (hasLive())
        return;
    if (hasPrevious())
        renameOver(previous(), live());
}

bool RcloneStore::hasQuarantine(const QString&)
{
    return false;
}

void RcloneStore::stripQuarantine(const QString&) {}

} // namespace RcloneKit
