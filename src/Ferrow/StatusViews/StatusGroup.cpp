/*
 * Gives the panel's groups their order and titles and turns a raw number back into a group.
 */
#include "Ferrow/StatusViews/StatusGroup.h"

using namespace Qt::StringLiterals;

namespace Ferrow::StatusGroups {

const QList<StatusGroup>& all()
{
    // Built once and kept for the whole run, so the returned reference stays valid.
    static const QList<StatusGroup> groups{StatusGroup::needsYou, StatusGroup::moving, StatusGroup::waiting,
                                           StatusGroup::finished};
    return groups;
}

QString title(StatusGroup group)
{
    switch (group) {
    case StatusGroup::needsYou:
        return u"Needs you"_s;
    case StatusGroup::moving:
        return u"Moving"_s;
    case StatusGroup::waiting:
        return u"Waiting"_s;
    case StatusGroup::finished:
        return u"Finished"_s;
    }
    return {};
}

std::optional<StatusGroup> fromRaw(int raw)
{
    // The bounds repeat the enum's range; a new group needs changes here, in the list and in
    // title.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<StatusGroup>(raw);
}

} // namespace Ferrow::StatusGroups
