/*
 * Sorts a job's file names into done, sending and waiting or skipped lines, and sums the figures
 * of several runs. A name gets its place in a fixed order: landed names first, then moving ones,
 * then what is left of the plan, so a file that landed stays done even if the statistics still
 * list it. One path builds the lines from nothing; the other, `KeptFiles::update`, keeps done
 * lines and their flags between calls and starts over when its remembered state no longer fits.
 * Both rely on a `PlannedIndex` made from the very plan passed beside it.
 */
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <ranges>
#include <vector>

namespace RcloneKit {

namespace {

// In seconds. Both tests against it below use <=, so a time left of exactly one day is still
// reported.
constexpr qint64 kOneDay = 86'400;

// `triesOf(name)` and `sizeOf(name)` answer from the ledger, whichever form it is given in.
template <typename Tries, typename Sizes>
TransferFiles sorted(const std::optional<QList<PlannedFile>>& planned,
                     const TransferFiles::PlannedIndex& index, const QStringList& copied,
                     const QList<CurrentTransfer>& moving, bool ended, Tries triesOf, Sizes sizeOf)
{
    using Line = TransferFiles::Line;
    // One flag per planned name says it is placed already, and names outside the plan are kept in a
    // set of their own. So every name costs one step of a table, and the planned rest is found without
    // a search.
    const qsizetype plannedCount = planned ? planned->size() : 0;
    // The index has to come from this same plan: its vectors are read below by plan position
    // without a bounds check.
    const QHash<QString, qsizetype>& plannedAt = index.at;
    const std::vector<qsizetype>& first = index.first;
    const std::vector<qint64>& plannedSize = index.size;
    const auto count = static_cast<size_t>(plannedCount);
    std::vector<bool> plannedPlaced(count, false);
    QSet<QString> otherPlaced;

    // Places a name once; false when it stood already. Gives its planned size, else the ledger's.
    const auto place = [&](const QString& name, std::optional<qint64>& size) {
        // The table stores places plus one, so 0 can mean that the name is outside the plan.
        const qsizetype at = plannedAt.value(name, 0);
        if (at > 0) {
            if (plannedPlaced[size_t(at - 1)])
                return false;
            plannedPlaced[size_t(at - 1)] = true;
            size = plannedSize[size_t(at - 1)];
            return true;
        }
        if (otherPlaced.contains(name))
            return false;
        otherPlaced.insert(name);
        size = sizeOf(name);
        return true;
    };

    TransferFiles files;
    files.done.reserve(copied.size());
    files.sending.reserve(moving.size());
    (ended ? files.skipped : files.waiting).reserve(std::max<qsizetype>(0, plannedCount - copied.size()));
    // Walking backwards puts the latest arrival on top, and a name that landed twice stands where
    // it landed last: a, b, a gives a, b.
    for (auto it = copied.crbegin(); it != copied.crend(); ++it) {
        std::optional<qint64> size;
        if (place(*it, size))
            files.done.append(Line{*it, size, std::nullopt, triesOf(*it)});
    }
    for (const CurrentTransfer& transfer : moving) {
        std::optional<qint64> size;
        if (!place(transfer.name, size))
            continue;
        // A live size above 0 wins over the planned or ledger size; otherwise the size found by
        // `place` stays.
        if (transfer.size > 0)
            size = transfer.size;
        files.sending.append(Line{transfer.name, size, transfer, triesOf(transfer.name)});
    }
    QList<Line>& rest = ended ? files.skipped : files.waiting;
    // The flag is read through `first`, so a repeat of a placed name is left out too. A repeated
    // name that was not placed gets a line per plan entry, each with that entry's own size.
    for (qsizetype i = 0; i < plannedCount; ++i) {
        if (!plannedPlaced[size_t(first[size_t(i)])])
            rest.append(Line{planned->at(i).name, planned->at(i).size, std::nullopt, 1});
    }
    return files;
}

} // namespace

// For a plan of a (10), b (5), a (20), `at` holds a=1 and b=2, `first` is 0, 1, 0 and `size` is
// 20, 5, 0. The last 0 is never read, because no name points at that place.
TransferFiles::PlannedIndex TransferFiles::PlannedIndex::of(const std::optional<QList<PlannedFile>>& planned)
{
    // Each planned name's first place in the plan, plus one. A name planned twice shares its first
    // place and takes its later size, as one table of sizes would.
    PlannedIndex index;
    const qsizetype plannedCount = planned ? planned->size() : 0;
    index.at.reserve(plannedCount);
    index.first.resize(size_t(plannedCount));
    index.size.resize(size_t(plannedCount));
    for (qsizetype i = 0; i < plannedCount; ++i) {
        const PlannedFile& file = planned->at(i);
        // Indexing a new name inserts 0, which marks it as first seen here. The reference holds
        // until the next insertion, so it is not kept beyond this pass.
        qsizetype& slot = index.at[file.name];
        if (slot == 0)
            slot = i + 1;
        index.first[size_t(i)] = slot - 1;
        index.size[size_t(slot - 1)] = file.size;
    }
    return index;
}

TransferFiles TransferFiles::sort(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                                  const QList<CurrentTransfer>& moving, bool ended,
                                  const QHash<QString, qint64>& tries, const QHash<QString, qint64>& sizes)
{
    return sorted(
        planned, PlannedIndex::of(planned), copied, moving, ended,
        [&](const QString& name) { return tries.value(name, 1); },
        [&](const QString& name) {
            // Looking up the entry rather than a default value keeps a stored size of 0 apart from
            // a name with no size at all.
            const auto known = sizes.constFind(name);
            return known == sizes.constEnd() ? std::nullopt : std::optional<qint64>(known.value());
        });
}

TransferFiles TransferFiles::sort(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                                  const QList<CurrentTransfer>& moving, bool ended, const FileLedger& ledger)
{
    // Builds the index anew on each call; a caller that sorts the same plan repeatedly can pass
    // its own to the overload below.
    return sort(planned, PlannedIndex::of(planned), copied, moving, ended, ledger);
}

TransferFiles TransferFiles::sort(const std::optional<QList<PlannedFile>>& planned, const PlannedIndex& index,
                                  const QStringList& copied, const QList<CurrentTransfer>& moving, bool ended,
                                  const FileLedger& ledger)
{
    return sorted(
        planned, index, copied, moving, ended,
        [&](const QString& name) {
            const FileRecord* known = ledger.find(name);
            return known ? known->tries : qint64(1);
        },
        [&](const QString& name) {
            const FileRecord* known = ledger.find(name);
            return known ? known->size : std::nullopt;
        });
}

KeptFiles::Facts KeptFiles::factsOf(const FileLedger& ledger, const QString& name)
{
    // The facts are copied out, so the result holds no pointer into the ledger. An unknown name
    // gets no size and one try.
    const FileRecord* record = ledger.find(name);
    return record ? Facts{record->size, record->tries} : Facts{};
}

// Done lines carry the tries and size read when they were placed, so a change in either ledger
// counter means they may be out of date.
bool KeptFiles::goesOn(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                       const Ledger& ledger) const
{
    // The plan is known by its storage: a plan listed again is another list, though it may be as long.
    // The end only moves the planned rest from waiting to skipped, which every look makes anew: the
    // done lines of a job of 100,000 files are not placed again for it.
    if (!m_made || planned.has_value() != m_plan.has_value() || ledger.resends != m_resends ||
        ledger.resized != m_resized)
        return false;
    // `m_plan` shares the storage of the plan last seen and keeps it alive, so a later plan cannot
    // turn up at the same address.
    if (planned && (planned->constData() != m_plan->constData() || planned->size() != m_plan->size()))
        return false;
    if (copied.size() < m_copied)
        return false;
    // With nothing counted there is no last name to compare, and the index would be -1.
    return m_copied == 0 || copied.at(m_copied - 1) == m_lastCopied;
}

// Sets the flags to free, sized for the new plan, and counts a remake. The very first `update`
// passes through here too.
void KeptFiles::forget(qsizetype plannedCount)
{
    m_files = {};
    m_placed.assign(size_t(plannedCount), 0);
    m_otherDone.clear();
    m_copied = 0;
    m_lastCopied.clear();
    ++m_remade;
}

// Reads `copied` from `m_copied` on and commits only if no name was done before. On failure the
// done lines, the count and the flags are as they were, so the caller can start over.
// `ledger.facts` must hold a callable as soon as there is a name to place.
bool KeptFiles::placeLanded(const TransferFiles::PlannedIndex& index, const QStringList& copied,
                            const Ledger& ledger)
{
    using Line = TransferFiles::Line;
    QList<Line> landed;
    std::vector<qsizetype> marked;
    QSet<QString> others;
    bool clean = true;
    // Newest first, as the done lines stand; a name that landed twice since counts where it last did.
    for (qsizetype i = copied.size() - 1; i >= m_copied; --i) {
        const QString& name = copied.at(i);
        const qsizetype at = index.at.value(name, 0);
        const Facts facts = ledger.facts(name);
        std::optional<qint64> size;
        if (at > 0) {
            quint8& placed = m_placed[size_t(at - 1)];
            // After a and b were counted, a further a finds 1 here and gives up, since its old
            // line would have to move. Two new c entries instead find 2 at the second one, which
            // is just passed over.
            if (placed == 1) {
                clean = false;
                break;
            }
            if (placed == 2)
                continue;
            placed = 2;
            marked.push_back(at - 1);
            size = index.size[size_t(at - 1)];
        } else {
            if (m_otherDone.contains(name)) {
                clean = false;
                break;
            }
            if (others.contains(name))
                continue;
            others.insert(name);
            size = facts.size;
        }
        landed.append(Line{name, size, std::nullopt, facts.tries});
    }
    // The passing 2 becomes a lasting 1, or goes back to 0 when the pass is given up.
    for (const qsizetype at : marked)
        m_placed[size_t(at)] = clean ? 1 : 0;
    if (!clean)
        return false;
    m_otherDone.unite(others);
    // New lines go in front of the kept ones, which preserves newest first. With nothing landed
    // the done list is left untouched.
    if (!landed.isEmpty()) {
        landed.append(m_files.done);
        m_files.done = std::move(landed);
    }
    // Counts entries of `copied`, repeats included, not done lines, because it is the position
    // where the next pass starts.
    m_copied = copied.size();
    m_lastCopied = copied.isEmpty() ? QString() : copied.constLast();
    return true;
}

const TransferFiles& KeptFiles::update(const std::optional<QList<PlannedFile>>& planned,
                                       const TransferFiles::PlannedIndex& index, const QStringList& copied,
                                       const QList<CurrentTransfer>& moving, bool ended,
                                       const FileLedger& ledger)
{
    // The counters are taken as values now, while the facts are read from the ledger by reference
    // during the call.
    return update(planned, index, copied, moving, ended,
                  Ledger{[&ledger](const QString& name) { return factsOf(ledger, name); }, ledger.resends(),
                         ledger.landedResized()});
}

const TransferFiles& KeptFiles::update(const std::optional<QList<PlannedFile>>& planned,
                                       const TransferFiles::PlannedIndex& index, const QStringList& copied,
                                       const QList<CurrentTransfer>& moving, bool ended, const Ledger& ledger)
{
    using Line = TransferFiles::Line;
    const qsizetype plannedCount = planned ? planned->size() : 0;
    if (!goesOn(planned, copied, ledger))
        forget(plannedCount);
    // Fails only when the kept state was carried on, so the lines are made afresh at most once per
    // call.
    if (!placeLanded(index, copied, ledger)) {
        // From nothing placed, no name can have stood before.
        forget(plannedCount);
        placeLanded(index, copied, ledger);
    }
    m_made = true;
    // Has to follow `goesOn`, which compares the incoming plan with the previous one.
    m_plan = planned;
    m_resends = ledger.resends;
    m_resized = ledger.resized;

    // The few files on the move, then the planned rest by one flag each: no name is looked up.
    QList<Line> sending;
    sending.reserve(moving.size());
    std::vector<qsizetype> marked;
    QSet<QString> others;
    for (const CurrentTransfer& transfer : moving) {
        const qsizetype at = index.at.value(transfer.name, 0);
        const Facts facts = ledger.facts(transfer.name);
        std::optional<qint64> size;
        if (at > 0) {
            quint8& placed = m_placed[size_t(at - 1)];
            // Any flag but 0 rules the name out: 1 means it has landed, 2 that an earlier entry of
            // `moving` took it.
            if (placed != 0)
                continue;
            placed = 2;
            marked.push_back(at - 1);
            size = index.size[size_t(at - 1)];
        } else {
            if (m_otherDone.contains(transfer.name) || others.contains(transfer.name))
                continue;
            others.insert(transfer.name);
            size = facts.size;
        }
        if (transfer.size > 0)
            size = transfer.size;
        sending.append(Line{transfer.name, size, transfer, facts.tries});
    }
    QList<Line> rest;
    // Done and sending lines may include names outside the plan, so the difference can fall below
    // 0.
    rest.reserve(std::max<qsizetype>(0, plannedCount - m_files.done.size() - sending.size()));
    for (qsizetype i = 0; i < plannedCount; ++i) {
        if (m_placed[size_t(index.first[size_t(i)])] == 0)
            rest.append(Line{planned->at(i).name, planned->at(i).size, std::nullopt, 1});
    }
    // Moving files are looked at anew each time. A 2 left behind would make `placeLanded` pass
    // over the file when it lands, and it would never reach the done lines.
    for (const qsizetype at : marked)
        m_placed[size_t(at)] = 0;
    // The group that does not apply is emptied, so when a job ends its waiting lines do not remain
    // beside the skipped ones.
    m_files.sending = std::move(sending);
    (ended ? m_files.skipped : m_files.waiting) = std::move(rest);
    (ended ? m_files.waiting : m_files.skipped).clear();
    // A reference to the kept lines, which the next `update` or `follow` changes in place.
    return m_files;
}

void KeptFiles::follow(const QList<CurrentTransfer>& moving)
{
    m_files.follow(moving);
}

// Replaces the progress only: the line's size stays, no line is added or removed, and a file
// absent from `moving` keeps its last progress.
void TransferFiles::follow(const QList<CurrentTransfer>& moving)
{
    for (Line& line : sending) {
        for (const CurrentTransfer& transfer : moving) {
            if (transfer.name == line.name) {
                line.moving = transfer;
                break;
            }
        }
    }
}

namespace {

// Takes a half-open range so that one run can be summed without a list. An empty range gives zeros
// and no time left.
TransferFigures added(const TransferStats* begin, const TransferStats* end)
{
    TransferFigures figures;
    std::optional<qint64> longest;
    for (const TransferStats& run : std::ranges::subrange(begin, end)) {
        figures.bytes += run.bytes;
        figures.totalBytes += run.totalBytes;
        figures.files += run.transfers;
        figures.totalFiles += run.totalTransfers;
        figures.errors += run.errors;
        // A slower run still adds its bytes and counts, but neither its speed nor its own
        // estimate.
        if (run.speed >= 1.0) {
            figures.speed += run.speed;
            if (run.eta && *run.eta <= kOneDay)
                longest = std::max(longest.value_or(*run.eta), *run.eta);
        }
    }
    figures.secondsLeft = longest;
    // Runs at 400 of 1000 bytes with speed 150 and 0 of 500 with speed 100 leave 1100 bytes at
    // 250, so 4.4 rounds up to 5 seconds. A result over a day clears the time left. The longest
    // single estimate stands only when the summed bytes have already reached the total.
    if (figures.speed >= 1.0 && figures.bytes < figures.totalBytes) {
        const double left = std::ceil(double(figures.totalBytes - figures.bytes) / figures.speed);
        figures.secondsLeft = left <= double(kOneDay) ? std::optional<qint64>(qint64(left)) : std::nullopt;
    }
    return figures;
}

} // namespace

TransferFigures TransferFigures::adding(const QList<TransferStats>& stats)
{
    return added(stats.constData(), stats.constData() + stats.size());
}

// A run's own figures, without a list made for it: the web page reads them for thousands of jobs.
TransferFigures TransferFigures::of(const TransferStats& run)
{
    return added(&run, &run + 1);
}

std::optional<double> TransferFigures::fraction() const
{
    if (totalBytes <= 0)
        return std::nullopt;
    // The clamp matters when more bytes were counted than planned: 1200 of 1000 gives 1.0.
    return std::clamp(double(bytes) / double(totalBytes), 0.0, 1.0);
}

std::optional<QDateTime> TransferFigures::finishes(const QDateTime& from) const
{
    // Tests for presence, not value: 0 seconds left gives `from` itself.
    if (!secondsLeft)
        return std::nullopt;
    return from.addSecs(*secondsLeft);
}

} // namespace RcloneKit
