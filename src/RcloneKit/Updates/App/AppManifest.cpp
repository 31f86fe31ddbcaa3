#include "RcloneKit/Updates/App/AppManifest.h"

#include "RcloneKit/Updates/OpenPgpCheck.h"
#include "RcloneKit/Updates/UpdateFailure.h"
#include "RcloneKit/Updates/UpdateNetwork.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

AppUpdateRefusal refused(const char* why)
{
    return AppUpdateRefusal::because(QString::fromUtf8(why));
}

bool isHashText(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

} // namespace

std::variant<AppManifest, AppUpdateRefusal>
AppManifest::parse(const QByteArray& bytes, const AppUpdateConfig& config, std::array<int, 3> system)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refused("the manifest is not JSON");
    const QJsonObject object = document.object();

    const QJsonValue versionValue = object.value(u"version"_s);
    const std::optional<AppVersion> version =
        versionValue.isString() ? AppVersion::from(versionValue.toString()) : std::nullopt;
    if (!version)
        return refused("the manifest has no version");

    const QJsonValue hashValue = object.value(u"sha256"_s);
    if (!hashValue.isString() || !isHashText(hashValue.toString()))
        return refused("the manifest's hash is wrong");

    const QJsonValue sizeValue = object.value(u"size"_s);
    // A fraction is cut off; a number beyond 64 bits is no size at all.
    const double sizeNumber = sizeValue.toDouble();
    if (!sizeValue.isDouble() || !(sizeNumber >= 1.0) || sizeNumber >= 9.2e18 ||
        qint64(sizeNumber) > config.maxZip)
        return refused("the manifest's size is wrong");

    const QJsonValue urlValue = object.value(u"url"_s);
    // The scheme as written: QUrl lowers it, and "HTTPS:" is not how our mirrors write an address.
    const QUrl url(urlValue.toString(), QUrl::StrictMode);
    if (!urlValue.isString() || !urlValue.toString().startsWith(u"https:"_s) || !url.isValid() ||
        !config.isTrusted(url))
        return refused("the manifest points somewhere that is not ours");

    bool needsNewer = false;
    const QJsonValue minValue = object.value(u"minOS"_s);
    if (minValue.isString()) {
        if (const std::optional<AppVersion> minimum = AppVersion::from(minValue.toString())) {
            const std::array<int, 3> least{int(minimum->numbers().value(0)), int(minimum->numbers().value(1)),
                                           int(minimum->numbers().value(2))};
            needsNewer = system < least;
        }
    }
    return AppManifest{.version = *version,
                       .url = url,
                       .sha256 = hashValue.toString().toLower(),
                       .size = qint64(sizeNumber),
                       .needsNewerSystem = needsNewer};
}

QCoro::Task<std::variant<AppManifest, AppUpdateRefusal>>
AppManifest::fetch(UpdateNetwork& network, QUrl manifest, AppUpdateConfig config, QString folder,
                   std::array<int, 3> system, CancelToken token)
{
    if (!config.isAvailable())
        co_return refused("the manifest cannot be proved in this build");
    // The network hands back UTF-8 text; a manifest and an armoured signature are both that, and a
    // byte that did not survive the round trip fails the signature, never slips past it.
    const QByteArray bytes = (co_await network.text(manifest, token)).toUtf8();
    QByteArray signature;
    try {
        const QUrl signatureURL = AppUpdateConfig::signatureURL(manifest);
        signature = (co_await network.text(signatureURL, token)).toUtf8();
    } catch (const UpdateFailure& failure) {
        // A mirror that has the manifest but answers for its signature with an error or with bytes
        // that are no text offers an unsigned manifest; not being able to reach it is another matter.
        if (failure.kind() != UpdateFailure::Case::siteError &&
            failure.kind() != UpdateFailure::Case::unreadableVersionFile)
            throw;
    }
    // Named first: GCC 12 mishandles temporaries made inside a co_await.
    const OpenPgpCheck::Signer signer{.keyring = config.keyring, .gpgv = config.gpgv};
    const bool proved = co_await OpenPgpCheck::detached(signer, bytes, signature, folder, token);
    if (!proved)
        co_return refused("the manifest's signature does not hold");
    co_return parse(bytes, config, system);
}

} // namespace RcloneKit
