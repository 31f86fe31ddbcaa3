#pragma once

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QStringList>
#include <iosfwd>
#include <optional>
#include <utility>
#include <variant>

namespace RcloneKit {

// Why a client file or a typed client was refused. None carries the text that caused it.
enum class GoogleClientProblem { notAFile, webClient, wrongID, noSecret, secretUnusable };

// The sentence shown for a problem.
QString words(GoogleClientProblem problem);

// The user's own Google OAuth client, which a Google Drive sign-in hands to rclone in place of
// rclone's built-in one. Its printable forms never show the secret nor the whole ID.
struct GoogleClient {
    QString id;
    QString secret;

    bool operator==(const GoogleClient&) const = default;

    // The domain every Google OAuth client ID ends with.
    static QString idSuffix();

    // "…" and the four characters of the ID just before the suffix: enough to tell two clients apart.
    QString shownEnd() const;
    // "GoogleClient(…abcd)".
    QString description() const;
    // The two rclone parameters, each one argument of "config create" or "config update".
    QStringList rcloneOptions() const;

    // The stored form: the compact JSON object {"id", "secret"}. Reading needs both keys as texts and
    // does not check the values.
    QByteArray toStored() const;
    static std::optional<GoogleClient> fromStored(const QByteArray& bytes);

    using Checked = std::variant<GoogleClient, GoogleClientProblem>;
    // The bytes of the client file Google lets the user download (a Desktop app's "installed").
    static Checked read(const QByteArray& file);
    // The two texts the user typed or pasted; a whole client file pasted into the ID field is read as
    // one.
    static Checked make(const QString& id, const QString& secret);
    // What the two fields should show after a paste: the file's ID and secret when a Desktop app's
    // file was pasted into the ID field, nothing for another pasted object, else the texts unchanged.
    static std::pair<QString, QString> fields(const QString& id, const QString& secret);
};

QDebug operator<<(QDebug debug, const GoogleClient& client);
std::ostream& operator<<(std::ostream& out, const GoogleClient& client);

} // namespace RcloneKit
