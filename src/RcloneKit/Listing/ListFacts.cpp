/*
 * Answers from the two tables, so a value not yet filled in reads as unknown.
 */
#include "RcloneKit/Listing/ListFacts.h"

namespace RcloneKit {

QString ListFacts::kindKey(const RemoteEntry& entry)
{
    if (entry.isDir)
        return QStringLiteral("/");
    const QString name = entry.name();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension, as in fileKindOf.
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1).toLower();
}

qint64 ListFacts::size(const RemoteEntry& entry) const
{
    // The size listed on the folder entry itself is not used.
    if (entry.isDir)
        return folderSizes.value(entry.id, -1);
    return entry.size.value_or(-1);
}

QString ListFacts::kind(const RemoteEntry& entry) const
{
    return kinds.value(kindKey(entry));
}

} // namespace RcloneKit
