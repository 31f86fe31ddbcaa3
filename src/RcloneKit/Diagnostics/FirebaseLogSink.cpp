/*
 * Writes journal slots and feedback to the database under an identity that is loaded, or signed
 * up, when an operation needs it. A slot write and an anonymous feedback take the same path: get
 * the identity, send, and if the identity turns out to be gone, drop it, get another and send once
 * more. A slot deletion and a signed feedback have no second try. Answers are judged by check and
 * exceptions by identityGone, and both report through fail, which notes the problem and throws.
 * The operations share one session, the last problem and the permission to renew.
 */
#include "RcloneKit/Diagnostics/FirebaseLogSink.h"

namespace RcloneKit {

using namespace Qt::StringLiterals;

// The database is built on this same session, so the two are made together and kept together.
struct FirebaseLogSink::Parts {
    std::shared_ptr<FirebaseSession> session;
    RealtimeDatabase database;
};

namespace {

QString slotPath(const QString& uid, int slot)
{
    return u"logs/"_s + uid + u'/' + QString::number(slot);
}

QString orUnknown(const QString& word)
{
    return word.isEmpty() ? u"UNKNOWN"_s : word;
}

// The problem and failure of a sign-up that did not give an identity.
std::pair<LogSinkFailure::Kind, std::optional<LogSinkProblem>> signUpFailure(const WebAuthFailure& failure)
{
    using Kind = LogSinkFailure::Kind;
    const QString stage = u"signup"_s;
    switch (failure.kind()) {
    case WebAuthFailure::Case::other: {
        // "HTTP 400 SOME REASON": the status is the second word, the reason the rest.
        const QStringList parts = failure.text().split(u' ', Qt::SkipEmptyParts);
        // With fewer than three words no reason follows a status, so the whole text becomes the
        // word and the status stays 0.
        if (parts.size() < 3)
            return {Kind::other,
                    LogSinkProblem{stage, 0, orUnknown(FirebaseSession::reasonWord(failure.text()))}};
        bool number = false;
        const int status = parts[1].toInt(&number);
        // Skips empty parts as the split above does, so both count the same words: "HTTP 400 SOME
        // REASON" gives status 400 and "SOME REASON" here.
        const QString rest = failure.text().section(u' ', 2, -1, QString::SectionSkipEmpty);
        return {Kind::other,
                LogSinkProblem{stage, number ? status : 0, orUnknown(FirebaseSession::reasonWord(rest))}};
    }
    case WebAuthFailure::Case::refused:
        return {Kind::refused,
                LogSinkProblem{stage, 0, orUnknown(FirebaseSession::reasonWord(failure.text()))}};
    case WebAuthFailure::Case::notAllowed:
        return {Kind::refused, LogSinkProblem{stage, 400, u"OPERATION_NOT_ALLOWED"_s}};
    case WebAuthFailure::Case::signedOut:
        return {Kind::unreachable, LogSinkProblem{stage, 0, u"IDENTITY_GONE"_s}};
    // No problem is given for this case, so fail leaves the earlier one in place.
    case WebAuthFailure::Case::unreachable:
        break;
    }
    return {Kind::unreachable, std::nullopt};
}

} // namespace

// Only stores its arguments; the store, session and database wait for the first call of parts.
FirebaseLogSink::FirebaseLogSink(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                                 StoreMaker store, const ContinuousClock& clock, RealtimeDatabase::Now now,
                                 FirebaseSession::Options options)
    : m_config(std::move(config)), m_transport(std::move(transport)), m_store(std::move(store)),
      m_clock(clock), m_now(std::move(now)), m_options(std::move(options))
{}

FirebaseLogSink::~FirebaseLogSink() = default;

// Calls the store maker on first use and builds everything before setting m_parts, so if a step
// throws, the next call starts afresh. Once set, m_parts is never replaced, which keeps the
// returned reference good for the sink's life.
FirebaseLogSink::Parts& FirebaseLogSink::parts()
{
    if (!m_parts) {
        auto session =
            std::make_shared<FirebaseSession>(m_config, m_transport, m_store(), m_clock, m_options);
        m_parts =
            std::make_unique<Parts>(Parts{session, RealtimeDatabase(m_config, session, m_transport, m_now)});
    }
    return *m_parts;
}

QString FirebaseLogSink::codeOf(const WebAuthFailure& failure)
{
    // Indexed by the number of the failure's kind, so the list must keep the order of
    // WebAuthFailure::Case and grow with it.
    static constexpr const char16_t* names[] = {u"other", u"refused", u"notAllowed", u"signedOut",
                                                u"unreachable"};
    const QString description =
        QString::fromUtf16(names[static_cast<int>(failure.kind())]) + u' ' + failure.text();
    return orUnknown(FirebaseSession::reasonWord(description));
}

QString FirebaseLogSink::codeOf(const DatabaseReply& reply)
{
    // An answer without an "error" string, or with one that yields an empty word, falls through to
    // its status: 503 gives "HTTP_503".
    if (reply.value)
        if (const auto error = (*reply.value)[u"error"])
            if (const auto text = error->string()) {
                const QString word = FirebaseSession::reasonWord(*text);
                if (!word.isEmpty())
                    return word;
            }
    return u"HTTP_"_s + QString::number(reply.status);
}

// The exception carries only the kind; the details stay in m_problem, where lastProblem finds
// them.
void FirebaseLogSink::fail(LogSinkFailure::Kind kind, std::optional<LogSinkProblem> problem)
{
    // A failure without an account of its own leaves the earlier one, as the uploader reads it only
    // right after a failure.
    if (problem)
        m_problem = std::move(problem);
    throw LogSinkFailure{kind};
}

QCoro::Task<WebIdentity> FirebaseLogSink::identity(CancelToken cancel)
{
    Parts& p = parts();
    // A kept identity is used as it is; only when there is none does the sign-up below run.
    if (auto known = co_await p.session->loadIdentity(cancel))
        co_return std::move(*known);
    std::optional<WebAuthFailure> failure;
    try {
        co_await p.session->ensureIdentity(cancel);
    } catch (const WebAuthFailure& thrown) {
        failure = thrown;
    }
    if (failure) {
        const auto [kind, problem] = signUpFailure(*failure);
        fail(kind, problem);
    }
    // The sign-up can end without an exception and still leave no identity; that is reported under
    // a word of its own.
    if (auto made = p.session->current())
        co_return std::move(*made);
    fail(LogSinkFailure::Kind::other, LogSinkProblem{u"signup"_s, 0, u"NO_IDENTITY"_s});
}

// Sorts an exception of a request: it returns true for a lost identity on the first request, and
// otherwise leaves by throwing. The pointer must hold an exception. What a handler throws is not
// caught by the handlers beside it, so the failure from fail goes straight to the caller.
bool FirebaseLogSink::identityGone(std::exception_ptr failure, bool first)
{
    using Kind = LogSinkFailure::Kind;
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        // Passed on unchanged, ahead of the catch-all, so that a cancelled operation is not
        // reported as an unreachable service.
        throw;
    } catch (const WebAuthFailure& thrown) {
        if (thrown.kind() == WebAuthFailure::Case::signedOut && first)
            return true;
        if (thrown.kind() == WebAuthFailure::Case::unreachable)
            fail(Kind::unreachable, std::nullopt);
        // A signed-out identity on a second request ends here too, as a refusal, which keeps the
        // operation from renewing again.
        fail(Kind::refused, LogSinkProblem{u"token"_s, 0, codeOf(thrown)});
    } catch (const DatabaseFailure& thrown) {
        fail(thrown.kind() == DatabaseFailure::Case::badPath ? Kind::other : Kind::unreachable, std::nullopt);
    } catch (const LogSinkFailure&) {
        throw;
    } catch (...) {
        fail(Kind::unreachable, std::nullopt);
    }
}

