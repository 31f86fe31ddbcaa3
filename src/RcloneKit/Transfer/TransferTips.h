#pragma once

#include "RcloneKit/Transfer/DiskRoom.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

// The sentences of hover tips about transfers, disks and the daily meters, kept in one place so the
// sidebar, the meters, the sheets, the transfer rows and web control word them alike. Pure: each takes
// plain values and gives finished English text. The account tips are in Accounts/AccountTips.h.
namespace RcloneKit::Tip {

// A download refused before it starts because the disk would drop below its reserve.
QString downloadRefusedNoRoom(const DiskRoom::Shortfall& shortfall);
// A running download stopped for the same reason.
QString downloadStoppedNoRoom(const DiskRoom::Shortfall& shortfall);
// The Drive meter of one known account.
QString accountMeter(const MeterFigures& figures, int limitGB, const QDateTime& now,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());
// The meter of remotes whose account is not known.
QString groupMeter(const QString& name, int limitGB);
// What a meter counts: one remote `alone`, or the whole account.
QString meterScope(int limitGB, bool alone);
QString meter(int limitGB, MeterMood mood);
QString pinChoice(int filesAtOnce);
// The "Files at once" submenu of a remote, and its Automatic item.
QString pinMenu();
QString pinAutomatic();
QString rcloneFromOwn(const std::optional<QDateTime>& installedAt,
                      const QTimeZone& zone = QTimeZone::systemTimeZone());
// "Uploads to …", or how to write a destination when there is none.
QString to(const QString& destination);
QString speedTested(const QDate& on, std::optional<int> streamMbps, std::optional<int> streams, bool learned);
// The names one a line, and "and 1,248 more" when `total` holds more.
QString clashList(const QStringList& names, qint64 total);

} // namespace RcloneKit::Tip
