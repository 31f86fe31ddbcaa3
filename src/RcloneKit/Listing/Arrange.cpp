#include "RcloneKit/Listing/Arrange.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Listing/FileKind.h"
#include "RcloneKit/Util/Trim.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace RcloneKit {

namespace {

// The entry's name without splitting its whole path: a clean path's name is its last component.
QString nameOf(const RemoteEntry& entry)
{
    const QString& path = entry.location.path;
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return entry.name();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Big listings are split over a few threads, as file managers with 100,000-row folders do: building
// the sort keys and the sort itself dominate, and both split cleanly.
constexpr qsizetype kParallelFrom = 16'384;

unsigned workers(qsizetype n)
{
    if (n < kParallelFrom)
        return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::min<qsizetype>({qsizetype(std::min(cores, 8u)), n / (kParallelFrom / 4)}));
}

// Runs `work(begin, end)` over [0, n) in contiguous slices, one per worker; returns when all are done.
template <typename Work> void parallelFor(qsizetype n, Work work)
{
    const unsigned count = workers(n);
    if (count <= 1) {
        work(qsizetype(0), n);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    const qsizetype step = (n + count - 1) / count;
    for (unsigned t = 1; t < count; ++t) {
        const qsizetype begin = std::min(n, t * step);
        const qsizetype end = std::min(n, begin + step);
        threads.emplace_back([&work, begin, end] { work(begin, end); });
    }
    work(qsizetype(0), std::min(n, step));
    for (std::thread& thread : threads)
        thread.join();
}

// A stable sort: slices sorted on their own, then merged pairwise (left before right keeps ties in order).
template <typename Less> void parallelStableSort(std::vector<qsizetype>& v, Less less)
{
    const qsizetype n = static_cast<qsizetype>(v.size());
    const unsigned count = workers(n);
    if (count <= 1) {
        std::stable_sort(v.begin(), v.end(), less);
        return;
    }
    unsigned slices = 1;
    while (slices * 2 <= count)
        slices *= 2;
    const qsizetype step = (n + slices - 1) / slices;
    std::vector<qsizetype> bounds;
    for (unsigned i = 0; i <= slices; ++i)
        bounds.push_back(std::min(n, i * step));
    {
        std::vector<std::thread> threads;
        for (unsigned i = 1; i < slices; ++i)
            threads.emplace_back([&v, &less, lo = bounds[i], hi = bounds[i + 1]] {
                std::stable_sort(v.begin() + lo, v.begin() + hi, less);
            });
        std::stable_sort(v.begin(), v.begin() + bounds[1], less);
        for (std::thread& thread : threads)
            thread.join();
    }
    for (unsigned width = 1; width < slices; width *= 2) {
        const unsigned pairs = slices / (2 * width);
        std::vector<std::thread> threads;
        for (unsigned p = 1; p < pairs; ++p) {
            const qsizetype lo = bounds[2 * p * width], mid = bounds[(2 * p + 1) * width],
                            hi = bounds[(2 * p + 2) * width];
            threads.emplace_back([&v, &less, lo, mid, hi] {
                std::inplace_merge(v.begin() + lo, v.begin() + mid, v.begin() + hi, less);
            });
        }
        std::inplace_merge(v.begin(), v.begin() + bounds[width], v.begin() + bounds[2 * width], less);
        for (std::thread& thread : threads)
            thread.join();
    }
}

int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Sorts positions into `keys` and `values` (size, date or kind rank) by the chosen order.
void sortGroup(std::vector<qsizetype>& group, const std::vector<NaturalOrder::Key>& keys,
               const std::vector<qint64>& values, const EntrySort& sort)
{
    const bool ascending = sort.ascending;
    if (sort.key == SortKey::name) {
        parallelStableSort(group, [&keys, ascending](qsizetype a, qsizetype b) {
            const int byName = keys[a].compare(keys[b]);
            return ascending ? byName < 0 : byName > 0;
        });
        return;
    }
    // Ties of size, date or kind go by name from A to Z in both directions.
    parallelStableSort(group, [&keys, &values, ascending](qsizetype a, qsizetype b) {
        const int byValue = sign(values[a], values[b]);
        if (byValue != 0)
            return ascending ? byValue < 0 : byValue > 0;
        return keys[a].compare(keys[b]) < 0;
    });
}

// Ranks of the kind names, equal names sharing one, so kinds compare as numbers.
QHash<QString, qint64> kindRanks(const QList<RemoteEntry>& listed, const ListFacts& facts,
                                 const NaturalOrder& order)
{
    QStringList names;
    QSet<QString> seen;
    for (const RemoteEntry& entry : listed) {
        const QString kind = facts.kind(entry);
        if (!seen.contains(kind)) {
            seen.insert(kind);
            names.append(kind);
        }
    }
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    QHash<QString, qint64> ranks;
    qint64 rank = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0 && order.compare(names[i - 1], names[i]) != 0)
            ++rank;
        ranks.insert(names[i], rank);
    }
    return ranks;
}

} // namespace

