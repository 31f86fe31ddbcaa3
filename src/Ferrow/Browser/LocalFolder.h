#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QList>
#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// A folder of this computer that could not be listed, with the sentence the panel shows.
class LocalFolderError final : public std::exception {
public:
    explicit LocalFolderError(QString words) : m_words(std::move(words)) {}
    const QString& words() const { return m_words; }
    QString errorDescription() const { return m_words; }
    const char* what() const noexcept override { return "the folder could not be listed"; }

private:
    QString m_words;
};

// How the local panel reads a folder of this computer: on the disk threads, never longer than the
// bound, as entries like a remote's ("id" and path the full path, remote ":local").
namespace LocalFolder {

// The remote name of every place on this computer.
const QString& remoteName();
// The place of a path on this computer.
RcloneKit::RemoteLocation place(const QString& path);

// At most this many entries reach the panel; `more` counts the rest.
inline constexpr qint64 limit = 100'000;

struct Listing {
    QList<RcloneKit::RemoteEntry> entries;
    qint64 more = 0;
};

// Lists the folder at the location's path ("/" when empty); throws LocalFolderError. The caller
// resumes on its own thread, at the latest when the bound has passed on `clock`.
QCoro::Task<Listing> list(RcloneKit::RemoteLocation location, RcloneKit::ContinuousClock& clock);

} // namespace LocalFolder

} // namespace Ferrow
