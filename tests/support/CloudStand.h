#pragma once

// What the cloud tests share: a stand-in cloud, the real transport to it, a memory identity store,
// a manual clock and the session over them.

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "support/FakeCloud.h"
#include "support/RunTask.h"
#include "support/Spin.h"

#include <QTcpServer>
#include <memory>

namespace FerrowTest {

// A loopback address where nothing listens: the port was free a moment ago and is closed again.
inline QUrl deadAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// Salts that differ from one sign-up to the next without the system's random source.
inline RcloneKit::SecureRandom::Source countingRandom()
{
    auto count = std::make_shared<int>(0);
    return [count](std::span<std::byte> bytes) {
        ++*count;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(*count * 17 + int(i));
        return true;
    };
}

// Starts a task now and keeps its outcome for later, for tests that run several at once.
template <typename T> struct Started {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<void> run;

    explicit Started(QCoro::Task<T> task) : run(drive(std::move(task), this)) {}
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    static QCoro::Task<void> drive(QCoro::Task<T> task, Started* self)
    {
        try {
            self->value.emplace(co_await std::move(task));
        } catch (...) {
            self->error = std::current_exception();
        }
        self->done = true;
    }
    bool finish()
    {
        return spinUntil([this] { return done; });
    }
};

struct CloudStand {
    explicit CloudStand(FakeCloud::Options options = {}) : cloud(std::move(options)) { remake(); }

    // A new session over the same store, as a new launch would make.
    void remake(double life = RcloneKit::FirebaseSession::tokenLife)
    {
        session = std::make_shared<RcloneKit::FirebaseSession>(
            config(), wire, store, clock, RcloneKit::FirebaseSession::Options{life, countingRandom()});
    }
    RcloneKit::WebControlConfig config() const
    {
        RcloneKit::WebControlConfig c = cloud.config();
        if (overrides)
            overrides(c);
        return c;
    }

    FakeCloud cloud;
    RcloneKit::ManualClock clock;
    std::shared_ptr<RcloneKit::NetworkWire> wire = std::make_shared<RcloneKit::NetworkWire>();
    std::shared_ptr<RcloneKit::MemoryIdentityStore> store =
        std::make_shared<RcloneKit::MemoryIdentityStore>();
    std::function<void(RcloneKit::WebControlConfig&)> overrides;
    std::shared_ptr<RcloneKit::FirebaseSession> session;
};

} // namespace FerrowTest
