/*
 * Settles a remote's label and tests task states against one fixed list.
 */
#include "RcloneKit/WebControl/WebModels.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

// An absent label copies the member `name`, already set because it is declared before `label`;
// `name_` has been moved from by then.
WebRemoteInfo::WebRemoteInfo(QString name_, QString kind_, std::optional<QString> account_,
                             std::optional<QString> label_)
    : name(std::move(name_)), kind(std::move(kind_)), account(std::move(account_)),
      label(label_ ? std::move(*label_) : name)
{}

const QList<QString>& WebTaskInfo::waitingStates()
{
    // Static, so the returned reference outlives the call.
    static const QList<QString> states{u"scheduled"_s, u"overdue"_s, u"waitingQuiet"_s, u"settling"_s};
    return states;
}

bool WebTaskInfo::isWaiting(const QString& state)
{
    return waitingStates().contains(state);
}

} // namespace RcloneKit
