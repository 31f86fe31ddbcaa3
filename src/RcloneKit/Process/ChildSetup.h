#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <optional>

namespace RcloneKit {

// What every child of Ferrow gets, one-shot or long-lived: its own environment or ours, no terminal,
// and a tie to our life so it never outlives Ferrow, whether we quit, crash or are killed.
namespace ChildSetup {

// Our process ignores SIGPIPE: a child that closes its input early must not end Ferrow.
void ignoreBrokenPipes();

// Applies the environment (absent: ours; present: exactly that one, even when empty) and the
// child-side modifier. Must be called before start, from the thread that owns the child.
void prepare(QProcess& process, const std::optional<QProcessEnvironment>& environment);

// Sends SIGINT when the child runs; a child that is starting or gone gets nothing.
void interrupt(QProcess& process);

// Hands a process that may still run to the event loop, which kills it and frees it when it ends,
// so dropping a run never blocks and never leaves a child behind.
void abandon(QProcess* process);

} // namespace ChildSetup
} // namespace RcloneKit
