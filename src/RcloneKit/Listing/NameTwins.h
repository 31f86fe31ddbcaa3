#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Long names are shown cut in the middle, so two that differ only there look the same. These find
// such look-alikes and a short middle that tells each apart, and names that are equal as text but
// stored as different bytes. Characters are user-perceived characters compared in NFC.
namespace NameTwins {

// Characters kept at each end of a shortened name.
inline constexpr int kept = 12;

// Position in `names` → the middle that tells that name from its look-alikes.
QHash<qsizetype, QString> middles(const QStringList& names);
// Positions whose name equals another's as text but not in its UTF-8 bytes.
QSet<qsizetype> spelledTwoWays(const QStringList& names);

} // namespace NameTwins

// The look-alike notes of one listing, by entry id.
struct NameNotes {
    QHash<QString, QString> middles;
    QSet<QString> twoWays;

    NameNotes() = default;
    explicit NameNotes(const QList<RemoteEntry>& entries);
    // The same notes, built on a worker thread.
    static QCoro::Task<NameNotes> offMain(QList<RemoteEntry> entries);

    bool operator==(const NameNotes&) const = default;
};

} // namespace RcloneKit
