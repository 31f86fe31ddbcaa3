#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The two rclone calls account detection needs: the configuration with its tokens, and one cheap
// command that makes rclone renew a remote's token in its own file.
class AccountRclone {
public:
    virtual ~AccountRclone() = default;
    // What "config dump" prints. Throws what the run throws.
    virtual QCoro::Task<QByteArray> configDump(CancelToken cancel) = 0;
    // Runs "about", or "lsjson" of the top folder when exactly one of `shared` and `alternate` is
    // set. A plain failure returns as if it had worked (the next dump tells); a dead sign-in, a refused
    // client and a missing connection throw the matching AccountFailure; anything else passes on.
    virtual QCoro::Task<void> refreshToken(Remote remote, bool shared, bool alternate,
                                           CancelToken cancel) = 0;
};

// The calls on the rclone in use. They carry exactly their own flags: none of the user's options
// and none of rclone's flag variables of the environment, since "--dump headers,bodies" prints the
// refresh token and "--dump auth" the bearer, and a verbose log would keep them. A cancelled call is
// interrupted at once: it only reads, or renews a token rclone writes whole.
class RcloneAccountRuns final : public AccountRclone {
public:
    explicit RcloneAccountRuns(RcloneService service) : m_service(std::move(service)) {}

    QCoro::Task<QByteArray> configDump(CancelToken cancel) override;
    QCoro::Task<void> refreshToken(Remote remote, bool shared, bool alternate, CancelToken cancel) override;

    // The renewal command for a remote; throws RcloneError::failed for a name rclone would read as a
    // flag.
    static QStringList refreshArguments(const QString& remote, bool shared, bool alternate);
    // `base` without rclone's flag variables; those that name the configuration, its password, the
    // cache and the remotes' own backend options stay.
    static QProcessEnvironment withoutFlagVariables(QProcessEnvironment base);

private:
    RunOptions options(CancelToken cancel) const;
    RcloneService m_service;
};

// A digest of the configuration as the user wrote it: the dump with every remote's token left out,
// so that a token rclone renewed changes nothing while any edit of the user's does. None for a dump
// that is not a JSON object.
namespace ConfigDigest {
std::optional<QByteArray> of(const QByteArray& dump);
}

} // namespace RcloneKit