QList<RemoteEntry> Arrange::entries(const QList<RemoteEntry>& listed, const EntrySort& sort,
                                    const QString& filter, const ListFacts& facts)
{
    return entries(listed, sort, filter, facts, NaturalOrder::forUser());
}

QList<RemoteEntry> Arrange::entries(const QList<RemoteEntry>& listed, const EntrySort& sort,
                                    const QString& filter, const ListFacts& facts, const NaturalOrder& order)
{
    // Line breaks stay, so a filter ending in one matches only names holding one.
    const QString part = Trim::blanks(filter);
    const QString foldedPart = NaturalOrder::folded(part);
    const QHash<QString, qint64> ranks =
        sort.key == SortKey::kind ? kindRanks(listed, facts, order) : QHash<QString, qint64>();

    enum Group : char { dropped, report, folder, file };
    const qsizetype n = listed.size();
    std::vector<char> groups(n, dropped);
    std::vector<NaturalOrder::Key> keys(n);
    std::vector<qint64> values(sort.key == SortKey::name ? 0 : n);
    parallelFor(n, [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const RemoteEntry& entry = listed[i];
            const QString name = nameOf(entry);
            if (!part.isEmpty() && !NaturalOrder::folded(name).contains(foldedPart))
                continue;
            groups[i] = entry.isDir ? folder : (name.startsWith(uploadReportPrefix()) ? report : file);
            keys[i] = order.key(name);
            switch (sort.key) {
            case SortKey::name:
                break;
            case SortKey::size:
                values[i] = facts.size(entry);
                break;
            case SortKey::modified:
                // No date counts as the distant past, before any real date.
                values[i] =
                    entry.modified ? entry.modified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
                break;
            case SortKey::kind:
                values[i] = ranks.value(facts.kind(entry));
                break;
            }
        }
    });

    std::vector<qsizetype> reports;
    std::vector<qsizetype> folders;
    std::vector<qsizetype> files;
    files.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        switch (groups[i]) {
        case report:
            reports.push_back(i);
            break;
        case folder:
            folders.push_back(i);
            break;
        case file:
            files.push_back(i);
            break;
        default:
            break;
        }
    }

    // Report names carry a year-first date and time, so the newest comes first whatever the sort.
    sortGroup(reports, keys, values, EntrySort{SortKey::name, false});
    sortGroup(folders, keys, values, sort);
    sortGroup(files, keys, values, sort);

    std::vector<qsizetype> shown;
    shown.reserve(reports.size() + folders.size() + files.size());
    for (const auto* group : {&reports, &folders, &files})
        shown.insert(shown.end(), group->begin(), group->end());
    QList<RemoteEntry> out(static_cast<qsizetype>(shown.size()));
    RemoteEntry* const target = out.data();
    // Copying the entries out and freeing 100,000 keys are work worth spreading too.
    parallelFor(static_cast<qsizetype>(shown.size()), [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            target[i] = listed[shown[i]];
    });
    parallelFor(n, [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            keys[i] = NaturalOrder::Key();
    });
    return out;
}

QCoro::Task<QList<RemoteEntry>> Arrange::entriesOffMain(QList<RemoteEntry> listed, EntrySort sort,
                                                        QString filter, ListFacts facts)
{
    // A named lambda: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    auto work = [listed = std::move(listed), sort, filter = std::move(filter), facts = std::move(facts)] {
        return entries(listed, sort, filter, facts);
    };
    QList<RemoteEntry> out = co_await runOffMain(std::move(work));
    co_return out;
}

std::optional<qsizetype> Arrange::typeAheadMatch(const QString& typed, const QStringList& names)
{
    if (typed.isEmpty())
        return std::nullopt;
    const QString prefix = NaturalOrder::folded(typed);
    for (qsizetype i = 0; i < names.size(); ++i)
        if (NaturalOrder::folded(names[i]).startsWith(prefix))
            return i;
    return std::nullopt;
}

} // namespace RcloneKit
