#include "RcloneKit/Listing/EntrySort.h"

namespace RcloneKit {

QString sortKeyText(SortKey key)
{
    switch (key) {
    case SortKey::name:
        return QStringLiteral("name");
    case SortKey::size:
        return QStringLiteral("size");
    case SortKey::modified:
        return QStringLiteral("modified");
    case SortKey::kind:
        return QStringLiteral("kind");
    }
    return QStringLiteral("name");
}

std::optional<SortKey> sortKeyFromText(const QString& text)
{
    for (SortKey key : allSortKeys())
        if (sortKeyText(key) == text)
            return key;
    return std::nullopt;
}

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
