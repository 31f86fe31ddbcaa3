#include "RcloneKit/StatusLink/ShareProblem.h"

#include "RcloneKit/Cloud/FirebaseSession.h"

#include <array>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr std::array<std::pair<ShareStage, const char16_t*>, 6> kStages{{
    {ShareStage::signup, u"signup"},
    {ShareStage::renew, u"renew"},
    {ShareStage::put, u"put"},
    {ShareStage::patch, u"patch"},
    {ShareStage::remove, u"delete"},
    {ShareStage::get, u"get"},
}};

QString reasonOrOther(QStringView text)
{
    const QString word = FirebaseSession::reasonWord(text);
    return word.isEmpty() ? u"OTHER"_s : word;
}

bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

QString stageText(ShareStage stage)
{
    for (const auto& [s, text] : kStages)
        if (s == stage)
            return QString::fromUtf16(text);
    return {};
}

std::optional<ShareStage> shareStageFrom(QStringView text)
{
    for (const auto& [s, name] : kStages)
        if (text == QStringView(name))
            return s;
    return std::nullopt;
}

QString kindText(ShareProblem::Kind kind)
{
    switch (kind) {
    case ShareProblem::Kind::refused:
        return u"refused"_s;
    case ShareProblem::Kind::unreachable:
        return u"unreachable"_s;
    case ShareProblem::Kind::noIdentity:
        return u"noIdentity"_s;
    case ShareProblem::Kind::identityGone:
        return u"identityGone"_s;
    case ShareProblem::Kind::misfit:
        return u"misfit"_s;
    }
    return {};
}

const QStringList& ShareProblem::codes()
{
    static const QStringList all{u"PERMISSION_DENIED"_s,
                                 u"IDENTITY_GONE"_s,
                                 u"NO_IDENTITY"_s,
                                 u"OPERATION_NOT_ALLOWED"_s,
                                 u"ADMIN_ONLY_OPERATION"_s,
                                 u"API_KEY_NOT_VALID"_s,
                                 u"API_KEY_HTTP_REFERRER_BLOCKED"_s,
                                 u"TOO_MANY_ATTEMPTS_TRY_LATER"_s,
                                 u"BAD_PATH"_s,
                                 u"OTHER"_s};
    return all;
}

ShareProblem::ShareProblem(Kind kind_, ShareStage stage_, int status_, QStringView code_)
    : kind(kind_), stage(stage_), status(status_), code(fixed(code_))
{}

QString ShareProblem::fixed(QStringView code)
{
    if (code.isEmpty())
        return {};
    for (const QString& known : codes())
        if (code == known ||
            (code.startsWith(known) && code.size() > known.size() && code[known.size()] == u'_'))
            return known;
    if (code.startsWith(u"HTTP_")) {
        const QStringView rest = code.mid(5);
        if (!rest.isEmpty() && rest.size() <= 3 && allDigits(rest))
            return code.toString();
    }
    return u"OTHER"_s;
}

ShareProblem ShareProblem::of(const WebAuthFailure& failure, ShareStage stage)
{
    switch (failure.kind()) {
    case WebAuthFailure::Case::notAllowed:
        return {Kind::noIdentity, stage, 400, u"OPERATION_NOT_ALLOWED"};
    case WebAuthFailure::Case::signedOut:
        return {Kind::identityGone, stage, 0, u"IDENTITY_GONE"};
    case WebAuthFailure::Case::unreachable:
        return {Kind::unreachable, stage, 0, u""};
    case WebAuthFailure::Case::refused:
        return {Kind::refused, stage, 0, reasonOrOther(failure.text())};
    case WebAuthFailure::Case::other:
        break;
    }
    // "HTTP <status>[ <reason>]", or a message of the session's own.
    const QString& message = failure.text();
    QStringList parts;
    qsizetype at = 0;
    while (at < message.size() && parts.size() < 3) {
        while (at < message.size() && message[at] == u' ')
            ++at;
        if (at >= message.size())
            break;
        if (parts.size() == 2) {
            parts.append(message.mid(at));
            break;
        }
        const qsizetype end = message.indexOf(u' ', at);
        parts.append(message.mid(at, end < 0 ? -1 : end - at));
        at = end < 0 ? message.size() : end;
    }
    int status = 0;
    if (parts.size() >= 2) {
        bool ok = false;
        const int read = parts[1].toInt(&ok, 10);
        status = ok ? read : 0;
    }
    QString code;
    if (parts.size() == 3)
        code = reasonOrOther(parts[2]);
    else if (parts.size() == 2 && status >= 1)
        code = u"HTTP_"_s + QString::number(status);
    else
        code = reasonOrOther(message);
    const bool closed = code.contains(u"ADMIN_ONLY_OPERATION") || code.contains(u"OPERATION_NOT_ALLOWED");
    return {closed ? Kind::noIdentity : Kind::refused, stage, status, code};
}

QString ShareProblem::codeOf(const DatabaseReply& reply)
{
    if (reply.value) {
        if (const std::optional<JSONValue> error = (*reply.value)[u"error"]) {
            if (const std::optional<QString> text = error->string()) {
                const QString word = FirebaseSession::reasonWord(*text);
                if (!word.isEmpty())
                    return word;
            }
        }
    }
    return u"HTTP_"_s + QString::number(reply.status);
}

} // namespace RcloneKit
