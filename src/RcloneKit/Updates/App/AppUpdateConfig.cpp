/*
 * Turns the texts given at build time into the self-update's configuration, decides which
 * addresses are trusted, and reads and orders version numbers. The configuration is built once and
 * then shared read-only. The host list serves both the trust check and the network's redirect
 * limits, so the two agree.
 */
#include "RcloneKit/Updates/App/AppUpdateConfig.h"

using namespace Qt::StringLiterals;

#ifndef FERROW_APP_UPDATE_MIRRORS
#define FERROW_APP_UPDATE_MIRRORS ""
#endif
#ifndef FERROW_APP_UPDATE_HOSTS
#define FERROW_APP_UPDATE_HOSTS ""
#endif
#ifndef FERROW_APP_UPDATE_KEYRING
#define FERROW_APP_UPDATE_KEYRING ""
#endif

namespace RcloneKit {

namespace {

// Reads a comma-separated list: "a, ,b " gives "a" and "b", as blank pieces are dropped after
// trimming.
QStringList listed(const char* text)
{
    QStringList out;
    for (const QString& piece : QString::fromUtf8(text).split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

} // namespace

const AppUpdateConfig& AppUpdateConfig::ferrow()
{
    // Built on the first call; C++ makes that safe when several threads arrive together.
    static const AppUpdateConfig config = [] {
        AppUpdateConfig c;
        c.keyring = QString::fromUtf8(FERROW_APP_UPDATE_KEYRING);
        for (const QString& host : listed(FERROW_APP_UPDATE_HOSTS))
            c.trustedHosts.append(host.toLower());
        for (const QString& base : listed(FERROW_APP_UPDATE_MIRRORS)) {
            // A mirror that does not parse strictly, is not https or has no host is left out
            // without a message; the others keep their order.
            QUrl url(base, QUrl::StrictMode);
            if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty())
                continue;
            // With the slashes cut, "/files" and "/files/" both lead to
            // "/files/ferrow/latest.json".
            QString path = url.path();
            while (path.endsWith(u'/'))
                path.chop(1);
            url.setPath(path + manifestPath());
            c.manifestURLs.append(url);
        }
        return c;
    }();
    return config;
}

QUrl AppUpdateConfig::signatureURL(const QUrl& manifest)
{
    QUrl url = manifest;
    url.setPath(manifest.path() + u".sig"_s);
    return url;
}

bool AppUpdateConfig::isTrusted(const QUrl& url) const
{
    if (url.scheme() != u"https"_s)
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    for (const QString& trusted : trustedHosts) {
        // The dot in front matters: with "example.org" trusted, "dl.example.org" passes and
        // "badexample.org" does not.
        if (host == trusted || host.endsWith(u'.' + trusted))
            return true;
    }
    return false;
}

HttpsUpdateNetwork::Options AppUpdateConfig::networkOptions() const
{
    HttpsUpdateNetwork::Options options;
    options.textLimit = 65'536;
    options.downloadLimit = maxZip;
    options.allowedHosts = trustedHosts;
    return options;
}

std::optional<AppVersion> AppVersion::from(const QString& text)
{
    const QStringList pieces = text.split(u'.');
    if (pieces.isEmpty() || pieces.size() > 3)
        return std::nullopt;
    QList<int> numbers;
    for (const QString& piece : pieces) {
        // Refuses "1..2" and the empty text, which splits into one empty piece. Four digits end at
        // 9999, so the sum below cannot overflow.
        if (piece.isEmpty() || piece.size() > 4)
            return std::nullopt;
        int value = 0;
        for (const QChar c : piece) {
            // Admits plain ASCII digits only: no sign, space or digits of other scripts.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        numbers.append(value);
    }
    return AppVersion(text, numbers);
}

std::strong_ordering AppVersion::operator<=>(const AppVersion& other) const
{
    const qsizetype length = std::max(m_numbers.size(), other.m_numbers.size());
    for (qsizetype i = 0; i < length; ++i) {
        // A missing number counts as 0. Numbers are compared, not texts, so 1.10 is newer than
        // 1.9.
        const int a = m_numbers.value(i, 0);
        const int b = other.m_numbers.value(i, 0);
        if (a != b)
            return a <=> b;
    }
    return std::strong_ordering::equal;
}

} // namespace RcloneKit
