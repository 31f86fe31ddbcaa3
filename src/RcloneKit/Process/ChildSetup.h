#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <optional>

namespace RcloneKit {

// What every child of Ferrow gets, one-shot or long-lived: its own environment or ours, no terminal,
// and a tie to our life so it never outlives Ferrow, whether we quit, crash or are killed. The
// signals a stop sends (and SIGPIPE) reach it with their default actions, whatever we inherited.
namespace ChildSetup {

// Our process ignores SIGPIPE: a child that closes its input early must not end Ferrow.
void ignoreBrokenPipes();

// Applies the environment (absent: ours; present: exactly that one, even when empty) and the
// child-side modifier. Must be called before start, from the thread that owns the child. A
// `standardOutput` descriptor becomes the child's standard output in place of what QProcess set up,
// and a `standardError` one its standard error; each must stay open until the child has started.
void prepare(QProcess& process, const std::optional<QProcessEnvironment>& environment,
             int standardOutput = -1, int standardError = -1);

// Every child leads a process group of its own, so a stop reaches the programs it started too (rclone
// runs helpers such as ssh). Sends `signal` to the child's group while the child runs; a child that
// is starting or gone gets nothing.
void signalGroup(QProcess& process, int signal);
// SIGINT to the child's group.
void interrupt(QProcess& process);
// SIGKILL to whatever is left of the group of a child that has ended (`pid` is the child's, which
// named the group). Called only after we stopped the child: a run that ended by itself keeps what it
// started on purpose.
void killLeftovers(qint64 pid);

// Hands a process that may still run to the event loop, which kills it and frees it when it ends,
// so dropping a run never blocks and never leaves a child behind.
void abandon(QProcess* process);

} // namespace ChildSetup
} // namespace RcloneKit
