#include "support/FakeCloud.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace FerrowTest {

namespace {

constexpr char kIdentityPrefix[] = "/identity";
constexpr char kTokenPrefix[] = "/token";

QByteArray text(const QJsonValue& value)
{
    // Qt writes documents of objects and arrays only; a scalar goes inside an array and comes out.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> parse(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

QByteArray authError(const QByteArray& message)
{
    return R"({"error":{"code":400,"message":")" + message + R"(","errors":[{"message":")" + message +
           R"(","domain":"global","reason":"invalid"}]}})";
}

// The stored form: no nulls, no empty objects.
QJsonValue pruned(const QJsonValue& value)
{
    if (!value.isObject())
        return value;
    QJsonObject out;
    const QJsonObject in = value.toObject();
    for (auto it = in.begin(); it != in.end(); ++it) {
        const QJsonValue child = pruned(it.value());
        if (!child.isNull())
            out.insert(it.key(), child);
    }
    return out.isEmpty() ? QJsonValue() : QJsonValue(out);
}

QJsonValue withServerValues(const QJsonValue& value, qint64 now)
{
    if (!value.isObject())
        return value;
    QJsonObject in = value.toObject();
    if (in.size() == 1 && in.value(u".sv"_s) == QJsonValue(u"timestamp"_s))
        return QJsonValue(double(now));
    for (auto it = in.begin(); it != in.end(); ++it)
        it.value() = withServerValues(it.value(), now);
    return in;
}

QJsonValue at(const QJsonValue& node, const QStringList& path, qsizetype from = 0)
{
    QJsonValue here = node;
    for (qsizetype i = from; i < path.size(); ++i) {
        if (!here.isObject())
            return QJsonValue();
        here = here.toObject().value(path[i]);
        if (here.isUndefined())
            return QJsonValue();
    }
    return here;
}

QJsonValue placed(const QJsonValue& node, const QStringList& path, qsizetype from, const QJsonValue& value)
{
    if (from == path.size())
        return pruned(value);
    QJsonObject object = node.isObject() ? node.toObject() : QJsonObject();
    const QJsonValue child = placed(object.value(path[from]), path, from + 1, value);
    if (child.isNull())
        object.remove(path[from]);
    else
        object.insert(path[from], child);
    return object.isEmpty() ? QJsonValue() : QJsonValue(object);
}

