#include "Ferrow/Services/Desktop.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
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

struct HeldNotice {
    QPointer<QObject> owner;
    SystemDesktop::Notice say;
};

HeldNotice& notice()
{
    static HeldNotice held;
    return held;
}

void say(const QString& sentence, const QString& path)
{
    const HeldNotice& n = notice();
    if (n.owner && n.say)
        n.say(sentence, path);
}

// False when the opener could not be started at all: it is not installed.
bool xdgOpen(const QString& opener, const QString& path)
{
    return QProcess::startDetached(opener, {fileUrl(path)});
}

void openParent(const QString& opener, const QString& path)
{
    if (!xdgOpen(opener, QFileInfo(path).path()))
        say(SystemDesktop::noFileManagerSentence(), path);
}

} // namespace

SystemDesktop::SystemDesktop(QDBusConnection bus, QString opener)
    : m_bus(std::move(bus)), m_opener(std::move(opener))
{}

QString SystemDesktop::noOpenerSentence()
{
    return QStringLiteral("Ferrow found no program to open this with. Install xdg-utils, which gives "
                          "xdg-open, and a program for this kind of file.");
}

QString SystemDesktop::noFileManagerSentence()
{
    return QStringLiteral("Ferrow found no file manager to show this in. Install one, such as PCManFM or "
                          "Thunar, and xdg-utils.");
}

void SystemDesktop::setNotice(QObject* owner, Notice say)
{
    notice() = HeldNotice{owner, std::move(say)};
}

void SystemDesktop::clearNotice(const QObject* owner)
{
    if (notice().owner == owner)
        notice() = HeldNotice{};
}

void SystemDesktop::open(const QString& path)
{
    const QString full = absolute(path);
    if (!QFileInfo::exists(full))
        reveal(full);
    else if (!xdgOpen(m_opener, full))
        say(noOpenerSentence(), full);
}

void SystemDesktop::openAddress(const QUrl& address)
{
    // Only web addresses: a file or scheme handler is never started through here.
    const QString scheme = address.scheme();
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QProcess::startDetached(m_opener, {address.toString(QUrl::FullyEncoded)});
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
        openParent(m_opener, first);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << urls << QString();
    // Answered later, so that a file manager being started does not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener = m_opener, first](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             openParent(opener, first);
                         done->deleteLater();
                     });
}

} // namespace Ferrow
