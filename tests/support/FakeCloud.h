#pragma once

// A stand-in for the cloud project on 127.0.0.1: the identity service (anonymous sign-up), the token
// service (refresh-token exchange) and the realtime database (REST reads and writes, event streams)
// behind one loopback address. Its tree is kept as Qt's own JSON, apart from the code under test.
// Tokens it hands out are unknown to the database once forgotten (401), a rule refuses paths per
// user id (403), server timestamps are replaced, "print=silent" answers 204, and every open stream
// is fed the puts and patches of the writes below or above its node. Each route can be given
// scripted answers or be held unanswered, for the fault cases.

#include "RcloneKit/Cloud/WebControlConfig.h"
#include "support/LoopbackHttp.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace FerrowTest {

class FakeCloud {
public:
    enum class Route { signUp, token, database, stream, other, idpSignIn };

    // An answer given instead of the model's.
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    };

    // Whether the user `uid` may read (or write) the node at `path`.
    using Rule = std::function<bool(const QString& uid, const QStringList& path, bool write)>;

    struct Options {
        QString apiKey = QStringLiteral("fake-api-key");
        std::optional<QString> databaseNamespace;
        // The user id of the n-th sign-up ("%1" is n). The real service's are 28 letters and digits.
        QString uidForm = QStringLiteral("fake-uid-%1");
    };

    FakeCloud() : FakeCloud(Options{}) {}
    explicit FakeCloud(Options options);
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // Addresses of this stand-in; the page address is the database's, since nothing fetches it.
    RcloneKit::WebControlConfig config() const;
    LoopbackHttp& http() { return m_http; }

    // The next request on the route gets this answer; answers queue in order.
    void answerNext(Route route, Answer answer);
    // While held, requests on the route wait unanswered; `release` answers them as the model would.
    void hold(Route route, bool held = true);
    qsizetype heldCount(Route route) const;
    // Stops holding the route and answers every held request as the model would now.
    void release(Route route);
    // Answers the oldest held request of the route (with `answer` instead of the model's when given);
    // the route stays held.
    void releaseOldest(Route route, std::optional<Answer> answer = std::nullopt);

    // The requests seen on a route, in order (held ones too).
    QList<HttpRequest> requests(Route route) const;
    qsizetype count(Route route) const { return requests(route).size(); }

    // Every ID and refresh token handed out so far, and the key: what must never be logged.
    QStringList secrets() const;
    // The same of every stand-in made in this program so far.
    static QStringList everySecret();
    // Adds a secret of another stand-in (Google's token endpoint, say) to `everySecret()`.
    static void watchSecret(const QString& secret);
    // The user an ID token belongs to; none when it is unknown (or forgotten).
    std::optional<QString> uidOf(const QString& idToken) const;
    qsizetype users() const { return m_users.size(); }
    // The database forgets every ID token handed out so far: requests carrying one get 401.
    void forgetIdTokens();
    // As the database does when tokens expire: it forgets them, and every open stream opened with
    // one of them gets "auth_revoked".
    void revokeIdTokens();
    // Exchanges of this user's refresh token answer USER_DISABLED.
    void disable(const QString& uid);
    // A Google account the identity service signs in by the Google ID token `googleIDToken`: its
    // answer carries the members of `profile` ("email", "displayName", "fullName", "photoUrl").
    // The same "email" signs in as the same user every time.
    void addGoogleAccount(const QString& googleIDToken, QJsonObject profile);
    // Each exchange hands out a new refresh token (the old one stops working).
    void setRotateRefreshTokens(bool rotate) { m_rotate = rotate; }

    void setRule(Rule rule) { m_rule = std::move(rule); }
    // Reads and writes under each of `tops` only below "<top>/<uid>" of the asking user; other
    // nodes are open to every known token.
    static Rule ownNodesUnder(QStringList tops);

    // The stored value at a slash path ("" is the root); null when there is none.
    QJsonValue value(const QString& path) const;
    // A write from elsewhere (another client, the web page); open streams hear of it.
    void setValue(const QString& path, const QJsonValue& value);
    // What a server timestamp placeholder becomes, in milliseconds since 1970.
    void setServerTime(qint64 milliseconds) { m_serverTime = milliseconds; }

    // New streams get their answer's head and nothing after it: no first put, no changes, no end.
    void setStreamsSilent(bool silent) { m_silentStreams = silent; }
    qsizetype openStreams() const { return qsizetype(m_streams.size()); }
    // Streams whose connection has ended, from either side.
    qsizetype endedStreams() const { return m_endedStreams; }
    void keepAlive();
    // Bytes exactly as given to every open stream (half a block, say).
    void sendToStreams(const QByteArray& bytes);
    // The database stops serving every open stream with this event ("cancel", "auth_revoked").
    void endStreamsWith(const QByteArray& event);
    // Every open stream's connection ends: cleanly, or with a TCP reset.
    void closeStreams();
    void resetStreams();

private:
    struct User {
        QString uid;
        QString refreshToken;
        bool disabled = false;
    };
    struct Held {
        Route route;
        HttpRequest request;
        HttpResponder* responder;
    };
    struct Stream {
        QStringList path;
        HttpResponder* responder;
        bool silent = false;
        QString token;
    };
    enum class Change { put, patch };

    void handle(const HttpRequest& request, HttpResponder& responder);
    Route routeOf(const HttpRequest& request) const;
    void serve(Route route, const HttpRequest& request, HttpResponder& responder);
    void signUp(const HttpRequest& request, HttpResponder& responder);
    void idpSignIn(const HttpRequest& request, HttpResponder& responder);
    void exchange(const HttpRequest& request, HttpResponder& responder);
    void database(const HttpRequest& request, HttpResponder& responder, bool stream);
    QString issueIdToken(const QString& uid);
    void keep(const QString& secret);
    void write(const QStringList& path, const QJsonValue& value);
    void tell(const QStringList& at, Change change, const QJsonValue& data);
    void ended(HttpResponder* responder);

    Options m_options;
    LoopbackHttp m_http;
    std::map<Route, std::deque<Answer>> m_answers;
    std::map<Route, bool> m_held;
    std::deque<Held> m_waiting;
    QList<QPair<Route, HttpRequest>> m_seen;
    std::vector<User> m_users;
    QHash<QString, QString> m_idTokens;           // ID token → uid
    QHash<QString, QJsonObject> m_googleAccounts; // Google ID token → profile
    QHash<QString, QString> m_googleUsers;        // e-mail → uid
    QStringList m_secrets;
    int m_issued = 0;
    bool m_rotate = false;
    Rule m_rule;
    QJsonValue m_tree;
    qint64 m_serverTime = 1'734'600'000'000;
    bool m_silentStreams = false;
    std::vector<Stream> m_streams;
    qsizetype m_endedStreams = 0;
    int m_pushes = 0;
};

} // namespace FerrowTest
