#include "Ferrow/Browser/DeviceList.h"

#include "Ferrow/Browser/WorkerCall.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace Ferrow {

DeviceList::DeviceList(DeviceRoots roots, QObject* parent) : QObject(parent), m_roots(std::move(roots))
{
    // The kernel marks the mount table with POLLPRI on every mount, unmount and change of one; a
    // plain file (a test's table) never raises it.
    m_tableFd = ::open(m_roots.mountTable.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (m_tableFd >= 0) {
        m_watch = new QSocketNotifier(m_tableFd, QSocketNotifier::Exception, this);
        connect(m_watch, &QSocketNotifier::activated, this, &DeviceList::mountsChanged);
    }
    compute();
}

DeviceList::~DeviceList()
{
    delete m_watch;
    if (m_tableFd >= 0)
        ::close(m_tableFd);
}

void DeviceList::mountsChanged()
{
    if (m_computing) {
        m_again = true;
        return;
    }
    compute();
}

void DeviceList::compute()
{
    m_computing = true;
    ++m_computations;
    callOnWorker<QList<DevicePlace>>(
        this, [roots = m_roots] { return MacDevices::places(roots); },
        [this](std::optional<QList<DevicePlace>> places) {
            m_computing = false;
            if (places && *places != m_places) {
                m_places = std::move(*places);
                emit placesChanged();
            }
            if (m_again) {
                m_again = false;
                compute();
            }
        });
}

} // namespace Ferrow
