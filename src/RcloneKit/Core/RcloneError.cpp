/*
 * Turns the outcome of an rclone run into one error case and that case into a sentence or a
 * journal word. Interpretation parses the error output, checks for password trouble over all
 * messages, then for a host key refusal, and only then judges the single most telling line through
 * RcloneCause. A run with no useful text still gets a sentence, taken from its exit status when
 * the description is built.
 */
#include "RcloneKit/Core/RcloneError.h"

#include "RcloneKit/Core/HostKeyRefusal.h"
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneCause.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString ExitCodes::explain(int status)
{
    switch (status) {
    case 1:
        return QStringLiteral("rclone was given a command it could not understand.");
    case 2:
        return QStringLiteral("rclone stopped with an error.");
    case 3:
        return QStringLiteral("That folder was not found.");
    case 4:
        return QStringLiteral("That file was not found.");
    case 5:
        return QStringLiteral("rclone stopped with a temporary error. Trying again may work.");
    case 6:
        return QStringLiteral("rclone finished with some smaller errors.");
    case 7:
        return QStringLiteral("rclone stopped with an error that trying again will not fix.");
    case 8:
        return QStringLiteral("The transfer limit was reached.");
    case 9:
        return QStringLiteral("Nothing was transferred.");
    case 10:
        return QStringLiteral("The time limit was reached.");
    default:
        return QStringLiteral("rclone stopped with status %1.").arg(status);
    }
}

// The description reads m_case, so m_case must stay declared before m_what. Building the UTF-8
// text here lets what() return a pointer without allocating; the pointer lasts as long as the
// error object is neither destroyed nor assigned to.
RcloneError::RcloneError(Case c) : m_case(std::move(c)), m_what(errorDescription().toUtf8()) {}

namespace {
// Merges the lambdas into one overload set for std::visit, so a new case without a lambda of its
// own fails to compile.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

QString RcloneError::errorDescription() const
{
    return std::visit(
        Overloaded{
            [](const CouldNotStart& c) { return QStringLiteral("rclone could not start: ") + c.text; },
            [](const Failed& c) { return c.message.isEmpty() ? ExitCodes::explain(c.status) : c.message; },
            [](const SignInExpired& c) {
                return c.remote ? QStringLiteral("The sign-in for ") + *c.remote +
                                      QStringLiteral(" has expired. Sign in again.")
                                : QStringLiteral("The sign-in has expired. Sign in again.");
            },
            [](const ClientRefused& c) {
                return QStringLiteral("The service wants a client ID of your own") +
                       (c.remote ? QStringLiteral(" for ") + *c.remote : QString()) +
                       QStringLiteral(". Set one in Settings, Accounts.");
            },
            [](const Unreadable& c) {
                return QStringLiteral("rclone's answer for ") + c.what +
                       QStringLiteral(" could not be read.");
            },
            [](const ConfigMissing& c) { return QStringLiteral("rclone.conf is missing: ") + c.path; },
            [](const NotInstalled&) { return QStringLiteral("rclone was not found."); },
            [](const PasswordNeeded&) {
                return QStringLiteral("The rclone configuration is locked with a password.");
            },
            [](const PasswordWrong&) {
                return QStringLiteral("That password did not unlock the rclone configuration.");
            },
            [](const Offline&) {
                return QStringLiteral("Could not connect. Check the network and try again.");
            },
            [](const Cancelled&) { return QStringLiteral("Cancelled."); },
        },
        m_case);
}

const char* RcloneError::what() const noexcept
{
    return m_what.constData();
}

QString RcloneError::sentence(const QString& text)
{
    if (text.isEmpty())
        return text;
    // The first user-perceived letter may be a surrogate pair, and its upper case may be longer.
    const qsizetype firstLength = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // Upper-casing a string instead of a single character allows growth: "ßa" becomes "SSa".
    return text.left(firstLength).toUpper() + text.mid(firstLength);
}

RcloneError::ReasonAndFile RcloneError::reasonFirst(const QString& line)
{
    static const QString marker = QStringLiteral(": Failed to ");
    const qsizetype at = line.indexOf(marker);
    // Covers both no marker (-1) and a marker at the very start (0), where there is no file name
    // to split off; the line then comes back whole.
    if (at <= 0)
        return {line, std::nullopt};
    // Skips the colon and space: "a.txt: Failed to copy" has the marker at 5, so the reason starts
    // at 7 with "Failed to copy" and the file is "a.txt".
    return {line.mid(at + 2), line.left(at)};
}

RcloneError RcloneError::interpret(int status, const QString& stderrText, bool passwordGiven)
{
    const QList<LogLine> lines = LogParser::parseAll(stderrText);
    QStringList messages;
    messages.reserve(lines.size());
    for (const LogLine& line : lines)
        messages.append(line.message);
    // The joined text lets the password and host key checks see every message, not just the one
    // chosen as the reason.
    const QString joined = messages.join(u'\n');

    // The configuration is read before anything else, so its password decides before any other text.
    if (joined.contains(QLatin1StringView("most likely wrong password")) ||
        joined.contains(QLatin1StringView("using RCLONE_CONFIG_PASS env password")))
        return passwordWrong();
    // This message alone does not tell a missing password from a wrong one, so it depends on
    // whether the run was given one.
    if (joined.contains(QLatin1StringView("unable to decrypt configuration")))
        return passwordGiven ? passwordWrong() : passwordNeeded();

    const QString reason = LogParser::explaining(lines);
    if (const std::optional<QString> hostKey = HostKeyRefusal::sentence(joined))
        return failed(status, *hostKey);
    // Only the explaining line is judged. A "connection refused" on some earlier line does not
    // make the whole run count as offline.
    const std::optional<RcloneCause> cause = RcloneCause::of(reason);
    // An empty reason stays empty here, and errorDescription then falls back to the sentence for
    // the status.
    if (!cause)
        return failed(status, sentence(reason));
    if (const auto* c = cause->as<RcloneCause::SignInExpired>())
        return signInExpired(c->remote);
    if (const auto* c = cause->as<RcloneCause::ClientRefused>())
        return clientRefused(c->remote);
    // A checksum mismatch has no case of its own among the errors, so it travels as a plain
    // failure with the cause's sentence and keeps the status.
    if (cause->is<RcloneCause::ChecksumMismatch>())
        return failed(status, cause->sentence());
    return offline();
}

std::optional<QString> RcloneError::missingConfig(const QString& stderrText)
{
    for (const LogLine& line : LogParser::parseAll(stderrText)) {
        if (!line.message.contains(QLatin1StringView("not found - using defaults")))
            continue;
        // With the path in quotes, the split gives the text before it, the path and the text after
        // it, so fewer than three pieces means no quoted path, and the bare file name stands in.
        const QStringList pieces = line.message.split(u'"');
        return pieces.size() < 3 ? QStringLiteral("rclone.conf") : pieces.at(1);
    }
    return std::nullopt;
}

QString RcloneError::word() const
{
    // Same order as the variant's cases, since the index picks the word; a swapped pair would
    // still pass the assertion below.
    static const char* const words[] = {"could_not_start", "failed",          "sign_in_expired",
                                        "client_refused",  "unreadable",      "config_missing",
                                        "not_installed",   "password_needed", "password_wrong",
                                        "offline",         "cancelled"};
    static_assert(std::size(words) == std::variant_size_v<RcloneError::Case>);
    return QString::fromLatin1(words[kind().index()]);
}

} // namespace RcloneKit
