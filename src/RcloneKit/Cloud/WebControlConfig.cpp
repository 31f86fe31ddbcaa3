#include "RcloneKit/Cloud/WebControlConfig.h"

// Generated from the build's options (src/RcloneKit/CMakeLists.txt), never kept in the sources.
#include "RcloneKit/Cloud/CloudEndpoints.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

std::optional<WebControlConfig> buildProduction()
{
    if (!CloudEndpoints::available)
        return std::nullopt;
    return WebControlConfig{
        .apiKey = QString::fromUtf8(CloudEndpoints::apiKey),
        .databaseURL = QUrl(QString::fromUtf8(CloudEndpoints::databaseURL), QUrl::StrictMode),
        .identityURL = QUrl(QString::fromUtf8(CloudEndpoints::identityURL), QUrl::StrictMode),
        .tokenURL = QUrl(QString::fromUtf8(CloudEndpoints::tokenURL), QUrl::StrictMode),
        .databaseNamespace = std::nullopt,
        .pageURL = QUrl(QString::fromUtf8(CloudEndpoints::pageURL), QUrl::StrictMode),
    };
}

QUrl local(const QString& host, int port, const QString& path = {})
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(host);
    url.setPort(port);
    if (!path.isEmpty())
        url.setPath(path);
    return url;
}

} // namespace

const std::optional<WebControlConfig>& WebControlConfig::production()
{
    static const std::optional<WebControlConfig> config = buildProduction();
    return config;
}

WebControlConfig WebControlConfig::emulator(const QString& host, int authPort, int databasePort,
                                            const QString& databaseNamespace)
{
    const auto& live = production();
    return WebControlConfig{
        // Any text: the emulators take every key.
        .apiKey = u"emulator-key"_s,
        .databaseURL = local(host, databasePort),
        .identityURL = local(host, authPort, u"/identitytoolkit.googleapis.com"_s),
        .tokenURL = local(host, authPort, u"/securetoken.googleapis.com"_s),
        .databaseNamespace = databaseNamespace,
        .pageURL = live ? live->pageURL : QUrl(),
    };
}

QUrl WebControlConfig::linkURL(const QString& code) const
{
    QUrl link = pageURL.isValid() ? pageURL : QUrl();
    link.setPath(u"/"_s);
    link.setQuery(u"pair="_s + QString::fromLatin1(QUrl::toPercentEncoding(code)), QUrl::StrictMode);
    return link.isValid() ? link : pageURL;
}

} // namespace RcloneKit
