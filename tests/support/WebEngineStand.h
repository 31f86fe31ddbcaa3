#pragma once

// A web control engine over the stand-in cloud with a test host whose every answer the test sets, and
// the page's side of the database: writing commands and reading their answers.

#include "RcloneKit/Cloud/WebIdentity.h"
#include "RcloneKit/WebControl/WebControlEngine.h"
#include "support/CloudStand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <vector>

namespace FerrowTest {

class ScriptedWebHost final : public RcloneKit::WebControlHost {
public:
    RcloneKit::WebSnapshot current;
    std::function<std::optional<QString>(const RcloneKit::WebAction&)> refuse;
    qint64 waiting = 0;
    bool performs = true;
    bool browses = false;
    std::function<RcloneKit::WebListing(const RcloneKit::WebBrowseTarget&)> lister;

    int snapshots = 0;
    std::vector<RcloneKit::WebAction> performed;
    std::vector<RcloneKit::WebBrowseTarget> listed;

    QCoro::Task<RcloneKit::WebSnapshot> snapshot() override
    {
        ++snapshots;
        // A copy: `co_return` of a member would move it out.
        const RcloneKit::WebSnapshot now = current;
        co_return now;
    }
    QCoro::Task<std::optional<QString>> refusal(RcloneKit::WebAction action) override
    {
        co_return refuse ? refuse(action) : std::nullopt;
    }
    QCoro::Task<qint64> webUploadsWaiting() override { co_return waiting; }
    QCoro::Task<bool> perform(RcloneKit::WebAction action) override
    {
        performed.push_back(action);
        co_return performs;
    }
    QCoro::Task<bool> browsingAllowed() override { co_return browses; }
    QCoro::Task<RcloneKit::WebListing> list(RcloneKit::WebBrowseTarget target) override
    {
        listed.push_back(target);
        if (!lister) {
            RcloneKit::WebListing none = co_await RcloneKit::WebControlHost::list(target);
            co_return none;
        }
        co_return lister(target);
    }
};

struct WebEngineStand : CloudStand {
    // With an owner the computer is already paired with it: its identity names the owner and the
    // database agrees. Without one it has no identity yet.
    explicit WebEngineStand(std::optional<QString> pairedWith = QStringLiteral("owner-1"))
    {
        using namespace Qt::StringLiterals;
        if (pairedWith) {
            const RcloneKit::WebIdentity identity = runTask(session->ensureIdentity());
            uid = identity.uid;
            runTask(session->setOwner(*pairedWith));
            cloud.setValue(u"devices/"_s + uid + u"/owner"_s, QJsonObject{{u"uid"_s, *pairedWith}});
        }
        host.current.rcloneVersion = u"1.60.1"_s;
    }
    ~WebEngineStand()
    {
        if (engine)
            runTask(engine->stop());
    }

    RcloneKit::WebControlEngine& make()
    {
        using namespace Qt::StringLiterals;
        engine = std::make_unique<RcloneKit::WebControlEngine>(config(), wire, store, host, device, timing,
                                                               clock, clock.wall(), [] { return 0; });
        engine->observe([this](const RcloneKit::WebControlEvent& e) { events.push_back(e); });
        return *engine;
    }
    bool reach(const RcloneKit::WebControlState& state)
    {
        return spinUntil([&] { return engine->state() == state; });
    }
    // Started and online, with the heartbeat, tick, tidying and both streams asleep.
    bool online()
    {
        make().start();
        return reach(RcloneKit::WebControlState::online()) && settled();
    }
    bool settled()
    {
        return spinUntil([&] { return clock.sleepers() == 7; });
    }
    std::vector<RcloneKit::WebControlState> drain()
    {
        while (auto s = engine->states().tryNext())
            seen.push_back(*s);
        return seen;
    }

    QString devicePath(const QString& below) const { return QStringLiteral("devices/") + uid + u'/' + below; }
    // The database requests with this method at this node so far.
    qsizetype requests(const QByteArray& method, const QString& node) const
    {
        const QByteArray path = "/" + node.toUtf8() + ".json";
        qsizetype n = 0;
        for (const HttpRequest& r : cloud.requests(FakeCloud::Route::database))
            if (r.method == method && r.path() == path)
                ++n;
        return n;
    }

    // The database's time now as the engine reckons it.
    double serverNow() { return double(clock.wall().now().toMSecsSinceEpoch()) + engine->offsetMs(); }
    // The page writes a command issued now.
    void send(const QString& id, QJsonObject request)
    {
        if (!request.contains(QStringLiteral("issuedAt")))
            request.insert(QStringLiteral("issuedAt"), serverNow());
        cloud.setValue(devicePath(QStringLiteral("commands/") + id + QStringLiteral("/request")), request);
    }
    void sendRaw(const QString& id, const QJsonValue& request)
    {
        cloud.setValue(devicePath(QStringLiteral("commands/") + id + QStringLiteral("/request")), request);
    }
    QJsonObject result(const QString& id) const
    {
        return cloud.value(devicePath(QStringLiteral("commands/") + id + QStringLiteral("/result")))
            .toObject();
    }
    // Waits for the command's last answer (not "running").
    QJsonObject answered(const QString& id)
    {
        spinUntil([&] {
            const QString state = result(id).value(QStringLiteral("state")).toString();
            return !state.isEmpty() && state != QStringLiteral("running");
        });
        return result(id);
    }
    qsizetype answers(const QString& id) const
    {
        return requests("PUT", devicePath(QStringLiteral("commands/") + id + QStringLiteral("/result")));
    }

    QString uid;
    ScriptedWebHost host;
    RcloneKit::WebDeviceInfo device{QStringLiteral("desk"), QStringLiteral("1.0"),
                                    QStringLiteral("Debian 12")};
    RcloneKit::WebControlTiming timing = RcloneKit::WebControlTiming::standard;
    std::unique_ptr<RcloneKit::WebControlEngine> engine;
    std::vector<RcloneKit::WebControlEvent> events;
    std::vector<RcloneKit::WebControlState> seen;
};

} // namespace FerrowTest
