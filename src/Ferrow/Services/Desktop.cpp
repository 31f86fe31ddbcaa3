#include "Ferrow/Services/Desktop.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace Ferrow {

namespace {

QString absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A file URL rather than the path: xdg-open takes no name starting with "-" for an option, and a
// line break or a space in a name travels percent-encoded.
QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void xdgOpen(const QString& path)
{
    QProcess::startDetached(QStringLiteral("xdg-open"), {fileUrl(path)});
}

void openParent(const QString& path)
{
    xdgOpen(QFileInfo(path).path());
}

} // namespace

SystemDesktop::SystemDesktop(QDBusConnection bus) : m_bus(std::move(bus)) {}

void SystemDesktop::open(const QString& path)
{
    const QString full = absolute(path);
    if (QFileInfo::exists(full))
        xdgOpen(full);
    else
        reveal(full);
}

void SystemDesktop::openAddress(const QUrl& address)
{
    // Only web addresses: a file or scheme handler is never started through here.
    const QString scheme = address.scheme();
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QProcess::startDetached(QStringLiteral("xdg-open"), {address.toString(QUrl::FullyEncoded)});
}

void SystemDesktop::reveal(const QString& path)
{
    revealAll({path});
}

void SystemDesktop::revealAll(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QStringList full;
    QStringList urls;
    for (const QString& path : paths) {
        full.append(absolute(path));
        urls.append(fileUrl(full.constLast()));
    }
    const QString first = full.constFirst();
    if (!m_bus.isConnected()) {
        openParent(first);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << urls << QString();
    // Answered later, so that a file manager being started does not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [first](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             openParent(first);
                         done->deleteLater();
                     });
}

} // namespace Ferrow
