#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Setup/GoogleClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// Google's client file as the setup sheet takes it, dropped or chosen. A client file is a few hundred
// bytes: only a regular file of at most `largest` bytes is read, so a FIFO, a device such as
// /dev/zero or a huge file can neither hang the read nor fill memory.
namespace ClientFile {

inline constexpr qint64 largest = 65536;

// The bytes of the regular file at `path`, reading at most one byte past `largest`; none for anything
// else (missing, unreadable, not a regular file, larger). Never waits for a writer. Blocks on the
// disk: call it off the main thread.
std::optional<QByteArray> readNow(const QString& path);

// The client in the file at `address`, read on the disk threads; notAFile for an address that is no
// file on this computer, a file `readNow` refuses, or a disk that does not answer in time.
QCoro::Task<RcloneKit::GoogleClient::Checked> take(RcloneKit::ContinuousClock& clock, QUrl address);

} // namespace ClientFile

} // namespace Ferrow
