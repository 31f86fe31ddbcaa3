/*
 * Matches one awake hold to the work counts passed in, beginning it when work appears and dropping
 * it when none is left.
 */
#include "Ferrow/Services/PowerGuard.h"

#include "RcloneKit/Journal/Journal.h"

using namespace RcloneKit;

namespace Ferrow {

QString PowerGuard::reason()
{
    return QStringLiteral("Ferrow is waiting to upload, or is uploading");
}

PowerGuard::PowerGuard(std::unique_ptr<AwakeHold> hold) : m_hold(std::move(hold)) {}

bool PowerGuard::refresh(const Busy& busy)
{
    const bool held = isHolding();
    const bool wanted = busy.isBusy();
    // Counts may change without any effect here: transfers going from 1 to 3 keeps the same token
    // and journals nothing, while going from 1 to 0 with nothing else busy ends the hold.
    if (wanted == held)
        return false;
    if (wanted)
        m_token = m_hold->begin(reason());
    else
        m_token.reset();
    Journal::info(JournalArea::system,
                  wanted ? QStringLiteral("awake_hold") : QStringLiteral("awake_release"),
                  {{QStringLiteral("transfers"), JournalValue::integer(busy.transfers)},
                   {QStringLiteral("uploads"), JournalValue::integer(busy.uploads)},
                   {QStringLiteral("comparisons"), JournalValue::integer(busy.comparisons)},
                   {QStringLiteral("tune"), JournalValue::boolean(busy.tune)}});
    return true;
}

} // namespace Ferrow
