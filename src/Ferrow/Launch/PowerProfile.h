#pragma once

// Whether this computer saves power: the power profile daemon's profile, read once for the
// journal's launch facts.

#include <QDBusConnection>

namespace Ferrow::PowerProfile {

// True when the daemon's "ActiveProfile" is "power-saver", asked first under its current name
// (org.freedesktop.UPower.PowerProfiles), then under its former one (net.hadess.PowerProfiles). No
// bus, no daemon or no answer within half a second reads as false; the daemon is never started
// for the question.
bool lowPower(const QDBusConnection& bus = QDBusConnection::systemBus());

} // namespace Ferrow::PowerProfile
