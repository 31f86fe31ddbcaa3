#pragma once

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/GoogleClient/GoogleClientHost.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneService.h"
#include "support/BrandEnv.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <utility>

namespace FerrowTest {

inline RcloneKit::GoogleClient ownClient(const QString& end = QStringLiteral("abcd"))
{
    return {QStringLiteral("123-own") + end + RcloneKit::GoogleClient::idSuffix(),
            QStringLiteral("GOCSPX-secret")};
}

// The client store of a sheet test: a store in memory whose answers can be held back (to see a keep
// under way) and refused (a keyring that will not keep or let go).
class HeldStore final : public RcloneKit::GoogleClientStore {
public:
    explicit HeldStore(std::optional<RcloneKit::GoogleClient> client = std::nullopt)
        : m_inner(std::move(client))
    {
        m_gate->set();
    }

    QCoro::Task<RcloneKit::GoogleClientLoad> load() override
    {
        QCoro::Task<RcloneKit::GoogleClientLoad> loading = m_inner.load();
        co_return co_await std::move(loading);
    }
    QCoro::Task<bool> save(RcloneKit::GoogleClient client) override
    {
        calls.append(QStringLiteral("save"));
        const std::shared_ptr<RcloneKit::AsyncEvent> gate = m_gate;
        co_await gate->wait();
        if (refuseSave)
            co_return false;
        QCoro::Task<bool> saving = m_inner.save(std::move(client));
        co_return co_await std::move(saving);
    }
    QCoro::Task<bool> remove() override
    {
        calls.append(QStringLiteral("remove"));
        const std::shared_ptr<RcloneKit::AsyncEvent> gate = m_gate;
        co_await gate->wait();
        if (refuseRemove)
            co_return false;
        QCoro::Task<bool> removing = m_inner.remove();
        co_return co_await std::move(removing);
    }

    // Answers wait until `open()`.
    void hold() { m_gate = std::make_shared<RcloneKit::AsyncEvent>(); }
    void open() { m_gate->set(); }
    std::optional<RcloneKit::GoogleClient> current() const { return m_inner.current(); }

    QStringList calls;
    bool refuseSave = false;
    bool refuseRemove = false;

private:
    RcloneKit::MemoryGoogleClientStore m_inner;
    std::shared_ptr<RcloneKit::AsyncEvent> m_gate = std::make_shared<RcloneKit::AsyncEvent>();
};

// The desktop a sheet test opens pages on: it records the addresses.
class PageDesktop final : public Ferrow::Desktop {
public:
    void open(const QString& path) override { opened.append(path); }
    void reveal(const QString& path) override { opened.append(path); }
    void openAddress(const QUrl& address) override { opened.append(address.toString()); }
    QStringList opened;
};

// The root as a switch run sees it: nothing moves unless the test says so, and rclone can be run
// once the test gives a program. Nothing here is asked during a sample.
class SwitchHost final : public Ferrow::ClientSwitchHost {
public:
    Ferrow::AppSettings& settings() const override { return *m_settings; }
    std::optional<RcloneKit::RcloneService> service() const override { return m_service; }
    bool isLocked() const override { return locked; }
    bool recoveringClientSwitch() const override { return false; }
    const QList<RcloneKit::Remote>& remotes() const override { return m_remotes; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override { return m_facts; }
    const QHash<QString, RcloneKit::DriveClient>& driveClients() const override { return m_clients; }
    const QHash<QString, Ferrow::AccountCheck>& accountChecks() const override { return m_checks; }
    bool isNothingMoving() const override { return !moving; }
    bool clientSwitchRunning() const override { return m_switching; }
    void setClientSwitchRunning(bool running) override { m_switching = running; }
    void beginSwitch(const QString&, const QString&) override {}
    void endSwitch(const QString&, const QString&, bool) override {}
    void hide(const QString&) override {}
    void unhide(const QString&) override {}
    void noteSignInWorks(const QString&) override {}
    QCoro::Task<void> endAccountPass() override { co_return; }
    QCoro::Task<RcloneKit::Detection> askAccount(RcloneKit::Remote, RcloneKit::CancelToken) override
    {
        co_return RcloneKit::Detection(RcloneKit::AccountFailure(RcloneKit::AccountFailure::Case::cancelled));
    }
    QCoro::Task<void> reloadRemotes(bool, QSet<QString>) override { co_return; }
    RcloneKit::TaskOwner& tasks() override { return m_tasks; }
    Ferrow::Desktop& desktop() override { return pages; }

    // rclone can be run: a run may start when nothing else refuses it.
    void canRun()
    {
        RcloneKit::RcloneSettings program;
        program.executable = QStringLiteral("/usr/bin/rclone");
        m_service = RcloneKit::RcloneService(program);
    }

    bool locked = false;
    bool moving = false;
    PageDesktop pages;

private:
    std::unique_ptr<Ferrow::AppSettings> m_settings =
        std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>());
    std::optional<RcloneKit::RcloneService> m_service;
    QList<RcloneKit::Remote> m_remotes;
    QHash<QString, RcloneKit::RemoteFacts> m_facts;
    QHash<QString, RcloneKit::DriveClient> m_clients;
    QHash<QString, Ferrow::AccountCheck> m_checks;
    bool m_switching = false;
    RcloneKit::TaskOwner m_tasks;
};

// The root model as the Google client views see it: the client and the store are the test's, the
// candidate count is set by hand, and `calls` records the reloads and dialogs.
class ClientHost final : public Ferrow::GoogleClientHost {
public:
    explicit ClientHost(std::optional<RcloneKit::GoogleClient> own = std::nullopt)
        : client(own), store(std::make_shared<HeldStore>(own))
    {}
    ~ClientHost() override { m_tasks.drain(); }

