#include "Ferrow/Services/NetworkWatch.h"

#include <QMetaObject>
#include <QNetworkInformation>

namespace Ferrow {

namespace {

bool isUsable(QNetworkInformation::Reachability reachability)
{
    using R = QNetworkInformation::Reachability;
    return reachability != R::Disconnected && reachability != R::Local;
}

} // namespace

void SystemNetworkSource::start(std::function<void(bool up)> report)
{
    // The default backend needs the system bus and does not fall back without it.
    if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                     [report](QNetworkInformation::Reachability r) { report(isUsable(r)); });
    report(isUsable(info->reachability()));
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

void NetworkWatch::see(bool up)
{
    if (up == m_up)
        return;
    m_up = up;
    const auto listeners = m_listeners;
    for (const auto& listener : listeners)
        listener(up);
}

} // namespace Ferrow
