/*
 * Searches an ordered list of terminal programs and starts the first one found as a detached
 * process, with the script as its last argument.
 */
#include "Ferrow/Services/TerminalLauncher.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace Ferrow {

std::optional<TerminalLauncher::Command> TerminalLauncher::find(const QString& script)
{
    struct Candidate {
        QString program;
        // The option after which this terminal expects the command to run.
        QString before;
    };
    QList<Candidate> candidates{{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")}};
    const QString chosen = qEnvironmentVariable("TERMINAL");
    // An unset or empty TERMINAL adds no candidate; a set one is tried second.
    if (!chosen.isEmpty())
        candidates.append({chosen, QStringLiteral("-e")});
    candidates.append({{QStringLiteral("gnome-terminal"), QStringLiteral("--")},
                       {QStringLiteral("konsole"), QStringLiteral("-e")},
                       {QStringLiteral("xterm"), QStringLiteral("-e")}});
    for (const Candidate& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(candidate.program);
        if (!program.isEmpty())
            return Command{program, {candidate.before, script}};
    }
    return std::nullopt;
}

bool TerminalLauncher::start(const QString& script)
{
    const std::optional<Command> command = find(script);
    if (!command)
        return false;
    // The arguments go as a list, so a space in the script's path does not split it.
    return QProcess::startDetached(command->program, command->arguments, QDir::homePath());
}

} // namespace Ferrow
