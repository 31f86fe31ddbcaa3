#pragma once

// The application's side of web control, the one way the engine reaches it. Every call answers on the
// application's main thread and none fails: a refusal is a sentence, an action not done is false and
// a folder not listed is a listing with its error sentence. Arguments are taken by value since each
// call outlives its caller's statement.

#include "RcloneKit/Listing/WebListing.h"
#include "RcloneKit/WebControl/WebAction.h"
#include "RcloneKit/WebControl/WebModels.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

class WebControlHost {
public:
    virtual ~WebControlHost() = default;

    // A complete, current picture, made anew at every call.
    virtual QCoro::Task<WebSnapshot> snapshot() = 0;
    // None: the action may go ahead; else the sentence the page gets as the reason it was rejected.
    virtual QCoro::Task<std::optional<QString>> refusal(WebAction action) = 0;
    // Uploads scheduled from the page that have not begun sending.
    virtual QCoro::Task<qint64> webUploadsWaiting() = 0;
    // True when the host did it.
    virtual QCoro::Task<bool> perform(WebAction action) = 0;
    // Whether the page may list folders and upload what it finds there at this moment. A host that
    // does not browse keeps this answer: false.
    virtual QCoro::Task<bool> browsingAllowed();
    // One folder or the starting places. A host that does not browse keeps this answer: "This computer",
    // no path, no entries, with the sentence "Browsing is not available", whatever the target.
    virtual QCoro::Task<WebListing> list(WebBrowseTarget target);
};

} // namespace RcloneKit
