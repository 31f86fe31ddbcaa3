#pragma once

#include <QString>
#include <optional>

namespace Ferrow::SelfTest {

// Proves three promises of the journal in a sample folder of its own, never the user's log folder:
// names, places, secrets and personal details stay out of the file; a run that began and never ended
// is found by the next one; the diagnostic report shows the recorded failure without the remote's
// name. `folder` is the fresh sample folder (none when no private folder could be had); it is removed
// before the line returns: "journal: lines=4 names kept out=true unclean run found=true report=true ok".
QString journalLine(const std::optional<QString>& folder);

} // namespace Ferrow::SelfTest
