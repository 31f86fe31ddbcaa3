#include "Ferrow/Browser/DeviceList.h"

#include "RcloneKit/Util/DiskThreads.h"

#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace Ferrow {

using namespace RcloneKit;

namespace {

ContinuousClock& systemClock()
{
    static BootClock clock;
    return clock;
}

} // namespace

DeviceList::DeviceList(DeviceRoots roots, ContinuousClock* clock, QObject* parent)
    : QObject(parent), m_roots(std::move(roots)), m_clock(clock ? *clock : systemClock())
{
    // The kernel marks the mount table with POLLPRI on every mount, unmount and change of one; a
    // plain file (a test's table) never raises it.
    m_tableFd = ::open(m_roots.mountTable.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (m_tableFd >= 0) {
        m_watch = new QSocketNotifier(m_tableFd, QSocketNotifier::Exception, this);
        connect(m_watch, &QSocketNotifier::activated, this, &DeviceList::mountsChanged);
    }
    // From the event loop, so that whoever made the list hears of its first places.
    m_computing = true;
    ++m_computations;
    QMetaObject::invokeMethod(
        this, [this] { run(); }, Qt::QueuedConnection);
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

void DeviceList::publish(QList<DevicePlace> places)
{
    if (places == m_places)
        return;
    m_places = std::move(places);
    emit placesChanged();
}

void DeviceList::compute()
{
    m_computing = true;
    ++m_computations;
    run();
}

QCoro::Task<void> DeviceList::run()
{
    QPointer<DeviceList> self(this);
    const DeviceRoots roots = m_roots;
    ContinuousClock& clock = m_clock;

    // Home and the startup disk stand even when the home's disk does not answer.
    QList<DevicePlace> unchecked{
        {QStringLiteral("Home"), QDir::cleanPath(roots.home), DevicePlace::Kind::home},
        {roots.startName, QStringLiteral("/"), DevicePlace::Kind::startDisk}};
    std::function<QList<DevicePlace>()> lookHome = [roots] { return MacDevices::homePlaces(roots); };
    const QList<DevicePlace> home =
        co_await DiskThreads::call<QList<DevicePlace>>(clock, roots.home, std::move(lookHome), unchecked);
    if (!self)
        co_return;
    // The volumes shown so far stay until their new look has come.
    QList<DevicePlace> shown;
    for (const DevicePlace& place : std::as_const(m_places))
        if (place.kind == DevicePlace::Kind::disk)
            shown.append(place);
    publish(MacDevices::joined(home, shown));

    QList<DevicePlace> volumes = co_await lookForVolumes(clock, roots);
    if (!self)
        co_return;
    publish(MacDevices::joined(home, std::move(volumes)));
    m_computing = false;
    if (m_again) {
        m_again = false;
        compute();
    }
}

QCoro::Task<QList<DevicePlace>> lookForVolumes(ContinuousClock& clock, DeviceRoots roots)
{
    // Each volume folder, then each volume, is looked at in the turn of its own mount: a dead one holds
    // up only itself, and all wait within the same bound.
    std::vector<QCoro::Task<QStringList>> folders;
    for (const QString& folder : roots.volumeFolders) {
        std::function<QStringList()> read = [folder, table = roots.mountTable] {
            return MacDevices::volumesIn(folder, MacDevices::mountedPaths(table));
        };
        folders.push_back(DiskThreads::call<QStringList>(clock, folder, std::move(read), QStringList()));
    }
    QStringList candidates;
    for (QCoro::Task<QStringList>& folder : folders)
        candidates += co_await std::move(folder);
    std::vector<QCoro::Task<std::optional<DevicePlace>>> looks;
    for (const QString& path : std::as_const(candidates)) {
        std::function<std::optional<DevicePlace>()> look = [path] { return MacDevices::volumePlace(path); };
        looks.push_back(
            DiskThreads::call<std::optional<DevicePlace>>(clock, path, std::move(look), std::nullopt));
    }
    QList<DevicePlace> volumes;
    for (QCoro::Task<std::optional<DevicePlace>>& look : looks) {
        const std::optional<DevicePlace> place = co_await std::move(look);
        if (place)
            volumes.append(*place);
    }
    co_return volumes;
}

} // namespace Ferrow
