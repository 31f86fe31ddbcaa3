#pragma once

#include <QStringList>

namespace Ferrow::Icon {

// The symbol that stands for an rclone backend type when no logo is shown: servers, the local disk,
// links, unions, encryption, and a cloud for everything else (the empty type included).
QString symbolForRemoteType(const QString& type);

} // namespace Ferrow::Icon