QStringList segments(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

bool startsWith(const QStringList& path, const QStringList& prefix)
{
    if (prefix.size() > path.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (path[i] != prefix[i])
            return false;
    return true;
}

QByteArray event(const QByteArray& name, const QStringList& path, const QJsonValue& data)
{
    QJsonObject payload{{u"path"_s, u"/"_s + path.join(u'/')}, {u"data"_s, data}};
    return "event: " + name + "\ndata: " + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "\n\n";
}

QStringList& everyOne()
{
    static QStringList secrets;
    return secrets;
}

} // namespace

QStringList FakeCloud::everySecret()
{
    return everyOne();
}

void FakeCloud::watchSecret(const QString& secret)
{
    everyOne().append(secret);
}

void FakeCloud::keep(const QString& secret)
{
    m_secrets.append(secret);
    everyOne().append(secret);
}

FakeCloud::FakeCloud(Options options) : m_options(std::move(options))
{
    everyOne().append(m_options.apiKey);
    m_http.setHandler(
        [this](const HttpRequest& request, HttpResponder& responder) { handle(request, responder); });
    QObject::connect(&m_http, &LoopbackHttp::connectionEnded, &m_http,
                     [this](HttpResponder* responder) { ended(responder); });
}

RcloneKit::WebControlConfig FakeCloud::config() const
{
    const QUrl base = m_http.baseUrl();
    QUrl identity = base;
    identity.setPath(QString::fromLatin1(kIdentityPrefix));
    QUrl token = base;
    token.setPath(QString::fromLatin1(kTokenPrefix));
    return RcloneKit::WebControlConfig{
        .apiKey = m_options.apiKey,
        .databaseURL = base,
        .identityURL = identity,
        .tokenURL = token,
        .databaseNamespace = m_options.databaseNamespace,
        .pageURL = base,
    };
}

void FakeCloud::answerNext(Route route, Answer answer)
{
    m_answers[route].push_back(std::move(answer));
}

void FakeCloud::hold(Route route, bool held)
{
    m_held[route] = held;
}

qsizetype FakeCloud::heldCount(Route route) const
{
    return std::count_if(m_waiting.begin(), m_waiting.end(),
                         [route](const Held& h) { return h.route == route; });
}

void FakeCloud::release(Route route)
{
    m_held[route] = false;
    std::deque<Held> now;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->route == route) {
            now.push_back(*it);
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (Held& h : now)
        serve(h.route, h.request, *h.responder);
}

void FakeCloud::releaseOldest(Route route, std::optional<Answer> answer)
{
    const auto it =
        std::find_if(m_waiting.begin(), m_waiting.end(), [route](const Held& h) { return h.route == route; });
    if (it == m_waiting.end())
        return;
    const Held held = *it;
    m_waiting.erase(it);
    if (answer)
        held.responder->reply(answer->status, answer->body, answer->headers);
    else
        serve(held.route, held.request, *held.responder);
}

QList<HttpRequest> FakeCloud::requests(Route route) const
{
    QList<HttpRequest> out;
    for (const auto& [r, request] : m_seen)
        if (r == route)
            out.append(request);
    return out;
}

QStringList FakeCloud::secrets() const
{
    return m_secrets + QStringList{m_options.apiKey};
}

std::optional<QString> FakeCloud::uidOf(const QString& idToken) const
{
    const auto it = m_idTokens.find(idToken);
    if (it == m_idTokens.end())
        return std::nullopt;
    return *it;
}

void FakeCloud::forgetIdTokens()
{
    m_idTokens.clear();
}

void FakeCloud::revokeIdTokens()
{
    for (const Stream& s : m_streams)
        if (m_idTokens.contains(s.token))
            s.responder->chunk("event: auth_revoked\ndata: \"credential is no longer valid\"\n\n");
    forgetIdTokens();
}

void FakeCloud::disable(const QString& uid)
{
    for (User& user : m_users)
        if (user.uid == uid)
            user.disabled = true;
}

FakeCloud::Rule FakeCloud::ownNodesUnder(QStringList tops)
{
    return [tops = std::move(tops)](const QString& uid, const QStringList& path, bool) {
        if (path.isEmpty())
            return false;
        if (!tops.contains(path.front()))
            return true;
        return path.size() >= 2 && path[1] == uid;
    };
}

QJsonValue FakeCloud::value(const QString& path) const
{
    return at(m_tree, segments(path));
}

void FakeCloud::setValue(const QString& path, const QJsonValue& value)
{
    const QStringList where = segments(path);
    const QJsonValue stored = withServerValues(value, m_serverTime);
    write(where, stored);
    tell(where, Change::put, pruned(stored));
}

void FakeCloud::keepAlive()
{
    sendToStreams("event: keep-alive\ndata: null\n\n");
}

void FakeCloud::sendToStreams(const QByteArray& bytes)
{
    for (const Stream& s : m_streams)
        s.responder->chunk(bytes);
}

void FakeCloud::endStreamsWith(const QByteArray& name)
{
    sendToStreams("event: " + name + "\ndata: null\n\n");
}

void FakeCloud::closeStreams()
{
    const auto streams = m_streams;
    for (const Stream& s : streams)
        s.responder->endChunks();
    for (const Stream& s : streams)
        s.responder->close();
}

void FakeCloud::resetStreams()
{
    const auto streams = m_streams;
    for (const Stream& s : streams)
        s.responder->reset();
}

void FakeCloud::ended(HttpResponder* responder)
{
    const auto before = m_streams.size();
    std::erase_if(m_streams, [responder](const Stream& s) { return s.responder == responder; });
    m_endedStreams += qsizetype(before - m_streams.size());
    std::erase_if(m_waiting, [responder](const Held& h) { return h.responder == responder; });
}

FakeCloud::Route FakeCloud::routeOf(const HttpRequest& request) const
{
    const QByteArray path = request.path();
    if (path == QByteArray(kIdentityPrefix) + "/v1/accounts:signUp")
        return Route::signUp;
    if (path == QByteArray(kIdentityPrefix) + "/v1/accounts:signInWithIdp")
        return Route::idpSignIn;
    if (path == QByteArray(kTokenPrefix) + "/v1/token")
        return Route::token;
    if (path.endsWith(".json")) {
        const bool stream =
            request.method == "GET" && request.headers.value("accept").contains("text/event-stream");
        return stream ? Route::stream : Route::database;
    }
    return Route::other;
}

void FakeCloud::handle(const HttpRequest& request, HttpResponder& responder)
{
    const Route route = routeOf(request);
    m_seen.append({route, request});
    if (auto scripted = m_answers.find(route); scripted != m_answers.end() && !scripted->second.empty()) {
        const Answer answer = scripted->second.front();
        scripted->second.pop_front();
        responder.reply(answer.status, answer.body, answer.headers);
        return;
    }
    if (m_held[route]) {
        m_waiting.push_back({route, request, &responder});
        return;
    }
    serve(route, request, responder);
}

void FakeCloud::serve(Route route, const HttpRequest& request, HttpResponder& responder)
{
    switch (route) {
    case Route::signUp:
        signUp(request, responder);
        return;
    case Route::token:
        exchange(request, responder);
        return;
    case Route::database:
        database(request, responder, false);
        return;
    case Route::stream:
        database(request, responder, true);
        return;
    case Route::idpSignIn:
        idpSignIn(request, responder);
        return;
    case Route::other:
        break;
    }
    responder.reply(404, R"({"error":"Not found"})");
}

QString FakeCloud::issueIdToken(const QString& uid)
{
    const QString token = u"fake-id-token-%1-%2"_s.arg(uid).arg(++m_issued);
    m_idTokens.insert(token, uid);
    keep(token);
    return token;
}

void FakeCloud::signUp(const HttpRequest& request, HttpResponder& responder)
{
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
    if (request.method != "POST" || query.queryItemValue(u"key"_s) != m_options.apiKey) {
        responder.reply(400, authError("API key not valid. Please pass a valid API key."));
        return;
    }
    const auto body = parse(request.body);
    if (!body || !body->isObject() || body->toObject().value(u"returnSecureToken"_s) != QJsonValue(true)) {
        responder.reply(400, authError("INVALID_REQUEST"));
        return;
    }
    User user{m_options.uidForm.arg(m_users.size() + 1),
              u"fake-refresh-%1-%2"_s.arg(m_users.size() + 1).arg(++m_issued)};
    keep(user.refreshToken);
    m_users.push_back(user);
    const QJsonObject answer{{u"kind"_s, u"identitytoolkit#SignupNewUserResponse"_s},
                             {u"idToken"_s, issueIdToken(user.uid)},
                             {u"refreshToken"_s, user.refreshToken},
                             {u"expiresIn"_s, u"3600"_s},
                             {u"localId"_s, user.uid}};
    responder.reply(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void FakeCloud::addGoogleAccount(const QString& googleIDToken, QJsonObject profile)
{
    keep(googleIDToken);
    m_googleAccounts.insert(googleIDToken, std::move(profile));
}

void FakeCloud::idpSignIn(const HttpRequest& request, HttpResponder& responder)
{
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
    if (request.method != "POST" || query.queryItemValue(u"key"_s) != m_options.apiKey) {
        responder.reply(400, authError("API key not valid. Please pass a valid API key."));
        return;
    }
    const auto body = parse(request.body);
    const QJsonObject object = body && body->isObject() ? body->toObject() : QJsonObject();
    if (object.value(u"returnSecureToken"_s) != QJsonValue(true) ||
        object.value(u"requestUri"_s) != QJsonValue(u"http://localhost"_s)) {
        responder.reply(400, authError("INVALID_REQUEST"));
        return;
    }
    QString googleToken;
    QString provider;
    for (const QString& pair : object.value(u"postBody"_s).toString().split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        if (pair.left(eq) == u"id_token"_s)
            googleToken = value;
        else if (pair.left(eq) == u"providerId"_s)
            provider = value;
    }
    const auto account = m_googleAccounts.constFind(googleToken);
    if (provider != u"google.com"_s || account == m_googleAccounts.constEnd()) {
        responder.reply(400, authError("INVALID_IDP_RESPONSE : Invalid Idp Response"));
        return;
    }
    const QString email = account->value(u"email"_s).toString().toLower();
    QString uid = m_googleUsers.value(email);
    if (uid.isEmpty()) {
        uid = u"fake-google-uid-%1"_s.arg(m_users.size() + 1);
        m_googleUsers.insert(email, uid);
        m_users.push_back(User{uid, u"fake-refresh-%1-%2"_s.arg(uid).arg(++m_issued)});
        keep(m_users.back().refreshToken);
    }
    const auto user =
        std::find_if(m_users.begin(), m_users.end(), [&](const User& u) { return u.uid == uid; });
    QJsonObject answer = *account;
    answer.insert(u"kind"_s, u"identitytoolkit#VerifyAssertionResponse"_s);
    answer.insert(u"providerId"_s, u"google.com"_s);
    answer.insert(u"localId"_s, uid);
    answer.insert(u"idToken"_s, issueIdToken(uid));
    answer.insert(u"refreshToken"_s, user->refreshToken);
    answer.insert(u"oauthIdToken"_s, googleToken);
    answer.insert(u"expiresIn"_s, u"3600"_s);
    responder.reply(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void FakeCloud::exchange(const HttpRequest& request, HttpResponder& responder)
{
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
    if (request.method != "POST" || query.queryItemValue(u"key"_s) != m_options.apiKey) {
        responder.reply(400, authError("API key not valid. Please pass a valid API key."));
        return;
    }
    QString grant;
    QString refreshToken;
    for (const QByteArray& pair : request.body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = pair.left(eq);
        const QString value = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
        if (name == "grant_type")
            grant = value;
        else if (name == "refresh_token")
            refreshToken = value;
    }
    if (grant != u"refresh_token"_s) {
        responder.reply(400, authError("INVALID_GRANT_TYPE"));
        return;
    }
    auto user = std::find_if(m_users.begin(), m_users.end(),
                             [&](const User& u) { return u.refreshToken == refreshToken; });
    if (refreshToken.isEmpty() || user == m_users.end()) {
        responder.reply(400, authError("INVALID_REFRESH_TOKEN"));
        return;
    }
    if (user->disabled) {
        responder.reply(400, authError("USER_DISABLED"));
        return;
    }
    if (m_rotate) {
        user->refreshToken = u"fake-refresh-%1-%2"_s.arg(user->uid).arg(++m_issued);
        keep(user->refreshToken);
    }
    const QString idToken = issueIdToken(user->uid);
    const QJsonObject answer{{u"access_token"_s, idToken},
                             {u"expires_in"_s, u"3600"_s},
                             {u"token_type"_s, u"Bearer"_s},
                             {u"refresh_token"_s, user->refreshToken},
                             {u"id_token"_s, idToken},
                             {u"user_id"_s, user->uid},
                             {u"project_id"_s, u"fake-project"_s}};
    responder.reply(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void FakeCloud::database(const HttpRequest& request, HttpResponder& responder, bool stream)
{
    const qsizetype mark = request.target.indexOf('?');
    const QUrlQuery query(mark < 0 ? QString() : QString::fromUtf8(request.target.mid(mark + 1)));
    if (m_options.databaseNamespace && query.queryItemValue(u"ns"_s) != *m_options.databaseNamespace) {
        responder.reply(404, R"({"error":"Namespace not found"})");
        return;
    }
    const QString token = query.queryItemValue(u"auth"_s, QUrl::FullyDecoded);
    const auto uid = uidOf(token);
    if (!uid) {
        responder.reply(401, R"({"error":"Unauthorized request."})");
        return;
    }
    QByteArray node = QByteArray::fromPercentEncoding(request.path());
    node.chop(int(sizeof(".json") - 1));
    const QStringList path = segments(QString::fromUtf8(node));
    const bool writing = request.method != "GET";
    if (m_rule && !m_rule(*uid, path, writing)) {
        responder.reply(403, R"({"error":"Permission denied"})");
        return;
    }
    const bool silent = query.queryItemValue(u"print"_s) == u"silent"_s;
    auto answer = [&](const QJsonValue& value) {
        if (silent)
            responder.reply(204, {});
        else
            responder.reply(200, text(value));
    };
    if (stream) {
        responder.startChunked(200);
        m_streams.push_back({path, &responder, m_silentStreams, token});
        if (!m_silentStreams)
            responder.chunk(event("put", {}, at(m_tree, path)));
        return;
    }
    if (request.method == "GET") {
        answer(at(m_tree, path));
        return;
    }
    if (request.method == "DELETE") {
        write(path, QJsonValue());
        tell(path, Change::put, QJsonValue());
        answer(QJsonValue());
        return;
    }
    const auto body = parse(request.body);
    if (!body) {
        responder.reply(400, R"({"error":"Invalid data; couldn't parse JSON object, array, or value."})");
        return;
    }
    const QJsonValue value = withServerValues(*body, m_serverTime);
    if (request.method == "PUT") {
        write(path, value);
        tell(path, Change::put, pruned(value));
        answer(value);
        return;
    }
    if (request.method == "PATCH") {
        if (!value.isObject()) {
            responder.reply(400, R"({"error":"Invalid data; couldn't parse JSON object."})");
            return;
        }
        const QJsonObject members = value.toObject();
        for (auto it = members.begin(); it != members.end(); ++it)
            write(path + segments(it.key()), it.value());
        tell(path, Change::patch, value);
        answer(value);
        return;
    }
    if (request.method == "POST") {
        const QString id = u"-FakePush%1"_s.arg(++m_pushes, 11, 10, QLatin1Char('0'));
        write(path + QStringList{id}, value);
        tell(path + QStringList{id}, Change::put, pruned(value));
        responder.reply(200, text(QJsonObject{{u"name"_s, id}}));
        return;
    }
    responder.reply(405, R"({"error":"Method not allowed"})");
}

void FakeCloud::write(const QStringList& path, const QJsonValue& value)
{
    m_tree = placed(m_tree, path, 0, value);
}

void FakeCloud::tell(const QStringList& changed, Change change, const QJsonValue& data)
{
    for (const Stream& s : m_streams) {
        if (s.silent)
            continue;
        if (change == Change::patch && !startsWith(changed, s.path)) {
            // A patch above the watched node reaches it only through the members on its way.
            const QJsonObject members = data.toObject();
            for (auto it = members.begin(); it != members.end(); ++it) {
                const QStringList member = changed + segments(it.key());
                if (startsWith(member, s.path))
                    s.responder->chunk(event("put", member.mid(s.path.size()), pruned(it.value())));
                else if (startsWith(s.path, member))
                    s.responder->chunk(event("put", {}, at(m_tree, s.path)));
            }
            continue;
        }
        if (startsWith(changed, s.path)) {
            const QStringList below = changed.mid(s.path.size());
            if (change == Change::put) {
                s.responder->chunk(event("put", below, data));
                continue;
            }
            // A patch event names each member by one key; members given as deeper paths go as puts.
            QJsonObject plain;
            const QJsonObject members = data.toObject();
            for (auto it = members.begin(); it != members.end(); ++it) {
                if (it.key().contains(u'/'))
                    s.responder->chunk(event("put", below + segments(it.key()), pruned(it.value())));
                else
                    plain.insert(it.key(), it.value());
            }
            if (!plain.isEmpty())
                s.responder->chunk(event("patch", below, plain));
        } else if (startsWith(s.path, changed)) {
            s.responder->chunk(event("put", {}, at(m_tree, s.path)));
        }
    }
}

} // namespace FerrowTest
