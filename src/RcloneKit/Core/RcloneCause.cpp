/*
 * Matches failure text against fixed phrases to find its cause, then words that cause for the user
 * or the journal. The lists are tried in order and the first hit wins; sign-in causes also pick
 * the remote's name out of the same text. Most user sentences are borrowed from RcloneError, so
 * both classes speak alike.
 */
#include "RcloneKit/Core/RcloneCause.h"

#include "RcloneKit/Core/RcloneError.h"

#include <QStringList>
#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

bool containsAny(const QString& lowered, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (lowered.contains(QLatin1StringView(word)))
            return true;
    }
    return false;
}

} // namespace

std::optional<RcloneCause> RcloneCause::of(const QString& text)
{
    // Only the matching uses the lowered copy, so the phrases must be lower case; the remote's
    // name is cut from the original text, which keeps its capitals.
    const QString lowered = text.toLower();
    // Tested before the expired sign-in, so a text that holds both "invalid_client" and "config
    // reconnect " counts as a refused client.
    if (containsAny(lowered, {"invalid_client", "unauthorized_client"}))
        return clientRefused(remoteName(text));
    if (containsAny(lowered,
                    {"invalid_grant", "maybe token expired", "config reconnect ", "empty token found"}))
        return signInExpired(remoteName(text));
    if (containsAny(lowered, {"dial tcp", "no such host", "network is unreachable", "host is unreachable",
                              "connection refused", "i/o timeout", "context deadline exceeded",
                              "tls handshake timeout", "proxyconnect"}))
        return offline();
    if (containsAny(lowered,
                    {"connection lost", "connection reset by peer", "broken pipe",
                     "software caused connection abort", "network is down", "no route to host",
                     "use of closed network connection", "client connection lost", "operation timed out"}))
        return offline();
    // Both phrases are required; either one alone is no checksum mismatch.
    if (lowered.contains(QLatin1StringView("corrupted on transfer")) &&
        lowered.contains(QLatin1StringView("hashes differ")))
        return checksumMismatch();
    return std::nullopt;
}

std::optional<QString> RcloneCause::remoteName(const QString& text)
{
    // Only the first occurrence of each marker is tried, the reconnect hint before the quoted file
    // system.
    for (const QString& marker :
         {QStringLiteral("config reconnect "), QStringLiteral("file system for \"")}) {
        const qsizetype at = text.indexOf(marker);
        if (at < 0)
            continue;
        const qsizetype start = at + marker.size();
        const qsizetype colon = text.indexOf(u':', start);
        if (colon < 0)
            continue;
        QString candidate = text.mid(start, colon - start);
        // Options after the name are cut off: from "gd,shared=true:" or "gd{x1}:" only "gd"
        // remains. Without a comma or brace the cut falls at the end and removes nothing.
        const auto cut =
            std::find_if(candidate.begin(), candidate.end(), [](QChar c) { return c == u',' || c == u'{'; });
        candidate.truncate(cut - candidate.begin());
        // A quote in the candidate means the colon found lies past the closing quote, as in "file
        // system for "/tmp": failed", where the quoted text is no remote.
        if (candidate.isEmpty() || candidate.contains(u'"'))
            continue;
        return candidate;
    }
    return std::nullopt;
}

QString RcloneCause::sentence() const
{
    if (const auto* c = as<SignInExpired>())
        return RcloneError::signInExpired(c->remote).errorDescription();
    if (const auto* c = as<ClientRefused>())
        return RcloneError::clientRefused(c->remote).errorDescription();
    if (const auto* c = as<ChecksumMismatch>())
        return QStringLiteral("The checksums from ") + c->remote.value_or(QStringLiteral("the server")) +
               QStringLiteral(" did not match. Nothing was copied. Turn off Checksum for it in Settings, "
                              "Accounts, Edit.");
    return RcloneError::offline().errorDescription();
}

QString RcloneCause::word() const
{
    // Indexed by the variant, so the words must follow the order of its cases. The assertion
    // checks only the count, not the order.
    static const char* const words[] = {"sign_in_expired", "client_refused", "checksum_mismatch", "offline"};
    static_assert(std::size(words) == std::variant_size_v<RcloneCause::Case>);
    return QString::fromLatin1(words[kind().index()]);
}

} // namespace RcloneKit
