#pragma once

// The install's secret that journal tags are keyed with. Made once, at random, and kept readable by
// this user alone, so that tags stay the same across runs on this machine and say nothing elsewhere.

#include <QByteArray>
#include <QString>
#include <optional>

namespace RcloneKit::JournalTagKey {

inline constexpr qsizetype size = 32;

// A fresh key from the system's random source.
QByteArray random();

// The key kept at `path`. A missing file is made once, mode 0600 in a folder of mode 0700, and two
// processes that make it at once end up with the same key; a file that holds no key of ours (wrong
// size, a link, someone else's) is replaced. Where no file can be kept the key is a fresh one, good
// for this run only.
QByteArray loadOrCreate(const QString& path);
// The key kept at `path`, when there is one of ours; makes nothing.
std::optional<QByteArray> load(const QString& path);

// "<data folder>/<supportFolder>/journal-tags.key".
QString path(const QString& supportFolder);

} // namespace RcloneKit::JournalTagKey
