#include "RcloneKit/Transfer/TransferFiles.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace RcloneKit {

namespace {

constexpr qint64 kOneDay = 86'400;

} // namespace

TransferFiles TransferFiles::sort(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                                  const QList<CurrentTransfer>& moving, bool ended,
                                  const QHash<QString, qint64>& tries, const QHash<QString, qint64>& sizes)
{
    QHash<QString, qint64> known = sizes;
    if (planned) {
        known.reserve(sizes.size() + planned->size());
        for (const PlannedFile& file : *planned)
            known.insert(file.name, file.size);
    }
    const auto sizeOf = [&](const QString& name) -> std::optional<qint64> {
        const auto it = known.constFind(name);
        return it == known.constEnd() ? std::nullopt : std::optional<qint64>(it.value());
    };

    TransferFiles files;
    QSet<QString> placed;
    placed.reserve(copied.size() + moving.size());
    for (auto it = copied.crbegin(); it != copied.crend(); ++it) {
        if (placed.contains(*it))
            continue;
        placed.insert(*it);
        files.done.append(Line{*it, sizeOf(*it), std::nullopt, tries.value(*it, 1)});
    }
    for (const CurrentTransfer& transfer : moving) {
        if (placed.contains(transfer.name))
            continue;
        placed.insert(transfer.name);
        const std::optional<qint64> size = transfer.size > 0 ? transfer.size : sizeOf(transfer.name);
        files.sending.append(Line{transfer.name, size, transfer, tries.value(transfer.name, 1)});
    }
    if (planned) {
        QList<Line>& rest = ended ? files.skipped : files.waiting;
        for (const PlannedFile& file : *planned) {
            if (placed.contains(file.name))
                continue;
            rest.append(Line{file.name, file.size, std::nullopt, 1});
        }
    }
    return files;
}

TransferFigures TransferFigures::adding(const QList<TransferStats>& stats)
{
    TransferFigures figures;
    std::optional<qint64> longest;
    for (const TransferStats& run : stats) {
        figures.bytes += run.bytes;
        figures.totalBytes += run.totalBytes;
        figures.files += run.transfers;
        figures.totalFiles += run.totalTransfers;
        figures.errors += run.errors;
        if (run.speed >= 1.0) {
            figures.speed += run.speed;
            if (run.eta && *run.eta <= kOneDay)
                longest = std::max(longest.value_or(*run.eta), *run.eta);
        }
    }
    figures.secondsLeft = longest;
    if (figures.speed >= 1.0 && figures.bytes < figures.totalBytes) {
        const double left = std::ceil(double(figures.totalBytes - figures.bytes) / figures.speed);
        figures.secondsLeft = left <= double(kOneDay) ? std::optional<qint64>(qint64(left)) : std::nullopt;
    }
    return figures;
}

std::optional<double> TransferFigures::fraction() const
{
    if (totalBytes <= 0)
        return std::nullopt;
    return std::clamp(double(bytes) / double(totalBytes), 0.0, 1.0);
}

std::optional<QDateTime> TransferFigures::finishes(const QDateTime& from) const
{
    if (!secondsLeft)
        return std::nullopt;
    return from.addSecs(*secondsLeft);
}

} // namespace RcloneKit