    std::optional<RcloneKit::GoogleClient> googleClient() const override { return client; }
    bool googleClientUnavailable() const override { return unavailable; }
    RcloneKit::GoogleClientStore& googleClients() const override { return *store; }
    QCoro::Task<void> loadGoogleClient() override
    {
        calls.append(QStringLiteral("loadGoogleClient"));
        co_return;
    }
    QCoro::Task<void> setGoogleClient(std::optional<RcloneKit::GoogleClient> chosen) override
    {
        client = std::move(chosen);
        calls.append(QStringLiteral("reloadRemotes"));
        changed();
        co_return;
    }
    int switchCandidateCount() const override { return candidates; }
    Ferrow::ClientSwitchHost& clientSwitchHost() override { return switches; }
    std::optional<QString> chooseFile(const std::optional<QString>& startingAt,
                                      const QString& prompt) override
    {
        calls.append(
            QStringLiteral("chooseFile(%1,%2)").arg(startingAt.value_or(QStringLiteral("none")), prompt));
        return chosenFile;
    }
    Ferrow::Desktop& desktop() override { return pages; }
    RcloneKit::TaskOwner& tasks() override { return m_tasks; }
    void whenChanged(QObject* context, std::function<void()> react) override
    {
        m_watchers.append({QPointer<QObject>(context), std::move(react)});
    }

    // Tells the views that watch the root model that something changed.
    void changed()
    {
        const auto watchers = m_watchers;
        for (const auto& [context, react] : watchers)
            if (context)
                react();
    }

    std::optional<RcloneKit::GoogleClient> client;
    std::shared_ptr<HeldStore> store;
    bool unavailable = false;
    int candidates = 0;
    std::optional<QString> chosenFile;
    QStringList calls;
    PageDesktop pages;
    SwitchHost switches;

private:
    RcloneKit::TaskOwner m_tasks;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_watchers;
};

// What a sheet test draws with: the brand set up once, a manual clock for tips and disk bounds.
struct SheetEnv : BrandEnv {
    explicit SheetEnv(bool snapshot = false) : BrandEnv(snapshot) {}
};

} // namespace FerrowTest
