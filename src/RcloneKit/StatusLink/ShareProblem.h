#pragma once

#include "RcloneKit/Cloud/DatabaseReply.h"
#include "RcloneKit/Cloud/WebIdentity.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>

namespace RcloneKit {

// The step of a status-link operation that failed.
enum class ShareStage { signup, renew, put, patch, remove, get };

QString stageText(ShareStage stage);
std::optional<ShareStage> shareStageFrom(QStringView text);

// The one failure value of status links: what kind of failure, at which step, the HTTP status (0
// when there was none or it does not matter) and a short code from a closed list. The code is never a
// service's own text, so it can go into the journal as it stands.
struct ShareProblem {
    enum class Kind {
        // A service answered no, or the request was refused before sending (a bad identifier).
        refused,
        // No usable answer: no connection, cancellation, time-out, or "try again later".
        unreachable,
        // No identity can be had: the identity service takes no new anonymous ones, or the desktop's
        // secret store cannot answer now.
        noIdentity,
        // The identity that owns the links is missing, another one, or refused by the token service.
        identityGone,
        // The identity's user id does not fit a path.
        misfit,
    };

    static constexpr const char* identityGoneCode = "IDENTITY_GONE";
    static constexpr const char* noIdentityCode = "NO_IDENTITY";
    static const QStringList& codes();

    // `code` goes through `fixed`.
    ShareProblem(Kind kind, ShareStage stage, int status, QStringView code);

    Kind kind;
    ShareStage stage;
    int status;
    QString code;

    friend bool operator==(const ShareProblem&, const ShareProblem&) = default;

    // The empty text, one of `codes()` (a known code followed by "_" and more words counts as it),
    // "HTTP_" and one to three digits, or else "OTHER".
    static QString fixed(QStringView code);
    // An identity or token failure at `stage`.
    static ShareProblem of(const WebAuthFailure& failure, ShareStage stage);
    // The code of a database answer: its "error" text as a reason word, else "HTTP_<status>".
    static QString codeOf(const DatabaseReply& reply);
};

QString kindText(ShareProblem::Kind kind);

// Success with a value, or a problem.
template <typename T> class ShareResult {
public:
    ShareResult(T value) : m(std::move(value)) {}
    ShareResult(ShareProblem problem) : m(std::move(problem)) {}

    bool ok() const { return std::holds_alternative<T>(m); }
    const T& value() const { return std::get<T>(m); }
    const ShareProblem& problem() const { return std::get<ShareProblem>(m); }
    // The problem, or none on success.
    std::optional<ShareProblem> failure() const
    {
        return ok() ? std::nullopt : std::optional<ShareProblem>(problem());
    }

private:
    std::variant<T, ShareProblem> m;
};

// The success of an operation that answers nothing.
struct ShareOk {
    friend bool operator==(ShareOk, ShareOk) { return true; }
};
using ShareDone = ShareResult<ShareOk>;

} // namespace RcloneKit
