#pragma once

#include <QString>
#include <optional>

namespace Ferrow {

// Ferrow's private folder for short-lived files of this user: "$XDG_RUNTIME_DIR/Ferrow" when that
// folder is ours and closed to others, else "<temp>/Ferrow-<uid>". Either is made 0700 and checked
// (owner, mode, not a link) on every call, so a folder someone else planted in a shared /tmp is
// never used.
namespace PrivateFolder {

// The folder, made when missing; none when no safe folder can be had.
std::optional<QString> runtime();

// The checks on one candidate path: makes it (0700) when missing; true when it is now a real folder
// owned by us with no access for group or others.
bool ensurePrivate(const QString& path);

} // namespace PrivateFolder

} // namespace Ferrow
