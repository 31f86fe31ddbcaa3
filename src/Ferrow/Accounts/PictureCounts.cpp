#include "Ferrow/Accounts/PictureCounts.h"

#include "RcloneKit/Accounts/AccountPictureRules.h"

#include <QSet>

using namespace RcloneKit;

namespace Ferrow {

QCoro::Task<PictureCounts> PictureCounts::of(QList<DetectedAccount> accounts,
                                             AccountPictureStore::Parts parts, CancelToken cancel)
{
    QSet<QString> people;
    QSet<QString> withAddress;
    for (const DetectedAccount& account : accounts) {
        const QString key = AccountPictureRules::key(account.email);
        people.insert(key);
        if (account.pictureURL)
            withAddress.insert(key);
    }
    parts.folder.reset();
    if (!parts.fetcher)
        parts.fetcher = std::make_shared<NetworkPictureFetcher>();
    auto store = std::make_shared<AccountPictureStore>(std::move(parts));
    co_await store->sync(std::move(accounts), cancel);
    PictureCounts counts;
    counts.people = int(people.size());
    counts.withAddress = int(withAddress.size());
    counts.readAsImages = int(store->index().size());
    co_return counts;
}

} // namespace Ferrow
