#include "Ferrow/Services/NetworkWatch.h"

#include <QMetaObject>
#include <atomic>
#include <thread>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace Ferrow {

struct SystemNetworkSource::Loop {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GNetworkMonitor* monitor = nullptr;
    gulong handler = 0;
    gulong meteredHandler = 0;
    std::function<void(bool)> report;
    std::atomic<bool> metered = false;
    std::atomic<bool> tells = false;
    std::thread thread;
};

SystemNetworkSource::SystemNetworkSource() = default;

SystemNetworkSource::~SystemNetworkSource()
{
    if (!m_loop)
        return;
    // Through the loop's own context: a quit sent before the loop runs would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop->loop, nullptr);
    g_source_attach(quit, m_loop->context);
    g_source_unref(quit);
    if (m_loop->thread.joinable())
        m_loop->thread.join();
    // After the loop's thread has ended no signal comes on its context; one that the monitor serves
    // on another context (made there by someone else first) comes on that thread, which is ours.
    if (m_loop->monitor && m_loop->handler)
        g_signal_handler_disconnect(m_loop->monitor, m_loop->handler);
    if (m_loop->monitor && m_loop->meteredHandler)
        g_signal_handler_disconnect(m_loop->monitor, m_loop->meteredHandler);
    g_main_loop_unref(m_loop->loop);
    g_main_context_unref(m_loop->context);
}

void SystemNetworkSource::start(std::function<void(bool up)> report)
{
    if (m_loop)
        return;
    m_loop = std::make_unique<Loop>();
    Loop* loop = m_loop.get();
    loop->context = g_main_context_new();
    loop->loop = g_main_loop_new(loop->context, FALSE);
    loop->report = std::move(report);
    loop->thread = std::thread([loop] {
        g_main_context_push_thread_default(loop->context);
        // The process's one monitor; its first state is read before it is handed out.
        loop->monitor = g_network_monitor_get_default();
        // The plain base monitor knows no network at all and never tells of a change.
        // (Its type is not public: it is known by its name.)
        const bool tells =
            loop->monitor && reinterpret_cast<GTypeInstance*>(loop->monitor)->g_class->g_type !=
                                 g_type_from_name("GNetworkMonitorBase");
        // GLib calls this on the thread whose context was the default when the monitor was made.
        using Changed = void (*)(GNetworkMonitor*, gboolean, gpointer);
        const Changed changed = [](GNetworkMonitor* monitor, gboolean available, gpointer data) {
            Loop* self = static_cast<Loop*>(data);
            self->metered = g_network_monitor_get_network_metered(monitor) != FALSE;
            self->report(available != FALSE);
        };
        // A change of metering alone is no "network-changed".
        using Notified = void (*)(GObject*, GParamSpec*, gpointer);
        const Notified meteredChanged = [](GObject* object, GParamSpec*, gpointer data) {
            Loop* self = static_cast<Loop*>(data);
            auto* monitor = reinterpret_cast<GNetworkMonitor*>(object);
            self->metered = g_network_monitor_get_network_metered(monitor) != FALSE;
            self->report(g_network_monitor_get_network_available(monitor) != FALSE);
        };
        if (tells) {
            loop->handler =
                g_signal_connect_data(loop->monitor, "network-changed", reinterpret_cast<GCallback>(changed),
                                      loop, nullptr, GConnectFlags{});
            loop->meteredHandler = g_signal_connect_data(loop->monitor, "notify::network-metered",
                                                         reinterpret_cast<GCallback>(meteredChanged), loop,
                                                         nullptr, GConnectFlags{});
            loop->metered = g_network_monitor_get_network_metered(loop->monitor) != FALSE;
            loop->tells = true;
        }
        loop->report(!tells || g_network_monitor_get_network_available(loop->monitor) != FALSE);
        g_main_loop_run(loop->loop);
        g_main_context_pop_thread_default(loop->context);
    });
}

bool SystemNetworkSource::metered() const
{
    return m_loop && m_loop->metered;
}

bool SystemNetworkSource::tellsChanges() const
{
    return m_loop && m_loop->tells;
}

NetworkWatch::NetworkWatch(std::unique_ptr<NetworkSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source))
{}

void NetworkWatch::addListener(std::function<void(bool up)> listener)
{
    m_listeners.push_back(std::move(listener));
}

void NetworkWatch::start()
{
    if (m_started || !m_source)
        return;
    m_started = true;
    QPointer<NetworkWatch> self(this);
    // Each report reaches the watch's thread as an event of its own, even one made during start.
    m_source->start([self](bool up) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, up] {
                if (self)
                    self->see(up);
            },
            Qt::QueuedConnection);
    });
}

void NetworkWatch::addChangeListener(std::function<void()> listener)
{
    m_changeListeners.push_back(std::move(listener));
}

void NetworkWatch::see(bool up)
{
    if (up != m_up) {
        m_up = up;
        const auto listeners = m_listeners;
        for (const auto& listener : listeners)
            listener(up);
    }
    const auto changeListeners = m_changeListeners;
    for (const auto& listener : changeListeners)
        listener();
}

} // namespace Ferrow
