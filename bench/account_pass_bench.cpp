// What one account pass over 100 Drive remotes costs the application itself: each remote's token read
// from a 300 KB configuration dump, the answer recorded in the settings with the daily meter's keys
// worked out before and after, and the checks kept for the views. rclone and the service are stand-ins
// that answer at once, so the time is Ferrow's own. Targets: the whole pass within 1 s, and no stretch
// of the main thread longer than 16 ms (one frame).
#include "Ferrow/Accounts/AccountsModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRemotes = 100;

QString nameOf(int i)
{
    return u"drive-%1"_s.arg(i, 3, 10, QLatin1Char('0'));
}

// 100 Drive remotes with tokens, and SFTP remotes with long keys until the dump is 300 KB.
QByteArray bigDump()
{
    QJsonObject sections;
    for (int i = 0; i < kRemotes; ++i) {
        const QJsonObject token{{u"access_token"_s, u"ya29.token-%1-"_s.arg(i) + QString(120, u'x')},
                                {u"token_type"_s, u"Bearer"_s},
                                {u"refresh_token"_s, QString(100, u'r')}};
        sections.insert(nameOf(i), QJsonObject{{u"type"_s, u"drive"_s},
                                               {u"scope"_s, u"drive"_s},
                                               {u"token"_s, QString::fromUtf8(QJsonDocument(token).toJson(
                                                                QJsonDocument::Compact))}});
    }
    for (int i = 0; QJsonDocument(sections).toJson(QJsonDocument::Compact).size() < 300 * 1024; ++i)
        sections.insert(u"server-%1"_s.arg(i), QJsonObject{{u"type"_s, u"sftp"_s},
                                                           {u"host"_s, u"host%1.example"_s.arg(i)},
                                                           {u"key_pem"_s, QString(1500, u'k')}});
    return QJsonDocument(sections).toJson(QJsonDocument::Compact);
}

class Rclone final : public AccountRclone {
public:
    QByteArray dump = bigDump();
    QCoro::Task<QByteArray> configDump(CancelToken) override
    {
        // A copy: QCoro moves from whatever co_return names.
        QByteArray out = dump;
        co_return out;
    }
    QCoro::Task<void> refreshToken(Remote, bool, bool, CancelToken) override { co_return; }
};

class Service final : public AccountHTTP {
public:
    QCoro::Task<AccountResponse> send(AccountRequest request, CancelToken) override
    {
        const QString who = request.bearer().section(u'-', 1, 1);
        co_return AccountResponse{
            200, u"{\"user\":{\"emailAddress\":\"person%1@example.com\",\"displayName\":\"P %1\"}}"_s.arg(who)
                     .toUtf8()};
    }
};

// The root model's answers, with its way of keeping the meter's keys in step.
class Host final : public Ferrow::AccountsHost {
public:
    Host() : m_settings(std::make_shared<Ferrow::MemoryStore>())
    {
        for (int i = 0; i < kRemotes; ++i)
            m_remotes.append(Remote{nameOf(i), u"drive"_s, {}});
    }
    Ferrow::AppSettings& settings() const override { return m_settings; }
    const QList<Remote>& remotes() const override { return m_remotes; }
    const QHash<QString, RemoteFacts>& facts() const override { return m_facts; }
    std::optional<AccountIdentity> accountIdentity(const Remote& remote) const override
    {
        return RemoteDirectory::accountIdentity(remote, std::nullopt, m_settings.accountNames(),
                                                m_settings.detectedAccounts());
    }
    bool accountsMayAsk() const override { return true; }
    bool clientSwitchRunning() const override { return false; }
    const QSet<QString>& switching() const override { return m_switching; }
    std::optional<RcloneService> service() const override { return std::nullopt; }
    TaskOwner& tasks() override { return m_tasks; }
    ContinuousClock& clock() const override { return m_clock; }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void rekeyingQuota(const std::function<void()>& change) override
    {
        const auto keys = [this] {
            QHash<QString, QString> out;
            for (const Remote& remote : m_remotes) {
                const auto identity = accountIdentity(remote);
                out.insert(remote.name,
                           RemoteDirectory::accountKey(remote, identity ? std::optional(identity->label)
                                                                        : std::nullopt));
            }
            return out;
        };
        const auto before = keys();
        change();
        benchmark::DoNotOptimize(keys() == before);
    }
    std::optional<qint64> configStamp() const override { return 1; }
    void setConfigStamp(std::optional<qint64>) override {}
    std::optional<qint64> configModified() const override { return 1; }
    bool loadingRemotes() const override { return false; }
    QCoro::Task<bool> reloadIfConfigChanged() override { co_return false; }

private:
    mutable Ferrow::AppSettings m_settings;
    QList<Remote> m_remotes;
    QHash<QString, RemoteFacts> m_facts;
    QSet<QString> m_switching;
    TaskOwner m_tasks;
    mutable BootClock m_clock;
};

void BM_AccountPassOver100Remotes(benchmark::State& state)
{
    double longest = 0;
    qsizetype detected = 0;
    qsizetype failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Host host;
        Ferrow::AccountsModel::Parts parts;
        parts.rclone = std::make_shared<Rclone>();
        parts.http = std::make_shared<Service>();
        parts.log = [](const QString&) {};
        Ferrow::AccountsModel model(host, parts);
        // The main thread's longest stretch: the widest gap between two turns of a timer that asks for
        // every turn of the loop.
        QElapsedTimer sinceTurn;
        double widest = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            widest = std::max(widest, sinceTurn.nsecsElapsed() / 1e6);
            sinceTurn.restart();
        });
        state.ResumeTiming();

        sinceTurn.start();
        probe.start();
        model.detectAccounts(true, {});
        while (model.isAskingAccounts())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        probe.stop();

        detected = host.settings().detectedAccounts().size();
        failed = model.accountChecks().size();
        longest = std::max(longest, widest);
    }
    if (detected != kRemotes)
        state.SkipWithError(qPrintable(u"%1 remotes detected, %2 failed"_s.arg(detected).arg(failed)));
    state.counters["longest_main_stretch_ms"] = longest;
}
BENCHMARK(BM_AccountPassOver100Remotes)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
