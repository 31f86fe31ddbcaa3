#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The steps the switch run and the launch recovery share, so that both give a remote back its copy
// the same way.
namespace Ferrow::SwitchSteps {

// How many names a free copy name is looked for among.
inline constexpr int kNameTries = 10;

// A backup name made from `letters` that `taken` does not hold; none after kNameTries names.
std::optional<QString> freeCopyName(const std::function<QString()>& letters,
                                    const std::function<bool(const QString&)>& taken);

// Gives `remote` back its backup `copy`. With `aside`, the switched remote first moves to that working
// name; then the copy takes the remote's name, and when it cannot, the switched remote takes it back.
// Nothing is deleted here: the caller deletes the working name once the copy holds the name again, so
// a step that fails or is cut off never leaves the copy as the only trace of the remote. `reached`
// hears "aside" once the switched remote has moved. Throws the RemoteSetupFailure of the step that
// failed.
QCoro::Task<void> giveBack(RcloneKit::RcloneService service, QString remote, QString copy,
                           std::optional<QString> aside, RcloneKit::CancelToken token,
                           std::function<void(const QString&)> reached = {});

} // namespace Ferrow::SwitchSteps
