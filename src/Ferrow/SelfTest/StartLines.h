#pragma once

#include "RcloneKit/Core/RcloneInstall.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace Ferrow {

class Logos;

namespace SelfTest::Lines {

// "self-test started 2026-12-17 02:07:36 +0000".
QString started(const QDateTime& now);
// "process 4242, Debian GNU/Linux 12 (bookworm)": the process and the system as the system names it.
QString process();
// "bundle /usr/bin/ferrow, id org.ferrow.Ferrow, version 1.2.0 (none)": the program, the name the
// desktop knows it by, its version and its build, which this build does not number.
QString bundle();
// "fonts Lato-Regular=ok …": whether each brand face is there at 15 pixels, "MISSING" when the
// font system gives another family.
QString fonts();
// "rclone phase=ready in use=/usr/bin/rclone v1.60.1-DEV found=1".
QString rclone(const QString& phase, const std::optional<RcloneKit::RcloneInstall>& install, int found);
// "logos 17 of 17 load".
QString logos(Logos& logos);
// "resources: fonts from the app, logos from outside the app": whether each folder lies inside the
// install's resource folder.
QString resources(const std::optional<QString>& fonts, const std::optional<QString>& logos,
                  const std::optional<QString>& bundled);

} // namespace SelfTest::Lines

} // namespace Ferrow
