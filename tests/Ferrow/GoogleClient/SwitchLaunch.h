#pragma once

#include "Ferrow/App/AppModel.h"
#include "Ferrow/GoogleClient/ClientSwitchModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Accounts/NetworkAccountHTTP.h"
#include "RcloneKit/GoogleClient/ClientSwitchCommands.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"
#include "RcloneKit/Net/AllowedHosts.h"
#include "support/LoopbackHttp.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>

namespace FerrowTest {

inline const RcloneKit::GoogleClient& ownClient()
{
    static const RcloneKit::GoogleClient client{
        QStringLiteral("own-1234") + RcloneKit::GoogleClient::idSuffix(), QStringLiteral("own secret")};
    return client;
}

// A Drive remote's keys as rclone's sign-in would leave them, on rclone's own client; its token
// expired long ago, or, `fresh`, good for years. An answer that holds the access token is refused as
// unreadable, so it should be one no address holds.
inline QList<QPair<QString, QString>> driveKeys(const QString& access, bool fresh = false)
{
    const QString expiry =
        fresh ? QStringLiteral("2099-01-01T00:00:00Z") : QStringLiteral("2020-01-01T00:00:00Z");
    return {{QStringLiteral("scope"), QStringLiteral("drive")},
            {QStringLiteral("team_drive"), QStringLiteral("0ABCteam")},
            {QStringLiteral("token"),
             QStringLiteral(R"({"access_token":")") + access +
                 QStringLiteral(R"(","token_type":"Bearer","refresh_token":"r","expiry":")") + expiry +
                 QStringLiteral(R"("})")}};
}

// rclone writes the client into the remote without a browser and keeps its token: the sign-in of a
// remote whose token is still good, for the tests that are about what comes after a sign-in.
inline Ferrow::ClientSwitchModel::MakeSignIn quietSignIn()
{
    return [](RcloneKit::RcloneService service, QString name,
              RcloneKit::GoogleClient client) -> QCoro::Task<std::unique_ptr<RcloneKit::SignInRun>> {
        QStringList words = RcloneKit::ClientSwitchCommands::switchArguments(service, name, client);
        words << QStringLiteral("--non-interactive");
        std::unique_ptr<RcloneKit::RunningProcess> process = co_await service.launch(words);
        co_return std::make_unique<RcloneKit::SignInRun>(std::move(process));
    };
}

// Google's account service on loopback: every question of who signs in is answered with `email`, or
// refused with `reason` when one is set.
class FakeAccounts {
public:
    FakeAccounts()
    {
        server.setHandler([this](const HttpRequest&, HttpResponder& out) {
            if (reason.isEmpty())
                out.reply(200,
                          R"({"user":{"emailAddress":")" + email.toUtf8() + R"(","displayName":"Ada"}})");
            else
                out.reply(403,
                          R"({"error":{"code":403,"errors":[{"reason":")" + reason.toUtf8() + R"("}]}})");
        });
    }
    QString email = QStringLiteral("ada@example.com");
    QString reason;
    LoopbackHttp server;
};

// A root model on `rclone` over the configuration at `configPath`, with the own client kept, settings
// in `store` and account checks that ask `accounts` (none: checks ask nothing). Passes are off, so
// only the switch asks.
inline std::unique_ptr<Ferrow::AppModel> switchLaunch(const QString& rclone, const QString& configPath,
                                                      std::shared_ptr<Ferrow::SettingsStore> store,
                                                      FakeAccounts* accounts)
{
    Ferrow::AppModel::Options options;
    options.home = QDir::tempPath();
    options.candidates = QStringList{rclone};
    options.googleClients = std::make_shared<RcloneKit::MemoryGoogleClientStore>(ownClient());
    if (accounts) {
        options.accounts.http = std::make_shared<RcloneKit::NetworkAccountHTTP>(
            RcloneKit::AllowedHosts::loopbackForTests(), RcloneKit::NetworkAccountHTTP::defaultLimits());
        options.accounts.endpoints =
            RcloneKit::AccountEndpoints{accounts->server.baseUrl(), accounts->server.baseUrl()};
    }
    auto settings = std::make_unique<Ferrow::AppSettings>(std::move(store));
    settings->setConfigPath(configPath);
    settings->setDetectAccounts(false);
    return std::make_unique<Ferrow::AppModel>(std::move(settings), std::nullopt, options);
}

// Sets the address a remote was last seen to sign in as.
inline void expectAccount(Ferrow::AppModel& app, const QString& remote, const QString& email)
{
    QMap<QString, RcloneKit::DetectedAccount> detected = app.settings().detectedAccounts();
    RcloneKit::DetectedAccount account;
    account.email = email;
    account.checkedAt = QDateTime::currentDateTimeUtc();
    detected.insert(remote, account);
    app.settings().setDetectedAccounts(detected);
}

// rclone's own view of the configuration: its dump, read by the program given.
inline QJsonObject dumpOf(const QString& rclone, const QString& configPath)
{
    QProcess run;
    run.start(rclone,
              {QStringLiteral("config"), QStringLiteral("dump"), QStringLiteral("--config"), configPath});
    run.waitForFinished(30000);
    return QJsonDocument::fromJson(run.readAllStandardOutput()).object();
}

// The names rclone lists that carry the backup prefix.
inline QStringList backupsIn(const QJsonObject& dump)
{
    QStringList out;
    for (const QString& name : dump.keys())
        if (name.startsWith(QStringLiteral("ferrow-switch-")))
            out.append(name);
    return out;
}

} // namespace FerrowTest
