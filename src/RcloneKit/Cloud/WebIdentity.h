#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <exception>
#include <optional>

namespace RcloneKit {

// An anonymous identity of the cloud project as kept in the secret store, one per purpose (web
// control, status links, log sending); the same user id survives restarts. The ID token is never
// part of it. No printing: the refresh token is a secret.
struct WebIdentity {
    QString uid;
    QString refreshToken;
    // 16 lower-case hexadecimal digits made at sign-up (WebIDs::makeSalt).
    QString salt;
    // The web page owner this computer is paired with (web control only).
    std::optional<QString> ownerUID;

    friend bool operator==(const WebIdentity&, const WebIdentity&) = default;

    // The kept form: a JSON object with "uid", "refreshToken", "salt" and, when paired, "ownerUID".
    QByteArray stored() const;
    // None when a required member is missing or not a text, or the bytes are not JSON; a null owner
    // is no owner; other members are ignored.
    static std::optional<WebIdentity> fromStored(QByteArrayView bytes);
};

// The failure of every identity operation. Each caller turns it into its own state, message and
// journal word; it has none of its own.
class WebAuthFailure final : public std::exception {
public:
    enum class Case {
        // Any other refusal: "HTTP " and the status (and the service's reason word), or "no identity".
        other,
        // A refusal its thrower explains in a sentence; the identity sessions never throw it.
        refused,
        // The project does not allow this kind of sign-in (OPERATION_NOT_ALLOWED).
        notAllowed,
        // The identity is no longer valid at the service, or there is none to refresh.
        signedOut,
        // No answer came, or the service said it is busy or failing (429, 5xx, no status).
        unreachable,
    };

    static WebAuthFailure other(QString text) { return WebAuthFailure(Case::other, std::move(text)); }
    static WebAuthFailure refused(QString text) { return WebAuthFailure(Case::refused, std::move(text)); }
    static WebAuthFailure notAllowed() { return WebAuthFailure(Case::notAllowed, {}); }
    static WebAuthFailure signedOut() { return WebAuthFailure(Case::signedOut, {}); }
    static WebAuthFailure unreachable() { return WebAuthFailure(Case::unreachable, {}); }

    Case kind() const { return m_case; }
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return "The cloud identity operation failed."; }

    friend bool operator==(const WebAuthFailure& a, const WebAuthFailure& b)
    {
        return a.m_case == b.m_case && a.m_text == b.m_text;
    }

private:
    WebAuthFailure(Case kind, QString text) : m_case(kind), m_text(std::move(text)) {}
    Case m_case;
    QString m_text;
};

} // namespace RcloneKit
