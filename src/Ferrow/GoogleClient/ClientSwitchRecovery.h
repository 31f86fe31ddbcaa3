#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// What a switch cut off by the end of the process left in rclone's configuration, put right before
// the remotes are loaded: every remote a record in "clientSwitchBackups" names gets its backup copy
// back under its own name (the switched remote stepping aside first, as the switch run puts back),
// the copies named in "clientSwitchLeftovers" are deleted, and the backup copies that nothing names
// are reported.
namespace Ferrow::ClientSwitchRecovery {

// Runs the recovery through `service`; the records and leftovers it settles leave the settings at
// once. Gives the backup copies that no record or leftover names, which it leaves alone, or none
// when the remotes could not be listed. Never throws.
QCoro::Task<std::optional<QStringList>> run(AppSettings& settings, RcloneKit::RcloneService service,
                                            RcloneKit::CancelToken token, std::function<QString()> letters);

} // namespace Ferrow::ClientSwitchRecovery
