/*
 * Gives the sidebar a host made of public fields, which a test fills directly and the sidebar
 * reads through the SidebarHost methods. Actions do no work of their own beyond a line in a log,
 * and requests for meters are kept with their arguments. Time comes from a clock that moves only
 * when a test advances it. Nothing here announces a change, so a test that alters a field must
 * have the view read it again.
 */
#pragma once

#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/BrowserViews/SidebarHost.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include <QStringList>

namespace FerrowTest {

// The root model as the sidebar sees it: remotes, sign-ins, lamps and meters set by the test, a manual
// clock, and a record of what the menu and the footer asked for. The renewed sign-ins land in the
// panels' own host, where the remote panel reads them.
class SidebarTestHost final : public Ferrow::SidebarHost {
public:
    // The panels' host is borrowed and must outlive this object. With null, renewed sign-ins go to
    // the log alone.
    explicit SidebarTestHost(BrowserTestHost* panelHost = nullptr) : panels(panelHost) {}

    RcloneKit::RackPlan::Input rackInput() const override
    {
        // Built from the current fields at each call, so a change to the remotes or names shows in
        // the next input without further steps.
        RcloneKit::RackPlan::Input input;
        input.limitedTypes = {QStringLiteral("drive")};
        input.facts = remoteFacts;
        input.named = named;
        input.serviceGroups = RcloneKit::RemoteDirectory::groups(remoteList, remoteFacts, named, {});
        return input;
    }
    const QList<RcloneKit::Remote>& remotes() const override { return remoteList; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override { return remoteFacts; }
    const QHash<QString, RcloneKit::DriveClient>& driveClients() const override { return clients; }
    std::optional<QString> scope(const RcloneKit::Remote& remote) const override
    {
        // A remote without facts is passed on as nullopt and not as empty facts, so the two stay
        // distinct.
        const auto found = remoteFacts.constFind(remote.name);
        return RcloneKit::RemoteDirectory::scope(remote, found == remoteFacts.cend() ? std::nullopt
                                                                                     : std::optional(*found));
    }
    RcloneKit::SignIn signIn(const RcloneKit::Remote& remote) const override
    {
        // A remote without an entry gets a default SignIn.
        return signIns.value(remote.name);
    }
    Ferrow::LampState lamp(const QString& remote) const override
    {
        return lamps.value(remote, Ferrow::LampState::dark);
    }
    std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                        const QDateTime& at) const override
    {
        // Noted before the lookup, so a request that finds no figures counts too. The list is
        // mutable because this method is const.
        asked.append({account, cap, at});
        const auto found = figures.constFind(account);
        return found == figures.cend() ? everyMeter : std::optional(*found);
    }
    int dailyLimitGB() const override { return 750; }
    std::optional<Ferrow::AvatarSpec> avatar(const QList<RcloneKit::Remote>& remotes,
                                             const QString& label) const override
    {
        // The qualified name calls the base class's version; a plain call would come back to this
        // override without end.
        return avatarOf ? avatarOf(remotes, label) : SidebarHost::avatar(remotes, label);
    }
    bool hasRclone() const override { return rclone; }
    bool ready() const override { return isReady; }
    bool loadingRemotes() const override { return loading; }
    QDateTime now() const override { return clock_.wall().now(); }
    RcloneKit::ContinuousClock& clock() const override { return clock_; }
    void signInAgain(const QString& remote) override { log.append(QStringLiteral("signInAgain ") + remote); }
    Ferrow::TuneModel::PinMenu pinMenu(const RcloneKit::Remote& remote) const override
    {
        // A remote without an entry gets 4 as its automatic number, the choices 1, 2, 4 and 8, and
        // no pin.
        return menus.value(remote.name, Ferrow::TuneModel::PinMenu{4, {1, 2, 4, 8}, std::nullopt});
    }
    void pin(const QString& remote, std::optional<int> filesAtOnce) override
    {
        // A missing number is logged as a word: "pin gd automatic" against "pin gd 2".
        log.append(QStringLiteral("pin %1 %2")
                       .arg(remote)
                       .arg(filesAtOnce ? QString::number(*filesAtOnce) : QStringLiteral("automatic")));
    }
    QSet<QString> failedSignIns() const override { return failed; }
    void setRenewedSignIns(const QSet<QString>& names) override
    {
        // A QSet has no fixed order, so the names are sorted to make the line predictable: {gd, b}
        // gives "renewed b,gd".
        QStringList sorted(names.begin(), names.end());
        sorted.sort();
        log.append(QStringLiteral("renewed ") + sorted.join(u','));
        if (panels)
            panels->renewed = names;
    }
    QCoro::Task<void> reloadRemotes(bool forceAccounts, QSet<QString> recheck) override
    {
        // The flag prints as a number, so a forced reload with nothing to recheck reads "reload
        // force=1 recheck=0". Nothing is awaited, so the task has no point at which it waits.
        log.append(QStringLiteral("reload force=%1 recheck=%2").arg(forceAccounts).arg(recheck.size()));
        co_return;
    }
    RcloneKit::TaskOwner& tasks() override { return owner; }

    // Fills the sidebar's list alone. A test that also opens the remote in a panel has to add it
    // to the panels' host as well.
    void add(const QString& name, const QString& type, std::optional<QString> description = std::nullopt)
    {
        remoteList.append(RcloneKit::Remote{name, type, std::move(description)});
    }

    // One request for a meter. Its time lets a test tell a later redraw from an earlier one.
    struct Asked {
        QString account;
        qint64 cap;
        QDateTime at;
    };

    BrowserTestHost* panels;
    QList<RcloneKit::Remote> remoteList;
    QHash<QString, RcloneKit::RemoteFacts> remoteFacts;
    QHash<QString, RcloneKit::DriveClient> clients;
    RcloneKit::RemoteDirectory::Named named;
    QHash<QString, RcloneKit::SignIn> signIns;
    QHash<QString, Ferrow::LampState> lamps;
    QHash<QString, Ferrow::TuneModel::PinMenu> menus;
    QHash<QString, RcloneKit::MeterFigures> figures;
    // The avatars of the accounts; none gives their initials.
    Ferrow::SidebarPlan::AvatarOf avatarOf;
    // The figures of every meter not in `figures`.
    std::optional<RcloneKit::MeterFigures> everyMeter;
    mutable QList<Asked> asked;
    bool rclone = true;
    bool isReady = true;
    bool loading = false;
    QSet<QString> failed;
    QStringList log;
    // Mutable so that the const clock() can hand out a reference through which time is advanced.
    mutable RcloneKit::ManualClock clock_{QDateTime(QDate(2026, 11, 3), QTime(9, 30), QTimeZone::utc())};
    // Declared last and therefore destroyed first, while the fields above still exist.
    RcloneKit::TaskOwner owner;
};

} // namespace FerrowTest
