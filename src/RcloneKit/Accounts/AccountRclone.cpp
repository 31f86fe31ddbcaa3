/*
 * Runs rclone for account detection and fingerprints its configuration. Both calls take their
 * settings from options(), which strips the environment through withoutFlagVariables(), and both
 * pass through the same service. configDump() returns the raw output, which still contains tokens;
 * ConfigDigest::of() hashes such a dump with the tokens removed.
 */
#include "RcloneKit/Accounts/AccountRclone.h"

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Core/RcloneError.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace RcloneKit {

RunOptions RcloneAccountRuns::options(CancelToken cancel) const
{
    RunOptions options;
    options.flags = FlagSet::none;
    options.exact = true;
    options.token = std::move(cancel);
    // Starts from the system environment, so unrelated variables still reach rclone while its flag
    // variables are filtered out.
    options.base = withoutFlagVariables(QProcessEnvironment::systemEnvironment());
    options.letFinish = false;
    return options;
}

QCoro::Task<QByteArray> RcloneAccountRuns::configDump(CancelToken cancel)
{
    const RunOptions runOptions = options(std::move(cancel));
    // Named: g++ 12 mishandles a braced temporary inside a co_await expression.
    const QStringList arguments{u"config"_s, u"dump"_s};
    const ProcessResult result = co_await m_service.run(arguments, runOptions);
    co_return result.standardOutput;
}

QStringList RcloneAccountRuns::refreshArguments(const QString& remote, bool shared, bool alternate)
{
    const QString operand = RcloneService::operand(remote + u':');
    QStringList arguments;
    // True when exactly one flag is set: shared alone lists the top folder, and shared with
    // alternate goes back to about. Flipping alternate thus always picks the other command for the
    // same remote.
    if (shared != alternate)
        arguments = {u"lsjson"_s, operand, u"--dirs-only"_s, u"--max-depth"_s, u"1"_s, u"--no-mimetype"_s};
    else
        arguments = {u"about"_s, operand, u"--json"_s};
    // Short time-outs and single tries keep a dead connection from holding up the detection
    // through rclone's own repeats.
    arguments << u"--contimeout"_s << u"10s"_s << u"--timeout"_s << u"20s"_s << u"--retries"_s << u"1"_s
              << u"--low-level-retries"_s << u"1"_s;
    return arguments;
}

// The command's output is dropped, since only its side effect on the stored token matters. Errors
// are sorted by kind: Failed is swallowed, three kinds become an AccountFailure, and the rest is
// rethrown unchanged.
QCoro::Task<void> RcloneAccountRuns::refreshToken(Remote remote, bool shared, bool alternate,
                                                  CancelToken cancel)
{
    const QStringList arguments = refreshArguments(remote.name, shared, alternate);
    const RunOptions runOptions = options(std::move(cancel));
    try {
        co_await m_service.run(arguments, runOptions);
    } catch (const RcloneError& error) {
        if (error.is<RcloneError::Failed>())
            co_return;
        if (error.is<RcloneError::SignInExpired>())
            throw AccountFailure(AccountFailure::Case::signedOut);
        if (error.is<RcloneError::ClientRefused>())
            throw AccountFailure(AccountFailure::Case::clientRefused);
        if (error.is<RcloneError::Offline>())
            throw AccountFailure(AccountFailure::Case::offline);
        throw;
    }
}

QProcessEnvironment RcloneAccountRuns::withoutFlagVariables(QProcessEnvironment base)
{
    static const QStringList kept{u"RCLONE_CONFIG"_s, u"RCLONE_PASSWORD_COMMAND"_s, u"RCLONE_CACHE_DIR"_s,
                                  u"RCLONE_DRIVE_"_s, u"RCLONE_DROPBOX_"_s};
    // keys() returns a separate list, so removing from base inside the loop does not disturb the
    // iteration.
    for (const QString& key : base.keys()) {
        if (!key.startsWith(QLatin1String("RCLONE_")))
            continue;
        // Entries match as prefixes, so RCLONE_CONFIG also keeps RCLONE_CONFIG_PASS, while
        // RCLONE_DUMP or RCLONE_VERBOSE match none and are removed.
        const bool keep = std::any_of(kept.cbegin(), kept.cend(),
                                      [&key](const QString& prefix) { return key.startsWith(prefix); });
        if (!keep)
            base.remove(key);
    }
    return base;
}

namespace ConfigDigest {

std::optional<QByteArray> of(const QByteArray& dump)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(dump, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject sections = document.object();
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        // A value that is not an object has no token to remove and goes into the digest as it is.
        if (!it->isObject())
            continue;
        // toObject() gives a copy, so the changed section has to be assigned back or the token
        // would stay in the digest.
        QJsonObject section = it->toObject();
        section.remove(u"token"_s);
        *it = section;
    }
    // An object writes its keys in order, so the digest does not depend on rclone's order.
    return QCryptographicHash::hash(QJsonDocument(sections).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256);
}

} // namespace ConfigDigest

} // namespace RcloneKit
