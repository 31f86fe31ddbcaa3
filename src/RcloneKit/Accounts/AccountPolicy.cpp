/*
 * Decides whether to ask for a remote's account now, through early returns whose order matters:
 * force cannot override a remote that is not askable, but it does skip the failure wait, and that
 * wait holds back even changed facts.
 */
#include "RcloneKit/Accounts/AccountPolicy.h"

#include "RcloneKit/Accounts/AccountDetector.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit::AccountPolicy {

bool isAskable(const Remote& remote, const std::optional<RemoteFacts>& facts)
{
    if (remote.type == u"drive"_s)
        return !(facts && facts->impersonate);
    return remote.type == u"dropbox"_s;
}

bool needsCheck(const Remote& remote, const std::optional<RemoteFacts>& facts,
                const std::optional<DetectedAccount>& saved, const std::optional<LastFailure>& failed,
                const QDateTime& now, bool force)
{
    if (!isAskable(remote, facts))
        return false;
    if (force)
        return true;
    if (failed) {
        // A failure dated five minutes ahead gives 0 seconds, not -300, which would lengthen the
        // wait.
        const double since = std::max<qint64>(0, failed->at.msecsTo(now)) / 1000.0;
        if (since < failed->why.waitBeforeRetry())
            return false;
    }
    if (!saved)
        return true;
    if (saved->facts != (facts ? *facts : AccountDetector::typeOnly(remote.type)))
        return true;
    // Strictly greater: an answer exactly 86400 seconds old still counts as fresh.
    return saved->checkedAt.msecsTo(now) / 1000.0 > maxAge;
}

} // namespace RcloneKit::AccountPolicy
