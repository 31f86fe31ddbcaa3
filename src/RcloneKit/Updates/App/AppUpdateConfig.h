#pragma once

#include "RcloneKit/Updates/UpdateNetwork.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <compare>
#include <optional>

namespace RcloneKit {

// Who the application is, where its own updates come from and how large a package may be. An install
// is a folder named `appName` holding bin/<executable>, lib/, share/ferrow/ and app-info.json; a
// package is a zip of exactly that folder. Plain value, any thread.
struct AppUpdateConfig {
    // What app-info.json must name.
    QString identifier = QStringLiteral("halvane.ferrow");
    QString executable = QStringLiteral("ferrow");
    // The install folder's name: the one top-level item a package may hold, and the staged copy's name.
    QString appName = QStringLiteral("Ferrow");
    // The binary OpenPGP keyring with the maker's key that signs every "latest.json"; empty: none.
    QString keyring;
    QString gpgv = QStringLiteral("/usr/bin/gpgv");
    // The manifest's address at each mirror, tried in order.
    QList<QUrl> manifestURLs;
    // Lower-case hosts a package address may name; each admits its subdomains.
    QStringList trustedHosts;
    qint64 maxZip = 41'943'040;
    qint64 maxUnpacked = 104'857'600;
    // The folder name a copy takes when it is installed for this user; `appName` when absent.
    std::optional<QString> installName = QStringLiteral("Ferrow");

    // The build's configuration: the mirrors, hosts and key the build was made with.
    static const AppUpdateConfig& ferrow();
    // The path every mirror serves the manifest at.
    static QString manifestPath() { return QStringLiteral("/ferrow/latest.json"); }
    // The detached, ASCII-armoured signature published beside a manifest.
    static QUrl signatureURL(const QUrl& manifest);

    // Without a key nothing a mirror says could be proved, and without mirrors there is nothing to ask:
    // the self-update is then off, makes no request and says "not available in this build".
    bool isAvailable() const { return !keyring.isEmpty() && !manifestURLs.isEmpty(); }
    // HTTPS exactly as written, and a host that is trusted or a subdomain of a trusted one.
    bool isTrusted(const QUrl& url) const;
    // The network the self-update reaches its mirrors over: 65,536 bytes of text (a manifest and its
    // signature), `maxZip` bytes of download, redirects only to the trusted hosts.
    HttpsUpdateNetwork::Options networkOptions() const;
};

// A version of one to three numbers of at most four digits each ("1.2", "01.2.10"); 1.2 equals 1.2.0.
class AppVersion {
public:
    static std::optional<AppVersion> from(const QString& text);

    // As given: the form written to files and compared where texts are compared.
    const QString& text() const { return m_text; }
    const QList<int>& numbers() const { return m_numbers; }

    bool operator==(const AppVersion& other) const { return (*this <=> other) == 0; }
    std::strong_ordering operator<=>(const AppVersion& other) const;

private:
    AppVersion(QString text, QList<int> numbers) : m_text(std::move(text)), m_numbers(std::move(numbers)) {}
    QString m_text;
    QList<int> m_numbers;
};

} // namespace RcloneKit
