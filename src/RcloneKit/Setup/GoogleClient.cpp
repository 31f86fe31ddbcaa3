/*
 * Turns typed, pasted or downloaded text into a checked Google OAuth client or the reason it was
 * refused, and a client into rclone parameters, stored JSON and printable text. Both read and make
 * end in the same check, so a client from a file and one from two fields keep the same rules. The
 * stored form comes back without that check.
 */
#include "RcloneKit/Setup/GoogleClient.h"

#include "RcloneKit/Setup/SetupCommands.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <ostream>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// The ID and the secret are written into rclone.conf, a line format: the ID keeps to the characters
// Google uses, and the secret may hold none that would end its line there.
bool usableID(const QString& id)
{
    // An empty ID would pass here; the caller's length test refuses it first.
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'-';
    });
}

GoogleClient::Checked check(const QString& idText, const QString& secretText)
{
    // Trimming comes before the tests, so a line break picked up at the end of a paste is dropped,
    // while one inside the secret is refused below.
    const QString id = idText.trimmed();
    const QString secret = secretText.trimmed();
    const QString suffix = GoogleClient::idSuffix();
    // The length test refuses the bare suffix, which ends with itself but names no client.
    if (!id.endsWith(suffix) || id.size() <= suffix.size() || !usableID(id))
        return GoogleClientProblem::wrongID;
    if (secret.isEmpty())
        return GoogleClientProblem::noSecret;
    if (SetupCommands::holdsControl(secret))
        return GoogleClientProblem::secretUnusable;
    return GoogleClient{id, secret};
}

std::optional<QJsonObject> object(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A Desktop app's "installed" object; none for a web client or anything else.
std::optional<QJsonObject> installed(const QJsonObject& file)
{
    // A "web" key decides even when "installed" is there too.
    if (file.contains("web"_L1))
        return std::nullopt;
    const QJsonValue inner = file.value("installed"_L1);
    if (!inner.isObject())
        return std::nullopt;
    return inner.toObject();
}

} // namespace

QString words(GoogleClientProblem problem)
{
    switch (problem) {
    case GoogleClientProblem::notAFile:
        return u"This is not the file Google gives for a client ID."_s;
    case GoogleClientProblem::webClient:
        return u"This is a web client. Make a Desktop app client instead."_s;
    case GoogleClientProblem::wrongID:
        return u"A client ID ends with "_s + GoogleClient::idSuffix() + u"."_s;
    case GoogleClientProblem::noSecret:
        return u"The client secret is missing."_s;
    case GoogleClientProblem::secretUnusable:
        return u"The client secret holds a line break or another control character."_s;
    }
    // Reached only by a value outside the enum.
    return {};
}

QString GoogleClient::idSuffix()
{
    return u".apps.googleusercontent.com"_s;
}

QString GoogleClient::shownEnd() const
{
    // The cut goes by length: "123-abcd" before the suffix keeps 8 characters and shows "…abcd".
    // An ID no longer than the suffix, which fromStored can let in, shows only "…".
    const qsizetype kept = id.size() - idSuffix().size();
    if (kept <= 0)
        return u"…"_s;
    return u"…"_s + id.left(kept).right(4);
}

QString GoogleClient::description() const
{
    return u"GoogleClient("_s + shownEnd() + u")"_s;
}

QStringList GoogleClient::rcloneOptions() const
{
    return {u"client_id="_s + id, u"client_secret="_s + secret};
}

QByteArray GoogleClient::toStored() const
{
    const QJsonObject out{{u"id"_s, id}, {u"secret"_s, secret}};
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

std::optional<GoogleClient> GoogleClient::fromStored(const QByteArray& bytes)
{
    const auto found = object(bytes);
    if (!found)
        return std::nullopt;
    const QJsonValue id = found->value("id"_L1);
    const QJsonValue secret = found->value("secret"_L1);
    // Tested by type because toString would turn a missing key into an empty text and let it pass.
    if (!id.isString() || !secret.isString())
        return std::nullopt;
    return GoogleClient{id.toString(), secret.toString()};
}

GoogleClient::Checked GoogleClient::read(const QByteArray& file)
{
    const auto found = object(file);
    if (!found)
        return GoogleClientProblem::notAFile;
    // Asked before installed, which would report a web client as no client at all and lose the
    // more helpful problem.
    if (found->contains("web"_L1))
        return GoogleClientProblem::webClient;
    const auto inner = installed(*found);
    if (!inner)
        return GoogleClientProblem::notAFile;
    // A key of another type counts as empty, so a numeric ID is a wrong ID, not a foreign file.
    return check(inner->value("client_id"_L1).toString(), inner->value("client_secret"_L1).toString());
}

GoogleClient::Checked GoogleClient::make(const QString& id, const QString& secret)
{
    const QString trimmed = id.trimmed();
    // No usable ID holds a brace, so this cannot mistake one for a file. The secret argument is
    // then ignored in favour of the file's.
    if (trimmed.startsWith(u'{'))
        return read(trimmed.toUtf8());
    return check(trimmed, secret);
}

std::pair<QString, QString> GoogleClient::fields(const QString& id, const QString& secret)
{
    const QString trimmed = id.trimmed();
    if (!trimmed.startsWith(u'{'))
        return {id, secret};
    const auto found = object(trimmed.toUtf8());
    const auto inner = found ? installed(*found) : std::nullopt;
    // Two empty texts clear both fields, for a web client as for a half-copied object.
    if (!inner)
        return {};
    return {inner->value("client_id"_L1).toString(), inner->value("client_secret"_L1).toString()};
}

QDebug operator<<(QDebug debug, const GoogleClient& client)
{
    // Gives the caller's stream its quoting and spacing back on return.
    const QDebugStateSaver saver(debug);
    debug.noquote().nospace() << client.description();
    return debug;
}

std::ostream& operator<<(std::ostream& out, const GoogleClient& client)
{
    return out << client.description().toStdString();
}

} // namespace RcloneKit
