#pragma once

// What the status link model's tests share: a stand-in cloud whose rules let each user reach only
// share/<own uid>, the real transport to it, a memory identity, a manual clock for both of the
// model's clocks, an upload task center with tasks the test sets, the links' file in a temporary
// folder (so that a restart is a second model over the same file) and the journal.

#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "support/CloudStand.h"
#include "support/JournalCapture.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace FerrowTest {

inline FakeCloud::Options linkCloudOptions()
{
    FakeCloud::Options options;
    // The real service's shape: 28 letters and digits.
    options.uidForm = QStringLiteral("LinkUser%1abcdefghijklmnopqrs");
    return options;
}

inline FakeCloud::Answer cloudAnswer(int status, QByteArray body = {})
{
    return FakeCloud::Answer{status, std::move(body), {{"Content-Type", "application/json"}}};
}

struct LinkStand {
    using Case = Ferrow::UploadTask::State::Case;
    using State = Ferrow::UploadTask::State;

    LinkStand() : cloud(linkCloudOptions())
    {
        cloud.setRule(FakeCloud::ownNodesUnder({QStringLiteral("share")}));
        service = std::make_shared<RcloneKit::StatusLinkService>(
            cloud.config(), wire, identities, *clock,
            RcloneKit::StatusLinkService::Options{countingRandom(), {}});
    }
    ~LinkStand()
    {
        model.reset();
        // No address item, token field or token of the stand-in in what was journalled.
        QStringList words{QStringLiteral("auth="), QStringLiteral("refresh_token"),
                          QStringLiteral("id_token")};
        words += cloud.secrets();
        for (const JournalCapture::Seen& seen : journal.all())
            for (const auto& field : seen.event.fields)
                for (const QString& word : std::as_const(words))
                    EXPECT_FALSE(field.value.text().contains(word)) << seen.event.full().toStdString();
    }
    LinkStand(const LinkStand&) = delete;
    LinkStand& operator=(const LinkStand&) = delete;

    QString file() const { return folder.filePath(QStringLiteral("status-links.json")); }

    // A model over the file as it stands, as a launch would make it.
    Ferrow::StatusLinkModel& makeModel()
    {
        model.reset();
        model = std::make_unique<Ferrow::StatusLinkModel>(
            &center, RcloneKit::StatusLinkStore(file()), service,
            Ferrow::StatusLinkModel::Clocks{std::shared_ptr<RcloneKit::WallClock>(clock, &clock->wall()),
                                            clock},
            [this](const QString& text) { pasted.append(text); });
        return *model;
    }
    // Writes the links' file as an earlier run left it.
    void seed(const QList<RcloneKit::StoredStatusLink>& links)
    {
        RcloneKit::StatusLinkStore store(file());
        ASSERT_EQ(store.save(links), std::nullopt);
    }
    QList<RcloneKit::StoredStatusLink> stored() const
    {
        return RcloneKit::StatusLinkStore(file()).load().links;
    }

    // The identity of the links, signed up now.
    QString prepared()
    {
        const RcloneKit::ShareResult<QString> uid = runTask(service->prepare());
        EXPECT_TRUE(uid.ok());
        return uid.ok() ? uid.value() : QString();
    }

    Ferrow::UploadTask* task(State state = State::uploading(1))
    {
        RcloneKit::UploadSpec spec;
        spec.name = QStringLiteral("Shoot");
        spec.items = {RcloneKit::LocalItem(QStringLiteral("/x/Shoot"), true)};
        spec.destination = RcloneKit::RemoteLocation(QStringLiteral("gd"), QStringLiteral("Backup"));
        auto* made = new Ferrow::UploadTask(spec, state, clock->wall());
        center.addSamples({made});
        return made;
    }
    // A running job of the task, with these figures.
    std::shared_ptr<RcloneKit::TransferJob> job(Ferrow::UploadTask& of, qint64 bytes, qint64 total,
                                                double speed = 0, std::optional<qint64> eta = std::nullopt)
    {
        RcloneKit::JobPlan plan;
        auto made = std::make_shared<RcloneKit::TransferJob>(plan);
        RcloneKit::TransferStats stats;
        stats.bytes = bytes;
        stats.totalBytes = total;
        stats.speed = speed;
        stats.eta = eta;
        stats.transfers = 1;
        stats.totalTransfers = 2;
        made->seeStats(stats);
        QList<std::shared_ptr<RcloneKit::TransferJob>> jobs = of.jobs();
        jobs.append(made);
        of.setJobs(jobs);
        return made;
    }

    // A link as a run before this one stored it.
    static RcloneKit::StoredStatusLink
    link(const QString& id, const QUuid& upload, std::optional<QString> uid,
         RcloneKit::StatusLinkState state = RcloneKit::StatusLinkState::live, double made = 1'741'165'000)
    {
        RcloneKit::StoredStatusLink l;
        l.id = id;
        l.upload = upload;
        l.name = QStringLiteral("client");
        l.made = made;
        l.lastWrite = made;
        l.state = state;
        if (state == RcloneKit::StatusLinkState::ended)
            l.endedAt = made;
        l.uid = std::move(uid);
        return l;
    }
    // The n-th identifier of a fixed series.
    static QString id(int n)
    {
        QString text = QStringLiteral("00000000000000000000000000");
        const QString digits = QString::number(n);
        text.replace(text.size() - digits.size(), digits.size(), digits);
        return text;
    }

    QJsonObject node(const QString& uid, const QString& linkID) const
    {
        return cloud.value(QStringLiteral("share/") + uid + u'/' + linkID).toObject();
    }
    void putNode(const QString& uid, const QString& linkID, const char* json)
    {
        cloud.setValue(QStringLiteral("share/") + uid + u'/' + linkID,
                       QJsonDocument::fromJson(QByteArray(json)).object());
    }
    // The database requests of one method ("PATCH", "DELETE", …), in order.
    QList<HttpRequest> requests(const QByteArray& method) const
    {
        QList<HttpRequest> out;
        for (const HttpRequest& request : cloud.requests(FakeCloud::Route::database))
            if (request.method == method)
                out.append(request);
        return out;
    }
    // The link ids of those requests.
    QStringList targets(const QByteArray& method) const
    {
        QStringList out;
        for (const HttpRequest& request : requests(method)) {
            const QString path = QString::fromUtf8(request.path());
            out.append(path.section(u'/', -1).chopped(5));
        }
        return out;
    }
    static QJsonObject body(const HttpRequest& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    void advance(double s) { clock->advance(RcloneKit::seconds(s)); }
    void tick() { runTask(model->tick()); }
    void launch() { runTask(model->launch()); }
    // Seconds since 1970 on the wall clock now.
    double wall() const { return double(clock->wall().now().toMSecsSinceEpoch()) / 1000.0; }
    qsizetype events(const QString& full) { return journal.named(full).size(); }

    JournalCapture journal;
    FakeCloud cloud;
    std::shared_ptr<RcloneKit::ManualClock> clock = std::make_shared<RcloneKit::ManualClock>();
    std::shared_ptr<RcloneKit::NetworkWire> wire = std::make_shared<RcloneKit::NetworkWire>();
    std::shared_ptr<RcloneKit::MemoryIdentityStore> identities =
        std::make_shared<RcloneKit::MemoryIdentityStore>();
    std::shared_ptr<RcloneKit::StatusLinkService> service;
    Ferrow::UploadTaskCenter center{clock->wall()};
    QTemporaryDir folder;
    QStringList pasted;
    std::unique_ptr<Ferrow::StatusLinkModel> model;
};

} // namespace FerrowTest
