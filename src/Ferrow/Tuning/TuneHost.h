#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace Ferrow {

// What the speed test reads of the root model and tells it, so that the test never reaches the root.
class TuneHost {
public:
    virtual ~TuneHost() = default;

    virtual AppSettings& settings() const = 0;
    virtual const QList<RcloneKit::Remote>& remotes() const = 0;
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    virtual bool clientSwitchRunning() const = 0;
    virtual const QSet<QString>& switching() const = 0;
    // Jobs queued or running, upload tasks waiting or running: the test needs the whole line.
    virtual int activeTransfers() const = 0;
    virtual int pendingUploads() const = 0;
    // The label of the remote of that name, or the name itself.
    virtual QString label(const QString& remote) const = 0;
    virtual QDateTime now() const = 0;
    // What upload chunks may spend on this computer.
    virtual qint64 memoryBudget() const = 0;
    // The test's traffic counts in the daily meter of the remote's account.
    virtual void countTune(const QString& remote, qint64 uploaded, qint64 downloaded) = 0;
    // The test started or ended: the computer is held awake while it runs.
    virtual void refreshPower() = 0;
    // The test runs as work the root model owns, cancelled and waited for when it goes.
    virtual RcloneKit::TaskOwner& tasks() = 0;
};

} // namespace Ferrow
