#pragma once

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Uploads/UploadSheetHost.h"
#include "RcloneKit/Async/ManualClock.h"

#include <QApplication>
#include <QHash>
#include <vector>

namespace UploadSheetTest {

inline void brand()
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    Ferrow::WindowChrome::applyLook(app);
    Ferrow::Fonts::registerAll();
}

// The upload sheet's surroundings: remotes and their sign-in marks, meters by account key, a
// refusal, the picks the dialogs give, and every send, close and sign-in asked for.
class Host final : public Ferrow::UploadSheetHost {
public:
    Host()
    {
        listed = {{QStringLiteral("drive"), QStringLiteral("drive"), std::nullopt},
                  {QStringLiteral("box"), QStringLiteral("sftp"), std::nullopt}};
    }

    std::optional<qint64> dailyLimit(const QString& type) const override
    {
        if (type != QStringLiteral("drive"))
            return std::nullopt;
        return qint64(limitGB) * 1'000'000'000;
    }
    std::optional<RcloneKit::AccountIdentity> accountIdentity(const RcloneKit::Remote& remote) const override
    {
        if (const auto at = identities.constFind(remote.name); at != identities.constEnd())
            return *at;
        return std::nullopt;
    }
    std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                        const QDateTime&) const override
    {
        const auto at = meters.constFind(account);
        if (at == meters.constEnd())
            return std::nullopt;
        RcloneKit::MeterFigures f = *at;
        f.cap = cap;
        return f;
    }
    int driveDailyLimitGB() const override { return limitGB; }
    QDateTime now() const override { return const_cast<RcloneKit::ManualClock&>(clock).wall().now(); }

    QList<RcloneKit::Remote> remotes() const override { return listed; }
    QStringList remotesWithSharedWithMe() const override { return {}; }
    std::optional<RcloneKit::AccountFailure> accountProblem(const RcloneKit::Remote& remote) const override
    {
        if (const auto at = problems.constFind(remote.name); at != problems.constEnd())
            return RcloneKit::AccountFailure(*at);
        return std::nullopt;
    }
    std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>&,
                                        const RcloneKit::RemoteLocation&) const override
    {
        return refusal;
    }
    void signInAgain(const QString& remote) override { signIns.append(remote); }
    QList<RcloneKit::LocalItem> choose(Pick pick) override
    {
        picks.push_back(pick);
        return picked;
    }
    void send(const Ferrow::UploadLaterDraft& draft, const RcloneKit::RemoteLocation& place) override
    {
        sent.push_back({draft, place});
    }
    void close() override { ++closes; }

    RcloneKit::ManualClock clock{QDateTime(QDate(2026, 12, 18), QTime(14, 30), QTimeZone::utc())};
    int limitGB = 750;
    QList<RcloneKit::Remote> listed;
    QHash<QString, RcloneKit::AccountIdentity> identities;
    QHash<QString, RcloneKit::MeterFigures> meters;
    QHash<QString, RcloneKit::AccountFailure::Case> problems;
    std::optional<QString> refusal;
    QList<RcloneKit::LocalItem> picked;
    std::vector<Pick> picks;
    std::vector<std::pair<Ferrow::UploadLaterDraft, RcloneKit::RemoteLocation>> sent;
    QStringList signIns;
    int closes = 0;
};

} // namespace UploadSheetTest
