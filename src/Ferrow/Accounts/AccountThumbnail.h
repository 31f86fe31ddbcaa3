#pragma once

#include <QByteArray>
#include <optional>

namespace Ferrow::AccountThumbnail {

// The one form an account picture is kept in: a PNG of at most 128 pixels a side, upright, never
// enlarged, both sides at least 8 pixels; nothing for anything else. The size is read before any
// pixel is decoded: more than 2 MiB of data, or a side over 8192, is refused unread, so a tiny file
// declaring a huge image costs nothing. Pure and safe on any thread; callers run it off the main
// thread.
std::optional<QByteArray> normalized(const QByteArray& data);

} // namespace Ferrow::AccountThumbnail
