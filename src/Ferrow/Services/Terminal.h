#pragma once

#include <QString>
#include <optional>

// Interactive rclone runs (its configuration dialogue, the renewal of one remote's sign-in) happen in a
// terminal window the user types into: a short bash script is written to the private folder and run
// there. Every variable part of a script is one quoted shell word, so a name can never become a
// command. No script holds the configuration password: rclone asks for it in the window when it needs
// it.
namespace Ferrow::Terminal {

// Shown by callers when `open` gave false.
QString noTerminalSentence();
// The same for a command the user can type into a terminal of their own: it names the command.
QString noTerminalSentence(const QString& command);

// `value` as one shell word: in single quotes, each single quote inside written as '\''.
QString quote(const QString& value);

// The script of "rclone-setup.command": rclone's configuration dialogue.
QString setupScript(const QString& rclone, const std::optional<QString>& configPath);
// The script that renews the sign-in of `remote`, of rclone type `type`; the caller opens it as
// "rclone-sign-in.command".
QString reconnectScript(const QString& rclone, const std::optional<QString>& configPath,
                        const QString& remote, const QString& type);

// Writes and opens "rclone-setup.command".
bool runRcloneConfig(const QString& rclone, const std::optional<QString>& configPath);
// Writes `script` as the file `named` (a plain file name) in the private folder, readable and runnable
// by this user alone, and runs it in a terminal window. False when no terminal was found or the script
// could not be written or started; the journal then has "app.terminal" with state "notOpened".
bool open(const QString& script, const QString& named);

} // namespace Ferrow::Terminal
