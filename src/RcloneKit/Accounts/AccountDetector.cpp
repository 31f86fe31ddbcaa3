/*
 * Finds the account behind one remote by running a chain of coroutine steps and turning however it
 * ends into a single value. detect builds a Run and awaits its lookup, which either reads a
 * service account's key or takes the token from the configuration, renews it if needed and asks
 * the service. Inside Run, failures travel as exceptions; failureOf turns them into an
 * AccountFailure at the end. The steps share the detector's settings, the remote, its facts and
 * one cancel token.
 */
#include "RcloneKit/Accounts/AccountDetector.h"

#include "RcloneKit/Accounts/RemoteToken.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/RcloneError.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// What the detector reads from a large configuration: parsed off the main thread, since a dump of
// a few hundred remotes takes long enough to stall a frame.
template <typename Read> QCoro::Task<std::invoke_result_t<Read>> offMain(Read read)
{
    co_return co_await runOffMain(std::move(read));
}

AccountFailure failureOf(std::exception_ptr error)
{
    // Rethrowing is the way to look inside an exception_ptr; it must not be null, which detect
    // checks first. An AccountFailure passes through whole, so a denial keeps its reason and a
    // service error its status.
    try {
        std::rethrow_exception(error);
    } catch (const AccountFailure& failure) {
        return failure;
    } catch (const CancellationError&) {
        return AccountFailure(AccountFailure::Case::cancelled);
    } catch (const RcloneError& rclone) {
        // A configuration that needs a password, or got a wrong one, counts as locked and not as a
        // failed rclone, which gives it a different retry wait.
        if (rclone.is<RcloneError::PasswordNeeded>() || rclone.is<RcloneError::PasswordWrong>())
            return AccountFailure(AccountFailure::Case::locked);
        if (rclone.is<RcloneError::Cancelled>())
            return AccountFailure(AccountFailure::Case::cancelled);
        return AccountFailure(AccountFailure::Case::rcloneFailed);
    } catch (...) {
        return AccountFailure(AccountFailure::Case::rcloneFailed);
    }
}

// One detection's steps, holding what they share.
class Run {
public:
    // Keeps only a reference to the detector, so that must live until the last step has finished;
    // the other arguments are moved in and owned.
    Run(const AccountDetector& detector, Remote remote, RemoteFacts facts, CancelToken cancel)
        : m_detector(detector), m_remote(std::move(remote)), m_facts(std::move(facts)),
          m_cancel(std::move(cancel))
    {}

    QCoro::Task<AccountAnswer> lookup()
    {
        const std::optional<AccountProvider> provider = AccountProvider::fromRemoteType(m_remote.type);
        if (!provider)
            throw AccountFailure(AccountFailure::Case::notSupported);
        // The service account fact counts for Google alone; a remote of another provider goes on
        // to the token path whatever its facts say.
        if (provider->kind() == AccountProvider::Case::google && m_facts.serviceAccount) {
            // The key yields the service account's own address, which is not the user being
            // impersonated, so no answer is given.
            if (m_facts.impersonate)
                throw AccountFailure(AccountFailure::Case::notSupported);
            const QByteArray config = co_await dump();
            const QString name = m_remote.name;
            const ServiceAccountReader::ReadFile readFile =
                m_detector.readKeyFile ? m_detector.readKeyFile
                                       : ServiceAccountReader::ReadFile(&ServiceAccountReader::readKeyFile);
            // Named: g++ 12 destroys a temporary inside a co_await expression twice.
            auto read = [config, name, readFile] {
                return ServiceAccountReader::clientEmail(config, name, readFile);
            };
            const QString email = co_await offMain(std::move(read));
            report(u"read a service account key"_s);
            co_return AccountAnswer{email, std::nullopt, std::nullopt};
        }

        RemoteToken token = co_await readToken();
        bool renewed = false;
        // With the default margin of 300, a token with 200 seconds left is renewed before the
        // first question, and one with an hour left is used as it stands.
        if (!token.isFresh(m_detector.now(), m_detector.margin)) {
            token = co_await refresh();
            renewed = true;
        }
        AccountResult result = co_await ask(*provider, token);
        // A token can be refused before its expiry time, so a signed-out answer earns one renewal
        // and one more question. After an earlier renewal the refusal is final, which limits a
        // lookup to two questions.
        if (!renewed && isSignedOut(result)) {
            report(u"the service refused the token, refreshing once"_s);
            token = co_await refresh();
            result = co_await ask(*provider, token);
        }
        if (const auto* failure = std::get_if<AccountFailure>(&result))
            throw *failure;
        co_return std::get<AccountAnswer>(std::move(result));
    }

private:
    static bool isSignedOut(const AccountResult& result)
    {
        const auto* failure = std::get_if<AccountFailure>(&result);
        return failure && failure->kind() == AccountFailure::Case::signedOut;
    }

