#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace Ferrow {

// Runs a script in a terminal window the user can type into: the first terminal program found of
// x-terminal-emulator (Debian's choice of the user's terminal), $TERMINAL, gnome-terminal, konsole and
// xterm. The script is one argument of its own, never a command line for a shell.
class TerminalLauncher final {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    // The command that would run `script`; none when no terminal program is found on PATH.
    static std::optional<Command> find(const QString& script);
    // Starts that command detached from this process; false when none was found or it did not start.
    static bool start(const QString& script);

private:
    TerminalLauncher() = delete;
};

} // namespace Ferrow
