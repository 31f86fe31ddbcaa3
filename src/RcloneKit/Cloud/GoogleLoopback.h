#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Net/WireTransport.h"
#include "RcloneKit/Util/SecureRandom.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The Google OAuth desktop client of the account corner. The program holds no client of its own: the
// ID and secret come from the file google.json that a build may install beside the program; the two
// endpoints are Google's public ones. No printing: the secret is a secret.
struct CornerClient {
    QString id;
    QString secret;
    QUrl authorize;
    QUrl token;

    friend bool operator==(const CornerClient&, const CornerClient&) = default;

    static QUrl googleAuthorize();
    static QUrl googleToken();

    // A client file in Google's desktop form: "installed" with non-empty texts "client_id" and
    // "client_secret"; none for anything else.
    static std::optional<CornerClient> read(const std::optional<QByteArray>& bytes);
    // The client of the file google.json in `folder`; none when it is missing or unreadable.
    static std::optional<CornerClient> fromFolder(const QString& folder);
    // The client of the install's share/ferrow/google.json, read once. None in a build without one:
    // then no Google sign-in is offered.
    static const std::optional<CornerClient>& resourceClient();
};

// One Google sign-in at a time through the desktop's browser and a redirect to a listener on
// 127.0.0.1 (an authorisation-code flow with PKCE, S256): its only product is Google's ID token. A
// newer sign-in replaces an older one. Lives on the thread that made it. Nothing here is logged, and
// no platform error text reaches the caller.
class GoogleLoopback {
public:
    static constexpr double defaultLimit = 300;

    // How a sign-in ended without a token.
    class Stop final : public std::exception {
    public:
        enum class Case {
            // Google refused: its error code, or "token " and the token endpoint's error or status.
            refused,
            // Declined at Google, cancelled, or replaced by a newer sign-in.
            cancelled,
            // No answer from the browser within the limit.
            timedOut,
            // No listener, or the token endpoint could not be reached or failed (0, 5xx).
            unreachable,
        };
        static Stop refused(QString text) { return Stop(Case::refused, std::move(text)); }
        static Stop cancelled() { return Stop(Case::cancelled, {}); }
        static Stop timedOut() { return Stop(Case::timedOut, {}); }
        static Stop unreachable() { return Stop(Case::unreachable, {}); }

        Case kind() const { return m_case; }
        const QString& text() const { return m_text; }
        const char* what() const noexcept override { return "The Google sign-in did not finish."; }
        friend bool operator==(const Stop& a, const Stop& b)
        {
            return a.m_case == b.m_case && a.m_text == b.m_text;
        }

    private:
        Stop(Case kind, QString text) : m_case(kind), m_text(std::move(text)) {}
        Case m_case;
        QString m_text;
    };

    // Hands the authorisation address to the browser.
    using Opener = std::function<void(const QUrl&)>;

    struct Options {
        // Seconds one sign-in waits for the browser, counted on the continuous clock.
        double limit = defaultLimit;
        SecureRandom::Source random = &SecureRandom::fill;
    };

    // `clock` outlives the instance.
    GoogleLoopback(std::shared_ptr<WireTransport> transport, ContinuousClock& clock, Opener open,
                   Options options);
    GoogleLoopback(std::shared_ptr<WireTransport> transport, ContinuousClock& clock, Opener open);
    // Ends a sign-in in progress with `cancelled`.
    ~GoogleLoopback();
    GoogleLoopback(const GoogleLoopback&) = delete;
    GoogleLoopback& operator=(const GoogleLoopback&) = delete;

    // One whole sign-in: Google's ID token, or a Stop. `cancel` ends only the code exchange (with a
    // cancellation); `cancel()` ends the wait for the browser.
    QCoro::Task<QString> run(CornerClient client, CancelToken cancel = {});
    // Ends a sign-in in progress with `cancelled`; nothing otherwise.
    void cancel();

    bool waiting() const;
    // The authorisation address last handed to the browser; kept across sign-ins.
    std::optional<QUrl> opened() const;

    // The unpadded base64url form of `count` secure random bytes; none when the source fails.
    static std::optional<QString> random(std::size_t count, const SecureRandom::Source& source);
    // The S256 challenge of a verifier.
    static QString challenge(const QString& verifier);

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace RcloneKit
