#include "RcloneKit/Remotes/RackPlan.h"

#include "RcloneKit/Remotes/FactsOf.h"
#include "RcloneKit/Util/NaturalOrder.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

int rackRank(const QString& title)
{
    if (title == u"Personal drive"_s)
        return 0;
    if (title == u"One folder"_s)
        return 2;
    return 1;
}

int kindOrder(const Remote& remote, const RemoteDirectory::FactsMap& facts)
{
    const auto known = factsOf(facts, remote.name);
    return rackRank(RemoteKind::of(remote, RemoteDirectory::scope(remote, known)).title);
}

} // namespace

std::optional<QString> RackUnit::accountID() const
{
    if (!label)
        return std::nullopt;
    return (remotes.isEmpty() ? QString() : remotes.first().type) + u':' + label->toLower();
}

bool RackUnit::meterIsInBlock() const
{
    if (!label || remotes.isEmpty())
        return false;
    return remotes.first().type == u"drive"_s || remotes.first().type == u"dropbox"_s;
}

QString RackSection::id() const
{
    if (units.isEmpty())
        return QString();
    return u"group:"_s + units.first().id();
}

QList<Remote> RackSection::remotes() const
{
    QList<Remote> all;
    for (const RackUnit& unit : units)
        all += unit.remotes;
    return all;
}

namespace RackPlan {

qint64 capOf(int dailyLimitGB)
{
    return static_cast<qint64>(std::max(dailyLimitGB, 1)) * 1'000'000'000;
}

QList<RackUnit> units(const Input& input)
{
    QList<RackUnit> out;
    for (const ServiceGroup& service : input.serviceGroups) {
        const bool limited = input.limitedTypes.contains(service.type);
        const std::optional<qint64> cap =
            limited ? std::optional<qint64>(capOf(input.dailyLimitGB)) : std::nullopt;
        bool first = true;
        for (const AccountGroup& group : service.accounts) {
            QList<Remote> remotes = group.remotes;
            std::stable_sort(remotes.begin(), remotes.end(), [&](const Remote& a, const Remote& b) {
                return kindOrder(a, input.facts) < kindOrder(b, input.facts);
            });
            QList<QList<Remote>> pieces;
            if (limited && !group.label) {
                for (const Remote& remote : remotes)
                    pieces.append({remote});
            } else if (!remotes.isEmpty()) {
                pieces.append(remotes);
            }
            for (const QList<Remote>& piece : pieces) {
                RackUnit unit;
                unit.remotes = piece;
                unit.head = group.label.value_or(piece.first().name);
                unit.label = group.label;
                unit.cap = cap;
                unit.countsAlone = limited && !group.label;
                unit.startsService = first;
                first = false;
                if (limited) {
                    const Remote& lead = piece.first();
                    const auto identity = RemoteDirectory::accountIdentity(
                        lead, factsOf(input.facts, lead.name), input.named, input.detected);
                    unit.meter = RemoteDirectory::accountKey(
                        lead, identity ? std::optional<QString>(identity->label) : std::nullopt);
                }
                out.append(std::move(unit));
            }
        }
    }
    return out;
}

QList<RackSection> sections(const QList<RackUnit>& units)
{
    QList<RackSection> out;
    for (const RackUnit& unit : units) {
        const bool fresh = unit.label || unit.startsService || out.isEmpty() || out.last().units.isEmpty() ||
                           out.last().units.last().label;
        if (fresh)
            out.append(RackSection{{unit}});
        else
            out.last().units.append(unit);
    }
    return out;
}

} // namespace RackPlan

namespace DriveListOrder {

QList<Remote> sorted(const QList<Remote>& remotes, const std::function<RemoteKind(const Remote&)>& kind)
{
    if (remotes.size() < 2 ||
        std::any_of(remotes.cbegin(), remotes.cend(), [](const Remote& r) { return r.type != u"drive"_s; }))
        return remotes;
    struct Keyed {
        int rank;
        qsizetype position;
        Remote remote;
    };
    QList<Keyed> keyed;
    for (qsizetype i = 0; i < remotes.size(); ++i)
        keyed.append({rackRank(kind(remotes.at(i)).title), i, remotes.at(i)});
    const NaturalOrder& order = NaturalOrder::forUser();
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        const int names = order.compare(a.remote.name, b.remote.name);
        if (names != 0)
            return names < 0;
        return a.position < b.position;
    });
    QList<Remote> out;
    for (const Keyed& k : keyed)
        out.append(k.remote);
    return out;
}

} // namespace DriveListOrder

} // namespace RcloneKit
