#pragma once

#include "Ferrow/Launch/JournalLaunch.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace Ferrow {

class AppModel;

// The program's entry: the command-line modes that act, print and exit, then the window road with
// its one Ferrow per user and the root model of the launch.
namespace ProgramEntry {

// A mode that claims the command line answers its exit status; nothing leaves it to the next.
using Mode = std::function<std::optional<int>(const QStringList& arguments)>;

struct Modes {
    // The self-update modes, offered the command line first.
    Mode updateCommands;
    // The diagnostic modes.
    Mode journalCommands;
};

// The modes of this build: the self-update's, then the diagnostic switches.
Modes liveModes();

// The status of the first mode that claims the arguments.
std::optional<int> runModes(const QStringList& arguments, const Modes& modes);

// The root model of this launch. A real launch first installs the journal in the log folder and
// begins its run, then imports what the former edition left; `onlyFerrow` once this process holds
// the one-per-user claim; `joins` follow the journal's writer in a real launch.
std::unique_ptr<AppModel> modelForThisLaunch(const QStringList& arguments, bool onlyFerrow = false,
                                             const JournalLaunch::Joins& joins = {});

// The whole program; returns the process's exit status.
int run(int argc, char** argv, const Modes& modes, const JournalLaunch::Joins& joins = {});

} // namespace ProgramEntry

} // namespace Ferrow
