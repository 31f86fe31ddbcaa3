#pragma once

#include "Ferrow/Accounts/AccountPictureStore.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Remotes/DetectedAccount.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What the self-test reports of the account pictures: the accounts detected (one per picture key),
// those with a picture address, and how many pictures a fresh store in memory then holds after one
// sync. The application's own pictures and files are not touched.
struct PictureCounts {
    int people = 0;
    int withAddress = 0;
    int readAsImages = 0;
    bool operator==(const PictureCounts&) const = default;

    // `parts` says how pictures are fetched (its folder is left out); with no fetcher the production
    // picture client asks the services.
    static QCoro::Task<PictureCounts> of(QList<RcloneKit::DetectedAccount> accounts,
                                         AccountPictureStore::Parts parts,
                                         RcloneKit::CancelToken cancel = {});
};

} // namespace Ferrow
