#pragma once

#include <QString>
#include <optional>

// Folders readable by this user alone. The journal, the rclone store, the state files and the
// short-lived scripts and lists all make their folders here, so one rule decides what "private" means.
namespace RcloneKit::PrivateFolder {

// Creates the folder and any missing parents, each readable by this user alone (0700); folders
// that exist already stay as they are. True when a folder stands at `path` afterwards.
bool makePrivate(const QString& path);

// Ferrow's private folder for short-lived files of this user: "$XDG_RUNTIME_DIR/Ferrow" when that
// folder is ours and closed to others, else "<temp>/Ferrow-<uid>". Either is made 0700 and checked
// (owner, mode, not a link) on every call, so a folder someone else planted in a shared /tmp is
// never used. None when no safe folder can be had.
std::optional<QString> runtime();

// The checks on one candidate path: makes it (0700) when missing; true when it is now a real folder
// owned by us with no access for group or others.
bool ensurePrivate(const QString& path);

} // namespace RcloneKit::PrivateFolder
