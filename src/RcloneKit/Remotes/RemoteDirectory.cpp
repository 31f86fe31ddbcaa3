/*
 * Sorts remotes into services and, within them, accounts, and supplies the names, labels, scopes
 * and logo names that go with them. groups is the main path: it buckets remotes by serviceName,
 * splits each bucket by accountLabel and orders every level with one comparison. The label comes
 * from accountIdentity, which prefers what the user typed, then what was detected, then what the
 * configuration tells. All functions work from their arguments alone, and missing facts lead to a
 * plainer answer, not to an error.
 */
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include "RcloneKit/Remotes/FactsOf.h"
#include "RcloneKit/Util/NaturalOrder.h"

#include <algorithm>

namespace RcloneKit {

// Flattens the accounts in their stored order, so the result has the order in which groups
// arranged them.
QList<Remote> ServiceGroup::remotes() const
{
    QList<Remote> all;
    for (const AccountGroup& account : accounts)
        all += account.remotes;
    return all;
}

namespace RemoteDirectory {

namespace {

const QString kMiddleDot = QStringLiteral(" \u00B7 ");

} // namespace

QString serviceName(const Remote& remote, const std::optional<RemoteFacts>& facts)
{
    // S3 services of other providers stand apart, as in "S3 · Wasabi". A missing or empty provider
    // and "AWS" all fall through to the plain "S3".
    if (remote.type == QLatin1String("s3") && facts && facts->provider && !facts->provider->isEmpty() &&
        *facts->provider != QLatin1String("AWS"))
        return QStringLiteral("S3") + kMiddleDot + *facts->provider;
    return remote.kind();
}

std::optional<QString> scope(const Remote& remote, const std::optional<RemoteFacts>& facts)
{
    // Without facts the scope is unknown, so none is given rather than "My Drive".
    if (remote.type != QLatin1String("drive") || !facts)
        return std::nullopt;
    // Tested before the folder, so a remote limited to one folder of a shared drive is still named
    // as a shared drive.
    if (facts->sharedDrive)
        return QStringLiteral("Shared drive");
    if (facts->folderRoot)
        return QStringLiteral("One folder");
    return QStringLiteral("My Drive");
}

// The prefixes keep labels and remote names apart, so an account labelled "backup" never shares a
// key with a remote named "backup". Labels are trimmed and lowercased: "Work" and " work " both
// give "account:work". A blank label falls back to the remote's name, whose case is kept.
QString accountKey(const Remote& remote, const std::optional<QString>& label)
{
    if (label) {
        const QString trimmed = label->trimmed();
        if (!trimmed.isEmpty())
            return QStringLiteral("account:") + trimmed.toLower();
    }
    return QStringLiteral("remote:") + remote.name;
}

// The first source that answers wins. Typed and detected names need no facts, so they are tried
// before the test for missing facts.
std::optional<AccountIdentity> accountIdentity(const Remote& remote, const std::optional<RemoteFacts>& facts,
                                               const Named& named, const Detected& detected)
{
    if (const auto typed = named.constFind(remote.name); typed != named.constEnd()) {
        const QString label = typed->trimmed();
        // A typed label of spaces only counts as not typed, and the next source is asked.
        if (!label.isEmpty())
            return AccountIdentity{label, std::nullopt, AccountSource::typed, true};
    }
    if (const auto found = detected.constFind(remote.name);
        found != detected.constEnd() && found->facts.type == remote.type)
        return AccountIdentity{found->email, found->displayName, AccountSource::detected, true};
    if (!facts)
        return std::nullopt;
    const QString& type = remote.type;
    if (type == QLatin1String("drive") && facts->impersonate)
        return AccountIdentity{*facts->impersonate, std::nullopt, AccountSource::config, true};
    if (type == QLatin1String("sftp") || type == QLatin1String("ftp") || type == QLatin1String("smb") ||
        type == QLatin1String("webdav")) {
        // A user without a host would not tell which server is meant, so the host is required and
        // the user optional: user "u" on host "h" gives "u@h", the host alone gives "h".
        if (!facts->host)
            return std::nullopt;
        const QString label = facts->user ? *facts->user + QLatin1Char('@') + *facts->host : *facts->host;
        return AccountIdentity{label, std::nullopt, AccountSource::config, true};
    }
    if (type == QLatin1String("s3")) {
        // With no provider and region "eu-west-1" the label is "AWS · eu-west-1"; provider
        // "Cloudflare" with region "auto" gives just "Cloudflare". Remotes of different accounts
        // can share such a label, and this is the one branch that passes false as the last field.
        QString label = facts->provider.value_or(QStringLiteral("AWS"));
        if (facts->region && *facts->region != QLatin1String("auto"))
            label += kMiddleDot + *facts->region;
        return AccountIdentity{label, std::nullopt, AccountSource::config, false};
    }
    return std::nullopt;
}

std::optional<QString> accountLabel(const Remote& remote, const std::optional<RemoteFacts>& facts,
                                    const Named& named, const Detected& detected)
{
    const auto identity = accountIdentity(remote, facts, named, detected);
    if (!identity)
        return std::nullopt;
    return identity->label;
}

QList<ServiceGroup> groups(const QList<Remote>& remotes, const FactsMap& facts, const Named& named,
                           const Detected& detected)
{
    const NaturalOrder order;
    auto before = [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; };
    auto byName = [&](const Remote& a, const Remote& b) { return before(a.name, b.name); };

    // The hash has no dependable order, so the list beside it records each service as it is first
    // met. The stable sort then leaves names that compare equal in that order.
    QStringList serviceNames;
    QHash<QString, QList<Remote>> services;
    for (const Remote& remote : remotes) {
        const QString service = serviceName(remote, factsOf(facts, remote.name));
        if (!services.contains(service))
            serviceNames.append(service);
        services[service].append(remote);
    }
    std::stable_sort(serviceNames.begin(), serviceNames.end(), before);

    QList<ServiceGroup> result;
    for (const QString& service : serviceNames) {
        // Never empty, since a service name is recorded only together with a remote, so first()
        // below is valid.
        const QList<Remote>& members = services.value(service);
        QStringList labels;
        QHash<QString, QList<Remote>> accounts;
        QList<Remote> unlabelled;
        for (const Remote& remote : members) {
            const auto label = accountLabel(remote, factsOf(facts, remote.name), named, detected);
            if (!label) {
                unlabelled.append(remote);
                continue;
            }
            // Labels are compared exactly here, unlike in accountKey: "Work" and "work" form two
            // accounts.
            if (!accounts.contains(*label))
                labels.append(*label);
            accounts[*label].append(remote);
        }
        std::stable_sort(labels.begin(), labels.end(), before);

        ServiceGroup group;
        group.name = service;
        // Type, provider and vendor come from the first remote in the order of the input, before
        // any sorting by name.
        const Remote& first = members.first();
        group.type = first.type;
        if (const auto firstFacts = factsOf(facts, first.name)) {
            group.provider = firstFacts->provider;
            group.vendor = firstFacts->vendor;
        }
        for (const QString& label : labels) {
            QList<Remote> sorted = accounts.value(label);
            std::stable_sort(sorted.begin(), sorted.end(), byName);
            group.accounts.append(AccountGroup{label, sorted});
        }
        // Remotes without a known account share one group without a label, placed after all
        // labelled ones whatever their names.
        if (!unlabelled.isEmpty()) {
            std::stable_sort(unlabelled.begin(), unlabelled.end(), byName);
            group.accounts.append(AccountGroup{std::nullopt, unlabelled});
        }
        result.append(group);
    }
    return result;
}

std::optional<QString> logoName(const QString& type, const std::optional<QString>& provider,
                                const std::optional<QString>& vendor)
{
    static const QHash<QString, QString> byType = {
        {QStringLiteral("drive"), QStringLiteral("googledrive")},
        {QStringLiteral("dropbox"), QStringLiteral("dropbox")},
        {QStringLiteral("b2"), QStringLiteral("backblaze")},
        {QStringLiteral("onedrive"), QStringLiteral("onedrive")},
        {QStringLiteral("box"), QStringLiteral("box")},
        {QStringLiteral("azureblob"), QStringLiteral("azure")},
        {QStringLiteral("azurefiles"), QStringLiteral("azure")},
        {QStringLiteral("google cloud storage"), QStringLiteral("googlecloud")},
        {QStringLiteral("mega"), QStringLiteral("mega")},
        {QStringLiteral("iclouddrive"), QStringLiteral("icloud")},
        {QStringLiteral("protondrive"), QStringLiteral("proton")},
        {QStringLiteral("swift"), QStringLiteral("openstack")},
    };
    // The table decides first. "s3" and "webdav" are not in it because their logo depends on the
    // provider or vendor.
    if (const auto it = byType.constFind(type); it != byType.constEnd())
        return *it;
    if (type == QLatin1String("s3")) {
        const QString lower = provider.value_or(QString()).toLower();
        // Only these providers have a logo of their own: "Wasabi" gives "wasabi", while any other
        // provider, or none, gets "amazons3".
        for (const char* own : {"cloudflare", "wasabi", "digitalocean", "minio"})
            if (lower == QLatin1String(own))
                return lower;
        return QStringLiteral("amazons3");
    }
    if (type == QLatin1String("webdav") && vendor && vendor->toLower() == QLatin1String("nextcloud"))
        return QStringLiteral("nextcloud");
    // A webdav remote of another vendor ends here too, and the caller gets no name.
    return std::nullopt;
}

// Holds every name logoName can return, each once though two types share "azure". A name added
// there must be added here as well.
const QStringList& allLogoNames()
{
    static const QStringList names{
        QStringLiteral("googledrive"), QStringLiteral("dropbox"),      QStringLiteral("backblaze"),
        QStringLiteral("onedrive"),    QStringLiteral("box"),          QStringLiteral("azure"),
        QStringLiteral("googlecloud"), QStringLiteral("mega"),         QStringLiteral("icloud"),
        QStringLiteral("proton"),      QStringLiteral("openstack"),    QStringLiteral("cloudflare"),
        QStringLiteral("wasabi"),      QStringLiteral("digitalocean"), QStringLiteral("minio"),
        QStringLiteral("amazons3"),    QStringLiteral("nextcloud"),
    };
    return names;
}

} // namespace RemoteDirectory

} // namespace RcloneKit
