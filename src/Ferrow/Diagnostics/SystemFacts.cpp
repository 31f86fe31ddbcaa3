/*
 * Turns the text of kernel and resolver files into two kinds of fact: how hard the system waits
 * for memory, and what the network path looks like. The memory half finds the ten-second averages
 * in a pressure file and grades them. The network half lists the interfaces with default routes,
 * sorts each into a kind by its folder under the system root, and joins the kinds into one word.
 * Nothing is kept between calls. A network file that cannot be opened counts as empty, while an
 * unreadable pressure file gives no level at all.
 */
#include "Ferrow/Diagnostics/SystemFacts.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace MemoryPressure {

namespace {

// The "avg10=" figure of the line that begins with `kind`; 0 when there is none.
double avg10(const QByteArray& text, const QByteArray& kind)
{
    // For "some avg10=12.50 avg60=4.00" and the kind "some", the second word matches and the six
    // characters of "avg10=" are cut off, which leaves 12.5. A figure that is no number also comes
    // out as 0.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0) != kind)
            continue;
        for (const QByteArray& word : words)
            if (word.startsWith("avg10="))
                return word.mid(6).toDouble();
    }
    return 0;
}

// In percent, as the kernel writes its averages; a figure of exactly 10.00 already counts.
constexpr double kStalledShare = 10.0;

} // namespace

Level level(const QByteArray& text)
{
    // The graver figure is asked first, since time in which all tasks stall also counts as time in
    // which some do. "some" at 12.50 with "full" at 3.00 gives warning; "full" at 10.00 gives
    // critical whatever "some" says.
    if (avg10(text, "full") >= kStalledShare)
        return Level::critical;
    if (avg10(text, "some") >= kStalledShare)
        return Level::warning;
    return Level::none;
}

std::optional<Level> read(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read is bounded by a fixed size because files under /proc report no length of their own.
    const QByteArray text = in.read(4096);
    // Text of another shape gives no level instead of `none`, so a caller can tell "no figures"
    // from "no pressure".
    if (!text.startsWith("some "))
        return std::nullopt;
    return level(text);
}

} // namespace MemoryPressure

namespace {

// Reads at most 1 MiB and drops the rest. A failed open gives empty bytes, which the callers below
// take as no routes, no name server or no matching device mark.
QByteArray readAll(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.read(1 << 20) : QByteArray();
}

// The interfaces that carry a default route, by family.
QStringList defaultRoutes4(const QString& procRoot)
{
    QStringList devices;
    const QList<QByteArray> lines = readAll(procRoot + u"/net/route"_s).split('\n');
    // Counting starts at 1 because the first line holds the column titles. The empty piece after
    // the last newline has too few words and falls out below.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The columns are padded with tabs and blanks; `simplified` makes each gap one blank, so
        // the word positions hold. The flags are hexadecimal: "0003" has the lowest bit set, so
        // that route is up.
        const QList<QByteArray> words = lines[i].simplified().split(' ');
        // Iface, Destination, Gateway, Flags, …, Mask: a default route goes to 0.0.0.0/0 and is up.
        if (words.size() >= 8 && words[1] == "00000000" && words[7] == "00000000" &&
            (words[3].toUInt(nullptr, 16) & 0x1) != 0)
            devices.append(QString::fromUtf8(words[0]));
    }
    return devices;
}

QStringList defaultRoutes6(const QString& procRoot)
{
    QStringList devices;
    // This table has no title line, so reading starts at the first one. The device stands last, at
    // index 9, and the address is 32 hexadecimal digits without colons.
    for (const QByteArray& line : readAll(procRoot + u"/net/ipv6_route"_s).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // Destination, its prefix length, …, flags, device; "lo" holds the unreachable routes.
        if (words.size() >= 10 && words[0] == QByteArray(32, '0') && words[1] == "00" && words[9] != "lo" &&
            (words[8].toUInt(nullptr, 16) & 0x1) != 0)
            devices.append(QString::fromUtf8(words[9]));
    }
    return devices;
}

