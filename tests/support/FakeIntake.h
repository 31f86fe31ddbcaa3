/*
 * Tests queue answers, point a client at `endpoint()` and then inspect what arrived. Each request
 * takes the front of the queue, or the fallback once the queue is empty, and the handler turns
 * that into a reply. Nothing is recorded here: the accessors index the request list held by
 * `m_http`, parsing a body anew on each call.
 */
#pragma once

// A stand-in for the log intake on 127.0.0.1: it answers each request with the next scripted answer
// (or holds it unanswered), and keeps every request body for the test to read.

#include "support/LoopbackHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <deque>

namespace FerrowTest {

class FakeIntake {
public:
    struct Answer {
        int status = 200;
        QByteArray body = R"({"ok":true,"mode":"all"})";
        QByteArray retryAfter;
        bool hold = false; // leave the request unanswered
    };

    FakeIntake()
    {
        m_http.setHandler([this](const HttpRequest&, HttpResponder& responder) {
            // With two answers queued, the third request gets `m_otherwise`, which is never used
            // up.
            Answer answer = m_answers.empty() ? m_otherwise : m_answers.front();
            if (!m_answers.empty())
                m_answers.pop_front();
            // Already popped, so a held request still uses up its scripted answer.
            if (answer.hold)
                return;
            QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
            // Null means no header; an empty but non-null value still adds one.
            if (!answer.retryAfter.isNull())
                headers.append({"Retry-After", answer.retryAfter});
            responder.reply(answer.status, answer.body, headers);
        });
    }

    QUrl endpoint() const { return QUrl(m_http.baseUrl().toString() + QStringLiteral("/v1/in")); }
    void answer(Answer next) { m_answers.push_back(std::move(next)); }
    void otherwise(Answer answer) { m_otherwise = std::move(answer); }

    qsizetype count() const { return m_http.requests().size(); }
    QJsonObject body(qsizetype i) const
    {
        // Needs `i` below `count()`. A body that is no JSON object yields an empty one, so `lines`
        // gives 0.
        return QJsonDocument::fromJson(m_http.requests().at(i).body).object();
    }
    qsizetype lines(qsizetype i) const { return body(i).value(QStringLiteral("r")).toArray().size(); }
    QString why(qsizetype i) const { return body(i).value(QStringLiteral("why")).toString(); }
    const HttpRequest& request(qsizetype i) const { return m_http.requests().at(i); }
    LoopbackHttp& http() { return m_http; }

private:
    LoopbackHttp m_http;
    std::deque<Answer> m_answers;
    Answer m_otherwise;
};

} // namespace FerrowTest
