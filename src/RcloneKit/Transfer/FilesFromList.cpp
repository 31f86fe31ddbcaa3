/*
 * Writes the names as UTF-8 lines to a file in the private folder, which takes its final place
 * only at the commit, so a failed write leaves no partial list there.
 */
#include "RcloneKit/Transfer/FilesFromList.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QSaveFile>

namespace RcloneKit::FilesFromList {

QString write(const QStringList& names, const QUuid& id)
{
    const std::optional<QString> folder = PrivateFolder::runtime();
    if (!folder)
        throw WriteError(QStringLiteral("Ferrow's private temporary folder could not be made."));
    const QString path =
        QDir(*folder).filePath(id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt"));

    QByteArray body;
    for (const QString& name : names) {
        body += name.toUtf8();
        body += '\n';
    }
    // Without names the file holds one blank line, not zero bytes.
    if (names.isEmpty())
        body = "\n";

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw WriteError(file.errorString());
    // Narrowed before any name is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(body) != body.size() || !file.commit())
        throw WriteError(file.errorString());
    return path;
}

} // namespace RcloneKit::FilesFromList