// Forgets the lost identity so that the caller's next call of identity signs up a new one. Without
// permission to renew it throws a refusal instead, and the kept identity stays.
QCoro::Task<void> FirebaseLogSink::dropGone(const WebIdentity& gone)
{
    if (!m_mayRenew)
        fail(LogSinkFailure::Kind::refused, LogSinkProblem{u"token"_s, 0, u"IDENTITY_GONE"_s});
    Parts& p = parts();
    const std::optional<WebIdentity> held = p.session->current();
    // Another operation may have renewed it already; then its successor stays.
    if (held && held->uid == gone.uid) {
        // Forgetting comes first: if it throws, no renewal is noted and the permission is not used
        // up.
        co_await p.session->forget();
        m_renewed = gone.uid.left(8);
        // One renewal per attempt: a server that refuses every fresh identity would otherwise get a
        // sign-up for each slot.
        m_mayRenew = false;
    }
}

// Sorts an answer by status: 401 and 403 are refusals; 0, 408, 429 and 500 to 599 count as
// unreachable; what remains, such as 404, is other. The problem keeps the exact status and word.
void FirebaseLogSink::check(const DatabaseReply& reply, const QString& stage)
{
    if (reply.ok())
        return;
    const int s = reply.status;
    const LogSinkFailure::Kind kind = s == 401 || s == 403 ? LogSinkFailure::Kind::refused
                                      : s == 0 || s == 408 || s == 429 || (s >= 500 && s <= 599)
                                          ? LogSinkFailure::Kind::unreachable
                                          : LogSinkFailure::Kind::other;
    fail(kind, LogSinkProblem{stage, s, codeOf(reply)});
}

