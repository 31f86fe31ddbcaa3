#pragma once

#include "Ferrow/Browser/MacDevices.h"
#include "RcloneKit/Async/Clock.h"

#include <QList>
#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

class QSocketNotifier;

namespace Ferrow {

// The places of this computer for the sidebar and for opening a place in the local panel, following
// mounts and unmounts. Lives on the main thread; the places are computed on the disk threads, since a
// dead mount can block the file system, and published only when they differ: Home, its folders and the
// startup disk as soon as they are known, then each volume that answered within the bound (one that
// did not is left out).
class DeviceList final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceList)

public:
    // The bound runs on `clock`, the system's when none is given.
    explicit DeviceList(DeviceRoots roots = DeviceRoots::standard(),
                        RcloneKit::ContinuousClock* clock = nullptr, QObject* parent = nullptr);
    ~DeviceList() override;

    // Empty until the first computation has come.
    const QList<DevicePlace>& places() const { return m_places; }
    // How many computations have run, for tests.
    int computations() const { return m_computations; }
    bool computing() const { return m_computing; }

    // The mount table changed: the places are computed again (once more after a running computation,
    // however many changes came during it).
    void mountsChanged();

signals:
    void placesChanged();

private:
    void compute();
    QCoro::Task<void> run();
    void publish(QList<DevicePlace> places);

    const DeviceRoots m_roots;
    RcloneKit::ContinuousClock& m_clock;
    QList<DevicePlace> m_places;
    bool m_computing = false;
    bool m_again = false;
    int m_computations = 0;
    int m_tableFd = -1;
    QSocketNotifier* m_watch = nullptr;
};

// The volumes of the volume folders of `roots`, each folder and then each volume looked at in the turn
// of its own mount within the bound: a dead one holds up only itself and is left out.
QCoro::Task<QList<DevicePlace>> lookForVolumes(RcloneKit::ContinuousClock& clock, DeviceRoots roots);

} // namespace Ferrow
