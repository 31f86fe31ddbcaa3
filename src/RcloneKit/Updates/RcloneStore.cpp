/*
 * Manages the program files in one folder, asking the disk each time, as the object itself holds
 * nothing but the folder's path. A new program gets its place by rename, so whoever opens the live
 * path finds the old file or the new one, never a part of either. An install moves live to
 * previous and staged to live; rollback and restorePrevious go the other way, and recover clears
 * leftovers first.
 */
#include "RcloneKit/Updates/RcloneStore.h"

#include "RcloneKit/Updates/UpdateFailure.h"
#include "RcloneKit/Util/PrivateFolder.h"

#include <QFile>
#include <QUuid>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Unlike QFile::rename, this replaces an existing target, and in one step. It fails across file
// systems.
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
    // A failed lstat counts as absent, whatever the reason for the failure.
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

std::optional<QString> RcloneStore::identity(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(static_cast<qint32>(st.st_dev)).arg(static_cast<quint64>(st.st_ino));
}

QString RcloneStore::newStagingFolder() const
{
    wipeStaging();
    const QString folder = staging() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!PrivateFolder::makePrivate(folder))
        throw UpdateFailure::cannotSave();
    return folder;
}

void RcloneStore::wipeStaging() const
{
    // The error code keeps remove_all from throwing; what could not be removed stays for the next
    // wipe.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(native(staging()).toStdString()), ignored);
}

void RcloneStore::install(const QString& staged) const
{
    if (!PrivateFolder::makePrivate(m_folder))
        throw UpdateFailure::cannotSave();
    if (hasLive()) {
        // A leftover of this name would make the link below fail.
        removeFile(previousTemp());
        // A second name first, so that the old program is kept as the previous one in a single rename.
        if (::link(native(live()).constData(), native(previousTemp()).constData()) != 0)
            throw UpdateFailure::cannotSave();
        // From here until the last rename, live and previous name the same file, so a failure
        // there still leaves a working live program.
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

bool RcloneStore::restorePrevious() const
{
    return hasPrevious() && renameOver(previous(), live());
}

void RcloneStore::recover() const
{
    wipeStaging();
    // A leftover here is a second name for the live program's file, so nothing is lost with it.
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
