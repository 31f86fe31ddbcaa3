#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace Ferrow {

// The four groups of the status panel, in the order they stand: what needs the user, what moves,
// what waits and what has ended. The raw values are the order.
enum class StatusGroup { needsYou = 0, moving = 1, waiting = 2, finished = 3 };

namespace StatusGroups {
// Every group in panel order.
const QList<StatusGroup>& all();
// "Needs you", "Moving", "Waiting", "Finished".
QString title(StatusGroup group);
// None for any number outside 0…3.
std::optional<StatusGroup> fromRaw(int raw);
} // namespace StatusGroups

} // namespace Ferrow
