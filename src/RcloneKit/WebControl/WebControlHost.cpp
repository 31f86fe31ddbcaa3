#include "RcloneKit/WebControl/WebControlHost.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

QCoro::Task<bool> WebControlHost::browsingAllowed()
{
    co_return false;
}

QCoro::Task<WebListing> WebControlHost::list(WebBrowseTarget)
{
    co_return WebListing{.display = u"This computer"_s,
                         .path = std::nullopt,
                         .entries = {},
                         .more = 0,
                         .error = u"Browsing is not available"_s};
}

} // namespace RcloneKit
