#include "Ferrow/Tuning/TuneModel.h"

#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/TuneRules.h"

using namespace RcloneKit;

namespace Ferrow {

TuneModel::PinMenu TuneModel::pinMenu(const AppSettings& settings, const Remote& remote, qint64 memoryBudget)
{
    PinMenu menu;
    menu.automatic = SpeedBook::plan(remote.name, remote.type, speedRecords(settings.speedRecords()), {},
                                     settings.simultaneousJobs(), memoryBudget, std::nullopt)
                         .filesAtOnce;
    menu.choices = rules(tuneBackend(remote.type)).pinChoices();
    const QMap<QString, int> pins = settings.speedPins();
    if (const auto pin = pins.constFind(remote.name); pin != pins.cend())
        menu.pinned = *pin;
    return menu;
}

} // namespace Ferrow
