#pragma once

#include "RcloneKit/Setup/GoogleClient.h"
#include "RcloneKit/Setup/NewRemoteKind.h"
#include "RcloneKit/Setup/ServerRemote.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// The argument lists of remote setup (the words after the rclone program's name) and the answers for
// rclone's configuration menu. Pure; nothing here runs rclone.
//
// rclone.conf is a line format: a value holding a line break would start a section or key of its own
// (on 1.60.1 "description=x⏎[pwn]⏎type = local" writes a remote "pwn"). `refuseUnsafe` is the one
// guard every setup command and menu answer passes through before rclone sees it.
namespace SetupCommands {

// The prefix of the client switch's backup copies.
QString backupPrefix();
// Whether a remote name starts with the backup prefix, letter case counting.
bool isBackup(const QString& name);

// The code points no word of a setup command may hold: C0 controls, DEL, NEL and the Unicode line
// and paragraph separators.
bool isControl(char32_t c);
bool holdsControl(const QString& text);
// Throws RemoteSetupFailure: `failed` when any word holds a control character, `nameProblem(badStart)`
// when the remote's name (the third word) starts with "-", which rclone would read as a flag.
void refuseUnsafe(const QStringList& words);

// Whether a remote's name can be typed into rclone's configuration menu, where a whole number
// picks an entry by its number and a line feed ends the answer.
bool menuCanName(const QString& name);

// The key=value words of an SFTP remote, in rclone's option names. The password is never one of them:
// every local user can read a command line, and its obscured form is the password to anyone with
// rclone ("rclone reveal"), so it goes through the configuration menu (passwordAnswers).
QStringList serverOptions(const ServerRemote& remote);
QStringList createServer(const QString& name, const QString& label, const ServerRemote& remote);
// One update: the options to keep or change, and the ones to drop as empty values ("config unset"
// came only in rclone 1.75). The stored password is changed after it, by the menu or clearPassword,
// so it is the last key an edit changes.
QStringList updateServer(const QString& name, const ServerRemote& remote);
// Drops the stored password of a remote that logs in with a key file now.
QStringList clearPassword(const QString& name);
// The menu's answers that write a password into an SFTP remote: "e", the name, the host, user and
// port kept as they are, "y" and the password twice; rclone obscures it itself. The menu is left at
// its next question. passwordCues are the texts rclone writes before each question, so the password
// never answers another one.
QStringList passwordAnswers(const QString& name, const QString& password);
QStringList passwordCues();
// `type` is the remote's rclone type: a remote that signs in through the browser is told not to
// renew its token, so the update only saves.
QStringList setLabel(const QString& name, const QString& label, const QString& type);
// What a browser sign-in of a new remote writes, in the words of "config create": the type and its
// key=value words, a Google Drive remote's own client (Dropbox ignores it) with its secret. The
// record a discard compares the section with; with a client it is no command line (see below).
QStringList signIn(const QString& name, NewRemoteKind kind,
                   const std::optional<GoogleClient>& client = std::nullopt);
// The command line of the sign-in itself. Without an own client it is signIn's "config create";
// with one, the section was made and given the client beforehand (createForClient, clientAnswers),
// since every local user can read a command line, and "config update" signs it in through the
// client it holds.
QStringList signInCommand(const QString& name, NewRemoteKind kind,
                          const std::optional<GoogleClient>& client = std::nullopt);
// A Drive section of the type, scope and client ID, made without signing in.
QStringList createForClient(const QString& name, const GoogleClient& client);
// The menu's answers that write a client into a Drive remote: "e", the name, the ID, the secret; the
// menu is left at its next question. clientCues are the texts rclone writes before each question.
QStringList clientAnswers(const QString& name, const GoogleClient& client);
QStringList clientCues();
QStringList remove(const QString& name);
QStringList sharedDrives(const QString& name);
// With an id: that shared drive, and no folder of the old one as root; without: the account's own.
QStringList sharedDrive(const QString& name, const std::optional<QString>& id);

// The answers of the menu, one line each: rename is "r", old name, new name, "q"; copy is "c",
// source, copy, "q".
QStringList renameAnswers(const QString& from, const QString& to);
QStringList copyAnswers(const QString& from, const QString& to);

} // namespace SetupCommands

} // namespace RcloneKit
