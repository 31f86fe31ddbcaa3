#pragma once

#include "support/FakePrograms.h"
#include "support/LoopbackHttp.h"
#include "support/ScopedVariable.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>
#include <chrono>
#include <memory>

namespace FerrowTest {

// The outside half of rclone's browser sign-in, on loopback: the service's authorisation and token
// endpoints (rclone is pointed at them through RCLONE_DRIVE_/RCLONE_DROPBOX_AUTH_URL and _TOKEN_URL
// for the fake's life), a recording xdg-open first on PATH so no real browser opens, and `visit`,
// which plays the browser: it follows rclone's link through the authorisation page back to rclone.
class FakeSignIn {
public:
    // What the authorisation page answers: a code, the user's refusal, or an admin policy's.
    enum class Answer { code, denied, adminPolicy };

    FakeSignIn();
    ~FakeSignIn();
    FakeSignIn(const FakeSignIn&) = delete;
    FakeSignIn& operator=(const FakeSignIn&) = delete;

    void answer(Answer answer) { m_answer = answer; }
    LoopbackHttp& server() { return m_server; }
    // The links xdg-open was asked to open.
    QList<QStringList> opened() const { return m_programs.runs(QStringLiteral("xdg-open")); }
    // Whether a token request carried this client secret, in its form or in its Basic authorisation.
    bool tokenAskedWith(const QString& clientId, const QString& secret) const;
    // Follows the link as a browser would; true when rclone's page answered at the end.
    bool visit(const QUrl& link);
    // rclone's sign-in port is one per computer: takes this computer's turn at it for the rest of the
    // test, then waits until no program still holds it. False when either is not had within `limit`.
    static bool waitForFreePort(std::chrono::milliseconds limit = std::chrono::minutes(4));
    static constexpr quint16 port = 53682;

private:
    FakePrograms m_programs;
    LoopbackHttp m_server;
    Answer m_answer = Answer::code;
    std::unique_ptr<ScopedVariable> m_vars[4];
    QNetworkAccessManager m_browser;
};

} // namespace FerrowTest
