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

// Nothing when there is nothing to lose. `goingOn` of the running transfers' upload tasks come back
// at the next launch, and the detail says so.
std::optional<Words> words(int running, int waiting, int goingOn = 0);

} // namespace QuitPrompt

} // namespace Ferrow
