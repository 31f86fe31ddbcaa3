#include "Ferrow/BrowserViews/SidebarRows.h"

#include "Ferrow/BrowserViews/SidebarHost.h"
#include "RcloneKit/Transfer/TransferTips.h"

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace SidebarTexts {

QString deviceTip(const DevicePlace& place)
{
    return u"Open "_s + place.name + u" in the local panel."_s;
}

QString remoteTip(const RemoteFacts& facts)
{
    QString kindTitle = facts.kind.title;
    if (!kindTitle.isEmpty())
        kindTitle[0] = kindTitle[0].toLower();
    QString tip = facts.remote.label() + u": "_s + kindTitle;
    const SignIn& signIn = facts.signIn;
    if ((signIn.kind == SignIn::Case::known || signIn.kind == SignIn::Case::expired) && signIn.label)
        tip += u", signed in as "_s + *signIn.label;
    else if (signIn.kind == SignIn::Case::place && signIn.label)
        tip += u", on "_s + *signIn.label;
    tip += u'.';
    if (const std::optional<QString> note = signIn.note())
        tip += u' ' + *note;
    if (facts.lamp == LampState::problem)
        tip += u" Something did not work with this remote. Open Status to read why."_s;
    else if (facts.lamp == LampState::moving)
        tip += u" This app is moving files to or from this remote now."_s;
    // A refused client needs a client of its own; any other expiry on the user's own client is the
    // seven-day life of a Google app left on Testing.
    const bool refused = signIn.failure && signIn.failure->kind() == AccountFailure::Case::clientRefused;
    if (signIn.kind == SignIn::Case::expired && !refused && facts.ownClient)
        tip += u" If this happens every 7 days, your Google app is still on Testing (step 4)."_s;
    return tip;
}

QString remoteSpoken(const RemoteFacts& facts)
{
    QStringList parts{facts.remote.label(), facts.kind.title};
    if (const std::optional<QString> words = facts.signIn.spoken())
        parts.append(*words);
    if (facts.lamp == LampState::moving)
        parts.append(u"moving files"_s);
    if (facts.lamp == LampState::problem)
        parts.append(u"something did not work"_s);
    return parts.join(u", "_s);
}

QString accountTip(const QString& title, const std::optional<MeterFigures>& figures, int limitGB,
                   const QDateTime& now)
{
    if (!figures)
        return u"Signed in as "_s + title + u'.';
    return title + u": "_s + Tip::accountMeter(*figures, limitGB, now);
}

QString accountSpoken(const QString& title, const std::optional<MeterFigures>& figures, int limitGB,
                      const QDateTime& now)
{
    if (!figures)
        return title;
    return figures->spoken(title, limitGB, now, false);
}

QString groupTip(const QString& title, bool known, const std::optional<MeterFigures>& figures, int limitGB)
{
    if (figures)
        return Tip::groupMeter(title, limitGB);
    if (known)
        return u"Signed in as "_s + title + u'.';
    return u"Nobody has said which account these remotes sign in as. Type a name in the Accounts window."_s;
}

} // namespace SidebarTexts

namespace SidebarRows {

namespace {

SidebarRow deviceRow(const DevicePlace& place)
{
    SidebarRow row;
    row.kind = SidebarRow::Kind::device;
    row.id = place.path;
    row.tag = SidebarItem::device(place.path);
    row.title = place.name;
    row.icon = SidebarPlan::sidebarSymbol(place);
    row.tip = SidebarTexts::deviceTip(place);
    return row;
}

SidebarRow headRow(const SidebarHost& host, const SidebarGroup& group, const QDateTime& now)
{
    const int limitGB = host.dailyLimitGB();
    SidebarRow row;
    row.id = group.id();
    row.figures = figures(host, group, now);
    // Only a meter reads the time; a row without one stays equal to itself as the clock moves, so
    // it is never repainted for nothing.
    if (row.figures)
        row.now = now;
    if (group.account) {
        row.kind = SidebarRow::Kind::account;
        row.tag = SidebarItem::account(group.account->id);
        row.title = group.account->title;
        row.avatar = group.account->avatar;
        row.reservesFigure = group.reservesFigure;
        row.tip = SidebarTexts::accountTip(row.title, row.figures, limitGB, now);
        row.spoken = SidebarTexts::accountSpoken(row.title, row.figures, limitGB, now);
        return row;
    }
    const bool known = !group.section.units.isEmpty() && group.section.units.first().label.has_value();
    row.kind = SidebarRow::Kind::group;
    row.title = group.title;
    row.secondary = !known;
    row.icon = SidebarPlan::groupIcon(group);
    row.tip = SidebarTexts::groupTip(group.title, known, row.figures, limitGB);
    return row;
}

SidebarRow remoteRow(const SidebarHost& host, const SidebarGroup& group, const Remote& remote)
{
    SidebarTexts::RemoteFacts facts{remote, RemoteKind::of(remote, host.scope(remote)), host.signIn(remote),
                                    host.lamp(remote.name), false};
    const auto client = host.driveClients().constFind(remote.name);
    facts.ownClient = client != host.driveClients().cend() && *client == DriveClient::yours;
    const std::optional<QString> account =
        group.section.units.isEmpty() ? std::nullopt : group.section.units.first().label;

    SidebarRow row;
    row.kind = SidebarRow::Kind::remote;
    row.id = remote.name;
    row.tag = SidebarItem::remote(remote.name);
    row.title = SidebarPlan::title(remote, facts.kind, account);
    row.remote = remote;
    const auto known = host.facts().constFind(remote.name);
    if (known != host.facts().cend()) {
        row.provider = known->provider;
        row.vendor = known->vendor;
    }
    row.expired = facts.signIn.kind == SignIn::Case::expired;
    row.checking = facts.signIn.kind == SignIn::Case::checking;
    row.secondary = row.expired;
    row.lamp = facts.lamp;
    row.tip = SidebarTexts::remoteTip(facts);
    row.spoken = SidebarTexts::remoteSpoken(facts);
    return row;
}

} // namespace

std::optional<MeterFigures> figures(const SidebarHost& host, const SidebarGroup& group, const QDateTime& now)
{
    if (group.section.units.size() != 1)
        return std::nullopt;
    const RackUnit& unit = group.section.units.first();
    if (!unit.meter || !unit.cap)
        return std::nullopt;
    return host.meterFigures(*unit.meter, *unit.cap, now);
}

SidebarContent of(const SidebarHost& host, const QList<DevicePlace>& places, const QDateTime& now)
{
    SidebarContent content;
    for (const DevicePlace& place : places)
        content.devices.append(deviceRow(place));
    for (const SidebarGroup& group : host.groups()) {
        content.remotes.append(headRow(host, group, now));
        for (const Remote& remote : group.remotes)
            content.remotes.append(remoteRow(host, group, remote));
    }
    if (host.remotes().isEmpty()) {
        if (const std::optional<QString> words =
                SidebarPlan::emptyWords(host.loadingRemotes(), host.ready(), host.remotesError())) {
            SidebarRow row;
            row.kind = SidebarRow::Kind::words;
            row.id = u"words"_s;
            row.title = *words;
            row.secondary = true;
            content.remotes.append(row);
        }
    }
    return content;
}

} // namespace SidebarRows

} // namespace Ferrow
