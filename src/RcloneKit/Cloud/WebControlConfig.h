#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace RcloneKit {

// The four places of the maker's cloud project (the realtime database, the identity service, the
// token service and the web control page) and its web API key, handed by value to every client of
// the project; nothing else in the program reads an address or the key.
struct WebControlConfig {
    QString apiKey;
    // Scheme and host (and port), no path.
    QUrl databaseURL;
    // Request paths are appended to these as path components.
    QUrl identityURL;
    QUrl tokenURL;
    // When present, every database address carries it as the query item "ns".
    std::optional<QString> databaseNamespace;
    QUrl pageURL;

    friend bool operator==(const WebControlConfig&, const WebControlConfig&) = default;

    // The live service's configuration, built once from the build's options; none in a build made
    // without them, which then makes no cloud request at all.
    static const std::optional<WebControlConfig>& production();

    // Local emulators of the three services, for development; nothing in the program calls it. The
    // identity and token addresses carry the real services' host names as their first path segment,
    // as the emulators expect.
    static WebControlConfig emulator(const QString& host, int authPort, int databasePort,
                                     const QString& databaseNamespace);

    // The web control page's pairing link for a code: the page's address with the path "/" and the
    // one query item "pair".
    QUrl linkURL(const QString& code) const;
};

} // namespace RcloneKit
