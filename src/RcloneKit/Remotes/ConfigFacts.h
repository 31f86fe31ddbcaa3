#pragma once

#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QByteArray>
#include <QHash>
#include <QJsonParseError>
#include <QString>
#include <exception>
#include <optional>

namespace RcloneKit {

// A text that is no JSON at all, passed on as the JSON reader reported it.
class JsonSyntaxError final : public std::exception {
public:
    explicit JsonSyntaxError(QJsonParseError error);
    const QJsonParseError& parseError() const { return m_error; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QJsonParseError m_error;
    QByteArray m_what;
};

// Readers of the answer of "config dump". The dump holds tokens and passwords: only the keys these
// readers name are looked at, and no other value is kept, returned or journaled.
namespace ConfigFacts {

// Remote name → facts. Throws JsonSyntaxError for a text that is not JSON and
// RcloneError::unreadable("the configuration") for JSON of another shape.
QHash<QString, RemoteFacts> parse(const QByteArray& data);

// Whether remotes of this type store their data through other remotes (alias, crypt, union, …), so
// that only their configuration tells where the data lands.
bool storesThroughOthers(const QString& type);

// Remote name → the client each "drive" remote signs in with; `yours` is the client ID of the user's
// own Google client. Fails as parse does.
QHash<QString, DriveClient> driveClients(const QByteArray& data, const std::optional<QString>& yours);

} // namespace ConfigFacts

} // namespace RcloneKit