    void report(const QString& line) const
    {
        if (m_detector.diagnostics)
            m_detector.diagnostics(line);
    }

    QCoro::Task<QByteArray> dump()
    {
        // Only cancellation is translated here; other errors go up unchanged for failureOf to
        // sort.
        try {
            co_return co_await m_detector.rclone->configDump(m_cancel);
        } catch (const CancellationError&) {
            throw AccountFailure(AccountFailure::Case::cancelled);
        }
    }

    QCoro::Task<RemoteToken> readToken()
    {
        const QByteArray config = co_await dump();
        const QString name = m_remote.name;
        // The lambda holds its own copies of the configuration and name, so the work off the main
        // thread does not touch this Run.
        auto read = [config, name] { return TokenReader::read(config, name); };
        co_return co_await offMain(std::move(read));
    }

    // At most two renewing calls, the one that suits the remote first, each followed by a new look at
    // the configuration: a fresh token there wins over whatever the call said.
    QCoro::Task<RemoteToken> refresh()
    {
        bool alternate = false;
        for (;;) {
            report(u"asked rclone to refresh the token"_s);
            std::optional<AccountFailure> pending;
            try {
                co_await m_detector.rclone->refreshToken(m_remote, m_facts.sharedDrive, alternate, m_cancel);
            } catch (const AccountFailure& failure) {
                // A cancel ends the renewal at once. Any other AccountFailure is kept until the
                // configuration has been read again, since the token there may be fresh despite
                // it.
                if (failure.kind() == AccountFailure::Case::cancelled)
                    throw;
                pending = failure;
            }
            m_cancel.check();
            RemoteToken token = co_await readToken();
            if (token.isFresh(m_detector.now(), m_detector.margin))
                co_return token;
            // A reported failure ends the loop even in the first round. The alternate call is
            // therefore tried only when the first reported none and still left a stale token; if
            // the second does the same, the result is `staleToken`.
            if (pending)
                throw *pending;
            if (alternate)
                throw AccountFailure(AccountFailure::Case::staleToken);
            alternate = true;
        }
    }

    QCoro::Task<AccountResult> ask(AccountProvider provider, RemoteToken token)
    {
        AccountResult result = co_await AccountLookup::ask(
            *m_detector.http, provider, token, m_detector.endpoints, m_detector.diagnostics, m_cancel);
        co_return result;
    }

    const AccountDetector& m_detector;
    Remote m_remote;
    RemoteFacts m_facts;
    CancelToken m_cancel;
};

} // namespace

RemoteFacts AccountDetector::typeOnly(const QString& type)
{
    RemoteFacts facts;
    facts.type = type;
    return facts;
}

QCoro::Task<Detection> AccountDetector::detect(Remote remote, std::optional<RemoteFacts> facts,
                                               CancelToken cancel) const
{
    // A copy in the coroutine's own frame: the caller's detector may be gone by the time a
    // suspended step resumes, and Run refers to this one.
    const AccountDetector self = *this;
    // Settled before `remote` is moved away on the next line, because typeOnly reads its type. The
    // same facts are stored in the account below.
    const RemoteFacts used = facts ? *facts : typeOnly(remote.type);
    Run run(self, std::move(remote), used, std::move(cancel));
    std::exception_ptr error;
    AccountAnswer answer;
    try {
        answer = co_await run.lookup();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return failureOf(error);
    DetectedAccount account;
    account.email = answer.email;
    account.displayName = answer.name;
    account.pictureURL = answer.picture;
    // Read after the lookup, so the time marks when the answer was in hand and not when the
    // detection began.
    account.checkedAt = self.now();
    account.facts = used;
    co_return account;
}

} // namespace RcloneKit
