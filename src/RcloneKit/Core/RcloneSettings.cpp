/*
 * Builds a one-line text of the settings, with each flag list quoted by one helper and the
 * password reduced to "hidden" or "none", and streams that same text to QDebug.
 */
#include "RcloneKit/Core/RcloneSettings.h"

namespace RcloneKit {

namespace {

QString listForm(const QStringList& list)
{
    QStringList quoted;
    quoted.reserve(list.size());
    for (const QString& item : list) {
        QString escaped = item;
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // just added in front of a quote would be doubled as well. The item a"b comes out as
        // "a\"b".
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        quoted.append(u'"' + escaped + u'"');
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

} // namespace

QString RcloneSettings::description() const
{
    return QStringLiteral("RcloneSettings(executable: ") + executable + QStringLiteral(", configPath: ") +
           (configPath ? *configPath : QStringLiteral("none")) + QStringLiteral(", configPassword: ") +
           (configPassword ? QStringLiteral("hidden") : QStringLiteral("none")) +
           QStringLiteral(", transfers: ") + QString::number(transfers) + QStringLiteral(", extraFlags: ") +
           listForm(extraFlags) + QStringLiteral(", downloadFlags: ") + listForm(downloadFlags) +
           QStringLiteral(", uploadFlags: ") + listForm(uploadFlags) + QStringLiteral(", speedFlags: ") +
           listForm(speedFlags) + u')';
}

QDebug operator<<(QDebug debug, const RcloneSettings& settings)
{
    // Gives the caller's stream its own quoting and spacing settings back on return.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << settings.description();
    return debug;
}

} // namespace RcloneKit
