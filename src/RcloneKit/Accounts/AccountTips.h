#pragma once

#include "RcloneKit/Accounts/AccountFailure.h"

#include <QString>
#include <optional>

namespace RcloneKit::Tip {

// The sentence the account badges and sign-in notes show for a failure; none for the failures that
// are no fault of the remote (not supported, turned off, cancelled). The service's reason text and
// status number are never shown.
std::optional<QString> accountProblem(const AccountFailure& failure);

} // namespace RcloneKit::Tip
