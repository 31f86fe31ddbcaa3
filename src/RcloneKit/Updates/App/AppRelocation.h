#pragma once

#include "RcloneKit/Updates/App/AppUpdateConfig.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

namespace RcloneKit {

// The engine side of installing a portable copy for this user: decide from a set of facts what should
// happen (`plan`), and carry the decision out on the disk through a replaceable set of file operations
// (`perform`), so that the new copy never shows under its final name before it passed its check and an
// older copy goes to the Trash only after that. It shows and asks nothing; no state between calls.
namespace AppRelocation {

struct Stay {
    bool operator==(const Stay&) const = default;
};
// The same program, as new or newer, is installed already: open it, and put the started copy in the
// Trash when `trash` is given.
struct OpenExisting {
    QString install;
    std::optional<QString> trash;
    bool operator==(const OpenExisting&) const = default;
};
// Copy the running install folder to `to`, replacing an older copy of this program when `replacing`.
struct Move {
    QString from;
    QString to;
    bool replacing = false;
    std::optional<QString> trash;
    bool operator==(const Move&) const = default;
};
// Something that is not this program already has the name.
struct Blocked {
    QString install;
    bool operator==(const Blocked&) const = default;
};
using Plan = std::variant<Stay, OpenExisting, Move, Blocked>;

// What an install folder says of itself in its app-info.json, each part absent when unreadable.
struct Existing {
    std::optional<QString> identifier;
    std::optional<AppVersion> version;
    bool operator==(const Existing&) const = default;
};

struct Folder {
    QString path;
    bool writable = false;
};

struct Facts {
    // The install folder of the running program.
    QString running;
    // Where the running copy really lives; absent when that cannot be told.
    std::optional<QString> original;
    // The copy may keep itself up to date where it is.
    bool canReplaceHere = false;
    // The folders that could take the install folder, in order of preference.
    QList<Folder> folders;
    AppVersion version;
    // What is at a path: nothing when nothing is there.
    std::function<std::optional<Existing>(const QString&)> existing;
    // The folder holding `original` may be written by this process; false without `original`.
    bool originalWritable = false;
};

// The file operations `perform` uses; an error is a sentence for the user, nothing on success.
struct Files {
    using Error = std::optional<QString>;
    std::function<Error(const QString& from, const QString& to)> copy;
    std::function<bool(const QString&)> exists;
    std::function<Error(const QString&)> trash;
    // Never onto something that exists.
    std::function<Error(const QString& from, const QString& to)> rename;
    // Never fails: a failure is ignored.
    std::function<void(const QString&)> remove;
    // With any missing parents; an existing folder is no failure.
    std::function<Error(const QString&)> createFolder;

    // The real disk; the Trash is the desktop's and comes from the caller.
    static Files onDisk(std::function<Error(const QString&)> trash);
};

struct Open {
    QString install;
    // An older copy of this program went to the Trash.
    bool replaced = false;
    // The started copy went to the Trash.
    bool trashed = false;
    bool operator==(const Open&) const = default;
};
struct Failed {
    QString sentence;
    bool operator==(const Failed&) const = default;
};
using Outcome = std::variant<Open, Failed>;

// Asks `facts.existing` at most once.
Plan plan(const Facts& facts, const AppUpdateConfig& config);

// The check says what is wrong with the staged copy, or nothing. Sentences name a folder under `home`
// as "~/…". Blocks the calling thread while it copies.
Outcome perform(const Plan& plan, const Files& files,
                const std::function<std::optional<QString>(const QString&)>& check, const QString& home = {});

// What the install folder at `path` says of itself; nothing when nothing is at the path.
std::optional<Existing> existing(const QString& path);

// The place a copy is installed for this user, under `home`: ~/.local/opt.
QString userFolder(const QString& home);

// Puts the launcher entry and the icons an install folder carries (share/applications/<id>.desktop,
// share/icons/hicolor/…/apps/<id>.*) under `dataHome`, the entry starting the program in that install
// folder. False when the folder carries no entry or a file could not be written.
bool addLauncherEntry(const QString& install, const QString& dataHome, const QString& appId,
                      const AppUpdateConfig& config);

// The Exec value that starts `program` with the given field codes, quoted as launcher entries need;
// nothing for a path no entry can hold (a line break or another control character).
std::optional<QString> execLine(const QString& program, const QString& fieldCodes);

} // namespace AppRelocation

} // namespace RcloneKit
