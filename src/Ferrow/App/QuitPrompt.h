#pragma once

#include <QString>
#include <optional>

namespace Ferrow {

// The question asked before a quit that would stop transfers or leave scheduled uploads unrun.
namespace QuitPrompt {

struct Words {
    QString title;
    QString detail;
    bool operator==(const Words&) const = default;
};

// Nothing when there is nothing to lose. `waiting` counts the upload tasks not ended; `goingOn` of
// them have started (running, whether or not a transfer of theirs moves now): they come back at the
// next launch and the detail says so, and the others are scheduled.
std::optional<Words> words(int running, int waiting, int goingOn = 0);
// The open question once what it asked about ended beneath it.
Words nothingLeft();

} // namespace QuitPrompt

} // namespace Ferrow
