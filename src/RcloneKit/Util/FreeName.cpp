/*
 * Finds an unused name by testing the wanted one, then numbered variants, creating nothing.
 */
#include "RcloneKit/Util/FreeName.h"

#include <QFileInfo>

namespace RcloneKit {

namespace {

// Joined by hand: QDir::filePath takes a name that begins with ":" for one of Qt's resources.
bool taken(const QString& folder, const QString& name)
{
    const QFileInfo info(folder + u'/' + name);
    // exists() follows links, so a dangling one needs the second test.
    return info.exists() || info.isSymLink();
}

} // namespace

QString freeName(const QString& folder, const QString& name)
{
    // The root "/" becomes empty here; taken() puts the slash back.
    const QString dir = folder.endsWith(u'/') ? folder.chopped(1) : folder;
    if (!taken(dir, name))
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts no extension: ".profile" becomes ".profile 2", "a.tar.gz" becomes
    // "a.tar 2.gz".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    constexpr int last = 999;
    for (int n = 2; n < last; ++n) {
        const QString candidate = stem + u' ' + QString::number(n) + extension;
        if (!taken(dir, candidate))
            return candidate;
    }
    return stem + u' ' + QString::number(last) + extension;
}

} // namespace RcloneKit