QCoro::Task<void> FirebaseLogSink::put(LogSlotRecord record, CancelToken cancel)
{
    const JSONValue node = record.toJson();
    WebIdentity id = co_await identity(cancel);
    // The exception is carried out of the handler because co_await is not allowed inside one, and
    // the renewal has to await.
    std::exception_ptr failure;
    try {
        check(co_await parts().database.put(slotPath(id.uid, record.slot), node, false, cancel), u"put"_s);
        co_return;
    } catch (const LogSinkFailure&) {
        // A status that check has judged is final. Only an exception from the request can lead to
        // a renewal, so a plain 401 answer does not.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!identityGone(failure, true))
        co_return;
    co_await dropGone(id);
    // The uid is part of the path, so the second request must build its path from the new
    // identity. The node holds no uid and is used again.
    id = co_await identity(cancel);
    try {
        check(co_await parts().database.put(slotPath(id.uid, record.slot), node, false, cancel), u"put"_s);
        co_return;
    } catch (const LogSinkFailure&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // With false, an identity lost again becomes a refusal and no third request is made.
    identityGone(failure, false);
}

QCoro::Task<void> FirebaseLogSink::deleteSlot(int slot, CancelToken cancel)
{
    const std::optional<WebIdentity> id = co_await parts().session->loadIdentity(cancel);
    // Nothing was ever stored without an identity, and a sign-up here would only make one.
    if (!id)
        co_return;
    std::exception_ptr failure;
    try {
        check(co_await parts().database.remove(slotPath(id->uid, slot), cancel), u"delete"_s);
        co_return;
    } catch (const LogSinkFailure&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The slot went with the identity.
    if (identityGone(failure, true))
        co_await dropGone(*id);
}

// The record is taken by reference, so the caller must keep it alive until the task ends; both
// callers await the task while holding their own copy.
QCoro::Task<DatabaseReply> FirebaseLogSink::postFeedback(const FeedbackRecord& record, JSONValue fields,
                                                         std::optional<QString> token, CancelToken cancel)
{
    const QString id = record.id;
    const std::optional<JSONValue> copy = record.logFields();
    auto posting = parts().database.createFeedback(id, std::move(fields), copy, std::move(token), cancel);
    DatabaseReply reply = co_await std::move(posting);
    co_return reply;
}

QCoro::Task<void> FirebaseLogSink::sendFeedback(FeedbackRecord record, CancelToken cancel)
{
    // Without an account's address, fields writes the typed one, if there is one. The members are
    // built again after a renewal because they name the uid, while the record's id stays, so a
    // second request uses the same keys.
    WebIdentity id = co_await identity(cancel);
    std::exception_ptr failure;
    try {
        auto posting =
            postFeedback(record, record.fields(id.uid, std::nullopt, std::nullopt), std::nullopt, cancel);
        const DatabaseReply reply = co_await std::move(posting);
        check(reply, u"feedback"_s);
        co_return;
    } catch (const LogSinkFailure&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!identityGone(failure, true))
        co_return;
    co_await dropGone(id);
    id = co_await identity(cancel);
    try {
        auto posting =
            postFeedback(record, record.fields(id.uid, std::nullopt, std::nullopt), std::nullopt, cancel);
        const DatabaseReply reply = co_await std::move(posting);
        check(reply, u"feedback"_s);
        co_return;
    } catch (const LogSinkFailure&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    identityGone(failure, false);
}

QCoro::Task<void> FirebaseLogSink::sendFeedback(FeedbackRecord record, CornerSession& corner,
                                                CancelToken cancel)
{
    // An account that signed out in the meantime is no failure of the service: looked at before its
    // token is asked for, it leaves no problem behind.
    std::optional<CornerIdentity> before;
    QString token;
    std::optional<WebAuthFailure> refused;
    try {
        auto loading = corner.loadIdentity(cancel);
        before = co_await std::move(loading);
        // The token is asked for only when an account is loaded; without one, the check below
        // refuses and records no problem.
        if (before) {
            auto asking = corner.token(cancel);
            token = co_await std::move(asking);
        }
    } catch (const WebAuthFailure& thrown) {
        refused = thrown;
    }
    if (!refused && !before)
        fail(LogSinkFailure::Kind::refused, std::nullopt);
    if (refused)
        fail(refused->kind() == WebAuthFailure::Case::unreachable ? LogSinkFailure::Kind::unreachable
                                                                  : LogSinkFailure::Kind::refused,
             LogSinkProblem{u"account"_s, 0, codeOf(*refused)});
    // The account can change or sign out during the awaits above, so it is read again here, and
    // the node names this one rather than the one loaded first.
    const std::optional<CornerIdentity> account = corner.current();
    if (!account)
        fail(LogSinkFailure::Kind::refused, std::nullopt);
    // The anonymous identity only as it is kept: the signed road never makes one.
    std::optional<QString> logUid;
    try {
        auto loading = parts().session->loadIdentity(cancel);
        const std::optional<WebIdentity> kept = co_await std::move(loading);
        if (kept)
            logUid = kept->uid;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // A store that cannot answer now: the feedback goes without the link to the journal.
    }
    std::exception_ptr failure;
    try {
        auto posting =
            postFeedback(record, record.fields(account->uid, account->email, logUid), token, cancel);
        const DatabaseReply reply = co_await std::move(posting);
        check(reply, u"feedback"_s);
        co_return;
    } catch (const LogSinkFailure&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The corner's identity is not ours to renew: gone counts as a refusal.
    identityGone(failure, false);
}

// Gives the same eight-character form that dropGone notes for a renewed identity, so the two can
// be compared. A failure to load counts as no identity and is not thrown.
QCoro::Task<std::optional<QString>> FirebaseLogSink::identifier()
{
    std::optional<WebIdentity> id;
    try {
        id = co_await parts().session->loadIdentity();
    } catch (...) {
        // A store that cannot answer now: no id to report, which changes nothing kept.
    }
    if (!id)
        co_return std::nullopt;
    co_return id->uid.left(8);
}

} // namespace RcloneKit
