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

// Nothing when there is nothing to lose.
std::optional<Words> words(int running, int waiting);

} // namespace QuitPrompt

} // namespace Ferrow
