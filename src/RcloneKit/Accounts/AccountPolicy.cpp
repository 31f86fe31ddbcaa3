#include "RcloneKit/Accounts/AccountPolicy.h"

using namespace Qt::StringLiterals;

namespace RcloneKit::AccountPolicy {

bool isAskable(const Remote& remote, const std::optional<RemoteFacts>& facts)
{
    if (remote.type == u"drive"_s)
        return !(facts && facts->impersonate);
    return remote.type == u"dropbox"_s;
}

} // namespace RcloneKit::AccountPolicy
