#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace Ferrow {

// Where the watch hears of the network: the system's reachability, or a test's own reports. A source
// reports from any thread; the watch takes each report on its own thread.
class NetworkSource {
public:
    virtual ~NetworkSource() = default;
    // Starts reporting: `report(up)` for the first state and for every change after it.
    virtual void start(std::function<void(bool up)> report) = 0;
    // Whether the network in use costs by the byte (a phone's hotspot, a capped line), as last seen;
    // from any thread.
    virtual bool metered() const { return false; }
    // Whether it reports every change of the path (routes, interfaces, metering) and not only of
    // being up: then nobody needs to look again on a clock. From any thread; false until it knows.
    virtual bool tellsChanges() const { return false; }
};

// GIO's network monitor, which follows NetworkManager where it runs and the kernel's routing table
// (a default route) where it does not: Qt's own backends either need NetworkManager or report the
// first state and never again. The monitor's signals are served on a GLib loop of the source's own
// thread, so they arrive whatever event loop the application runs. Down only when there is no
// default route (no more than a local network: NetworkManager's "none"); a monitor that cannot tell
// changes reports up once, so that nothing is held for want of a report.
class SystemNetworkSource final : public NetworkSource {
public:
    SystemNetworkSource();
    ~SystemNetworkSource() override;
    Q_DISABLE_COPY_MOVE(SystemNetworkSource)

    void start(std::function<void(bool up)> report) override;
    bool metered() const override;
    bool tellsChanges() const override;

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
};

// Whether this computer has a usable network path, and when that changes. The transfer queue holds
// jobs whose connection was lost and wakes them when it is back. One watch per process, made by the
// production wiring; pictures and tests make their own or none.
class NetworkWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkWatch)

public:
    explicit NetworkWatch(std::unique_ptr<NetworkSource> source, QObject* parent = nullptr);

    // The last state seen; true until a report says otherwise.
    bool isUp() const { return m_up; }
    // The source's word on whether the network is metered, read afresh.
    bool isMetered() const { return m_source && m_source->metered(); }
    // Told of each change, in the order added; never removed.
    void addListener(std::function<void(bool up)> listener);
    // Told of every report of the source, after the listeners: also of a new path under a network
    // that stays up.
    void addChangeListener(std::function<void()> listener);
    bool tellsChanges() const { return m_source && m_source->tellsChanges(); }
    // Starts the source once; a second call does nothing.
    void start();

private:
    void see(bool up);

    std::unique_ptr<NetworkSource> m_source;
    std::vector<std::function<void(bool)>> m_listeners;
    std::vector<std::function<void()>> m_changeListeners;
    bool m_up = true;
    bool m_started = false;
};

} // namespace Ferrow
