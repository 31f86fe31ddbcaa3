#include "Ferrow/Services/Trash.h"

#include "RcloneKit/Util/DiskThreads.h"

#include <QFile>
#include <QFileInfo>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace Ferrow {

QString TrashError::errorDescription() const
{
    switch (m_case) {
    case Case::gone:
        return QStringLiteral("It is not there any more.");
    case Case::denied:
        return QStringLiteral("The system does not let Ferrow change the folder that holds it.");
    case Case::noTrash:
        return QStringLiteral("Its disk has no Trash that Ferrow can use, so it stays where it is.");
    case Case::nameTooLong:
        return QStringLiteral("Its name is too long for the Trash, so it stays where it is.");
    case Case::failed:
        break;
    }
    return QStringLiteral("The system could not move it to the Trash.");
}

QString TrashError::word() const
{
    switch (m_case) {
    case Case::gone:
        return QStringLiteral("gone");
    case Case::denied:
        return QStringLiteral("denied");
    case Case::noTrash:
        return QStringLiteral("no_trash");
    case Case::nameTooLong:
        return QStringLiteral("name_too_long");
    case Case::failed:
        break;
    }
    return QStringLiteral("failed");
}

namespace {

TrashError::Case caseOf(const GError* error)
{
    if (error->domain != G_IO_ERROR)
        return TrashError::Case::failed;
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
        return TrashError::Case::gone;
    case G_IO_ERROR_PERMISSION_DENIED:
    case G_IO_ERROR_READ_ONLY:
        return TrashError::Case::denied;
    // GIO says "not supported" for a disk without a usable trash (and for system mounts it will not
    // trash on); a home trash that cannot be made fails with the error of its folder.
    case G_IO_ERROR_NOT_SUPPORTED:
    case G_IO_ERROR_NOT_DIRECTORY:
        return TrashError::Case::noTrash;
    // GIO names the .trashinfo after the item, and the disk refuses that longer name.
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return TrashError::Case::nameTooLong;
    default:
        return TrashError::Case::failed;
    }
}

} // namespace

namespace Trash {

void move(const QString& path)
{
    moveNative(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
}

void moveNative(const QByteArray& native)
{
    // GIO writes the note "<name>.trashinfo" through a temporary "<name>.trashinfo.XXXXXX", and a
    // second item of one name becomes "<name>.2": past 255 bytes it fails, or for the temporary alone
    // reports success and leaves an empty note that no file manager can put back. Such names are
    // refused before GIO is asked.
    if (native.size() - native.lastIndexOf('/') - 1 > longestName)
        throw TrashError(TrashError::Case::nameTooLong);
    GFile* file = g_file_new_for_path(native.constData());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved)
        return;
    const TrashError::Case why = error ? caseOf(error) : TrashError::Case::failed;
    if (error)
        g_error_free(error);
    throw TrashError(why);
}

QCoro::Task<void> moveOffMain(QString path)
{
    // A named lambda: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    auto work = [path = std::move(path)] {
        move(path);
        return true;
    };
    co_await RcloneKit::DiskThreads::walk(std::move(work));
}

} // namespace Trash

} // namespace Ferrow
