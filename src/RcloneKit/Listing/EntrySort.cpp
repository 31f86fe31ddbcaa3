/*
 * Supplies the sort keys and the next sort after a header click: size descending, clicked again,
 * gives size ascending.
 */
#include "RcloneKit/Listing/EntrySort.h"

namespace RcloneKit {

QList<SortKey> allSortKeys()
{
    return {SortKey::name, SortKey::size, SortKey::modified, SortKey::kind};
}

EntrySort EntrySort::choosing(SortKey clicked) const
{
    if (clicked == key)
        return {key, !ascending};
    return {clicked, clicked == SortKey::name || clicked == SortKey::kind};
}

} // namespace RcloneKit
