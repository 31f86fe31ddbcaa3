#pragma once

#include "RcloneKit/Accounts/AccountFailure.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace RcloneKit {

// The shared first steps of the credential readers over the answer of "config dump". Failures carry
// only their case: the reason of a failed parse could quote a secret.
namespace CredentialDump {

// The JSON object in `json`, or throws AccountFailure(failure).
QJsonObject object(const QByteArray& json, AccountFailure::Case failure);
// The member of `remote` (exact name), or throws AccountFailure::rcloneFailed.
QJsonObject member(const QByteArray& dump, const QString& remote);
// A text value: missing or null is absent; another type throws AccountFailure(failure).
std::optional<QString> optionalText(const QJsonObject& object, const char* key, AccountFailure::Case failure);

} // namespace CredentialDump

} // namespace RcloneKit
