/*
 * Maps a backend type to a symbol name by exact, case-sensitive comparison, with the cloud as the
 * fallback, so the result is never empty.
 */
#include "Ferrow/Brand/Icon.h"

namespace Ferrow::Icon {

QString symbolForRemoteType(const QString& type)
{
    static const QStringList servers = {QStringLiteral("sftp"), QStringLiteral("ftp"),
                                        QStringLiteral("smb"),  QStringLiteral("webdav"),
                                        QStringLiteral("http"), QStringLiteral("hdfs")};
    // Types reached over a server protocol share one symbol; a new one only needs adding to this
    // list.
    if (servers.contains(type))
        return QStringLiteral("server.rack");
    if (type == QLatin1String("local"))
        return QStringLiteral("internaldrive");
    if (type == QLatin1String("alias"))
        return QStringLiteral("link");
    if (type == QLatin1String("union") || type == QLatin1String("combine"))
        return QStringLiteral("folder.fill");
    if (type == QLatin1String("crypt"))
        return QStringLiteral("lock");
    return QStringLiteral("cloud");
}

} // namespace Ferrow::Icon
