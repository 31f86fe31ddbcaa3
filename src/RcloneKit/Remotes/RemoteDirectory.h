#pragma once

#include "RcloneKit/Remotes/AccountIdentity.h"
#include "RcloneKit/Remotes/DetectedAccount.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// The remotes of one account inside a service group; no label for the remotes with no known account.
struct AccountGroup {
    std::optional<QString> label;
    QList<Remote> remotes;
    bool operator==(const AccountGroup&) const = default;
};

// The remotes of one service, by account.
struct ServiceGroup {
    // The shown service name, also the grouping key.
    QString name;
    // Type, provider and vendor of the group's first remote.
    QString type;
    std::optional<QString> provider;
    std::optional<QString> vendor;
    QList<AccountGroup> accounts;

    QList<Remote> remotes() const;
    bool operator==(const ServiceGroup&) const = default;
};

// The catalogue of remotes by service and account, with the key per-account counts go under and the
// logo of each service. Pure functions of their inputs.
namespace RemoteDirectory {

// Remote name → the account name the user typed (the setting "accountNames").
using Named = QMap<QString, QString>;
// Remote name → the account it was last detected as (the setting "detectedAccounts").
using Detected = QMap<QString, DetectedAccount>;
using FactsMap = QHash<QString, RemoteFacts>;

QString serviceName(const Remote& remote, const std::optional<RemoteFacts>& facts);
// Drive remotes only: "Shared drive", "One folder" or "My Drive".
std::optional<QString> scope(const Remote& remote, const std::optional<RemoteFacts>& facts);
// "account:" and the label in lower case, or "remote:" and the name when no account is known.
QString accountKey(const Remote& remote, const std::optional<QString>& label);
std::optional<AccountIdentity> accountIdentity(const Remote& remote, const std::optional<RemoteFacts>& facts,
                                               const Named& named, const Detected& detected);
std::optional<QString> accountLabel(const Remote& remote, const std::optional<RemoteFacts>& facts,
                                    const Named& named, const Detected& detected);
// Services in the Finder's order, accounts in that order inside each, the unlabelled group last.
QList<ServiceGroup> groups(const QList<Remote>& remotes, const FactsMap& facts, const Named& named,
                           const Detected& detected);

std::optional<QString> logoName(const QString& type, const std::optional<QString>& provider,
                                const std::optional<QString>& vendor);
const QStringList& allLogoNames();

} // namespace RemoteDirectory

} // namespace RcloneKit