// The values index the `kinds` array in `NetworkPath::read`; a new kind needs a larger array and
// an entry in the order table there.
enum class Kind { wifi, wired, cellular, other };

Kind kindOf(const QString& device, const QString& sysRoot)
{
    const QString folder = sysRoot + u"/class/net/"_s + device;
    // Wi-Fi is tested first, because a wireless device can also carry the Ethernet type number
    // that the wired test looks for.
    if (QFileInfo::exists(folder + u"/wireless"_s) || QFileInfo::exists(folder + u"/phy80211"_s))
        return Kind::wifi;
    const QByteArray uevent = readAll(folder + u"/uevent"_s);
    if (uevent.contains("DEVTYPE=wwan"))
        return Kind::cellular;
    // ARPHRD_ETHER; bridges, tunnels and virtual links say "other" by a DEVTYPE of their own.
    if (readAll(folder + u"/type"_s).trimmed() == "1" && !uevent.contains("DEVTYPE="))
        return Kind::wired;
    return Kind::other;
}

// A line that is commented out does not count, as it begins with its comment sign and not with the
// word. A missing file means no name lookup.
bool hasNameServer(const QString& resolvConf)
{
    for (const QByteArray& line : readAll(resolvConf).split('\n'))
        if (line.trimmed().startsWith("nameserver"))
            return true;
    return false;
}

} // namespace

JournalFields NetworkPath::fields() const
{
    return {{u"status"_s, JournalValue::word(satisfied ? u"satisfied"_s : u"unsatisfied"_s)},
            {u"via"_s, JournalValue::word(via)},
            {u"expensive"_s, JournalValue::boolean(expensive)},
            {u"constrained"_s, JournalValue::boolean(constrained)},
            {u"ipv4"_s, JournalValue::boolean(ipv4)},
            {u"ipv6"_s, JournalValue::boolean(ipv6)},
            {u"dns"_s, JournalValue::boolean(dns)}};
}

QString NetworkPath::key() const
{
    // Up over Wi-Fi gives "satisfiedwififalsefalse". Gaining an IPv6 route over the same interface
    // leaves the key as it was.
    const auto text = [](bool b) { return b ? u"true"_s : u"false"_s; };
    return (satisfied ? u"satisfied"_s : u"unsatisfied"_s) + via + text(expensive) + text(constrained);
}

// Whether the path is usable comes from `up` alone and is not checked against the routes, so a
// path may be satisfied with `via` at "none". `expensive` and `constrained` keep their default of
// false here.
NetworkPath NetworkPath::read(bool up, const Sources& sources)
{
    NetworkPath path;
    path.satisfied = up;
    const QStringList four = defaultRoutes4(sources.procRoot);
    const QStringList six = defaultRoutes6(sources.procRoot);
    path.ipv4 = !four.isEmpty();
    path.ipv6 = !six.isEmpty();
    path.dns = hasNameServer(sources.resolvConf);
    // One flag for each kind folds duplicates: an interface with default routes in both families,
    // or two wired cards, still give a single word.
    bool kinds[4] = {};
    for (const QString& device : four + six)
        kinds[int(kindOf(device, sources.sysRoot))] = true;
    QStringList words;
    // The words follow this table and not the order of the routes, so the same set of interfaces
    // always reads alike: a wired IPv4 route and a Wi-Fi IPv6 route give "wifi-wired".
    const std::pair<Kind, QString> order[] = {{Kind::wifi, u"wifi"_s},
                                              {Kind::wired, u"wired"_s},
                                              {Kind::cellular, u"cellular"_s},
                                              {Kind::other, u"other"_s}};
    for (const auto& [kind, word] : order)
        if (kinds[int(kind)])
            words.append(word);
    path.via = words.isEmpty() ? u"none"_s : words.join(u'-');
    return path;
}

} // namespace Ferrow
