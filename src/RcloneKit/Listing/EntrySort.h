#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// The column a listing is sorted by.
enum class SortKey { name, size, modified, kind };

inline std::span<const EnumWord<SortKey>> enumWords(SortKey)
{
    using enum SortKey;
    static constexpr EnumWord<SortKey> words[] = {
        {name, "name"},
        {size, "size"},
        {modified, "modified"},
        {kind, "kind"},
    };
    return words;
}

QList<SortKey> allSortKeys();

// The sort the user chose: a column and a direction.
struct EntrySort {
    SortKey key = SortKey::name;
    bool ascending = true;

    // After a click on `key`'s column: the same column flips; another starts in its own direction
    // (names and kinds A to Z, sizes and dates largest and newest first).
    EntrySort choosing(SortKey clicked) const;

    bool operator==(const EntrySort&) const = default;
};

} // namespace RcloneKit
