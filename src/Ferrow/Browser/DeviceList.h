#pragma once

#include "Ferrow/Browser/MacDevices.h"

#include <QList>
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace Ferrow {

// The places of this computer for the sidebar and for opening a place in the local panel, following
// mounts and unmounts. Lives on the main thread; the places are computed on a worker thread, since a
// dead mount can block the file system, and published only when they differ.
class DeviceList final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceList)

public:
    explicit DeviceList(DeviceRoots roots = DeviceRoots::standard(), QObject* parent = nullptr);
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

    const DeviceRoots m_roots;
    QList<DevicePlace> m_places;
    bool m_computing = false;
    bool m_again = false;
    int m_computations = 0;
    int m_tableFd = -1;
    QSocketNotifier* m_watch = nullptr;
};

} // namespace Ferrow
