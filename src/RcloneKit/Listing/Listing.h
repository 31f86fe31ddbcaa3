#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The reader of rclone's "lsjson" answer for one folder.
namespace Listing {

// The entries in rclone's order. Throws RcloneError::unreadable("the folder's listing") for anything
// but an array of records with a text "Name". An entry named "." or "..", or with "/" in its name, is
// left out: as a child of the folder it would point into another folder, so a delete or rename of it
// would reach there.
QList<RemoteEntry> parse(const QByteArray& data, const RemoteLocation& in);

// A finished "lsjson" run: its exit status decides, never the shape of its output (rclone prints "["
// and exits 3 for a folder that is not there). A non-zero status throws RcloneError::failed with that
// status and no message, so 3 reads as the folder not being found.
QList<RemoteEntry> parse(const QByteArray& output, int exitStatus, const RemoteLocation& in);

// The answer of an "lsjson" run read while rclone still writes it: each piece of output is handed to
// `feed` as it comes (on the caller's thread), read on the shared worker pool in order, and `finish`
// gives the entries once the run has ended, the same as parse() of the whole answer.
class StreamReader {
public:
    explicit StreamReader(RemoteLocation in);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    void feed(QByteArray bytes);
    // Call once, after the last feed; throws what parse() throws.
    QCoro::Task<QList<RemoteEntry>> finish();

private:
    struct State;
    std::shared_ptr<State> d;
};

// parse(data, in) on the shared worker pool, so a large folder is never read on the main thread; the
// caller resumes on its own thread with the entries or the failure.
QCoro::Task<QList<RemoteEntry>> parseOffMain(QByteArray data, RemoteLocation in);

} // namespace Listing

} // namespace RcloneKit
