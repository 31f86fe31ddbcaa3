/*
 * Checks what is read from the kernel's text files about memory pressure and about the network
 * path. The pressure tests give the text directly or through a small file. The network tests build
 * a /proc, a /sys and a resolv.conf in a temporary folder and have NetworkPath read those, so the
 * results don't depend on the machine that runs them.
 */
#include "Ferrow/Diagnostics/SystemFacts.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

TEST(MemoryPressure, LevelsFromTheStallShares)
{
    using Level = MemoryPressure::Level;
    // Only the avg10 figures count: the second row has an avg60 of 80.00 and still gives no
    // pressure, as its "some" share of 9.99 stays just below the 10.00 that gives a warning in the
    // third. An empty text is the level none and no error.
    const struct {
        const char* text;
        Level level;
    } rows[] = {
        {"some avg10=0.03 avg60=0.21 avg300=0.24 total=27010121\nfull avg10=0.00 avg60=0.05 avg300=0.06 "
         "total=1\n",
         Level::none},
        {"some avg10=9.99 avg60=80.00 avg300=0 total=1\nfull avg10=0.00 avg60=70.00 avg300=0 total=1\n",
         Level::none},
        {"some avg10=10.00 avg60=0 avg300=0 total=1\nfull avg10=2.50 avg60=0 avg300=0 total=1\n",
         Level::warning},
        {"some avg10=60.00 avg60=0 avg300=0 total=1\nfull avg10=10.00 avg60=0 avg300=0 total=1\n",
         Level::critical},
        // Only the "some" line: it alone decides.
        {"some avg10=25.00 avg60=0 avg300=0 total=1\n", Level::warning},
        {"", Level::none},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MemoryPressure::level(row.text), row.level) << row.text;

    QTemporaryDir dir;
    // A missing file, or one without the expected lines, gives no value at all, which a caller can
    // tell from the level none of a machine that has the figures and no pressure.
    EXPECT_EQ(MemoryPressure::read(dir.filePath(u"none"_s)), std::nullopt) << "a kernel without the figures";
    QFile odd(dir.filePath(u"odd"_s));
    ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
    odd.write("not pressure\n");
    // Closing writes out what QFile has buffered; the read below opens the file by name and could
    // otherwise find it empty.
    odd.close();
    EXPECT_EQ(MemoryPressure::read(odd.fileName()), std::nullopt);
}

namespace {

// A small /proc and /sys with the interfaces and routes a row names.
class Machine {
public:
    explicit Machine(const QString& root) : m_root(root) {}

    // Lays out one interface as /sys/class/net shows it. Wi-Fi can't be told by its type, since
    // wlp2s0 and eth0 both have type 1; what sets it apart is the DEVTYPE line and the `wireless`
    // folder.
    void interface(const QString& name, const QByteArray& type, const QByteArray& uevent,
                   bool wireless = false)
    {
        const QString folder = m_root + u"/sys/class/net/"_s + name;
        QDir().mkpath(folder);
        write(folder + u"/type"_s, type + '\n');
        write(folder + u"/uevent"_s, uevent);
        if (wireless)
            QDir().mkpath(folder + u"/wireless"_s);
    }
    // Makes the parent folders first, as QFile creates only the file itself. A failed ASSERT
    // returns from this method alone, so the caller goes on without the file.
    void write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    NetworkPath::Sources sources() const
    {
        return {m_root + u"/proc"_s, m_root + u"/sys"_s, m_root + u"/resolv.conf"_s};
    }

private:
    QString m_root;
};

// The kernel puts this heading above the IPv4 routes but none above the IPv6 ones, so only the
// IPv4 texts of the rows begin with it.
const QByteArray kRouteHead =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

TEST(NetworkPath, ReadsTheKindsOfTheDefaultRoutes)
{
    // An IPv4 default route has zeros as both destination and mask; the second eth0 route of the
    // first row has a real mask and doesn't count. In the last row the default route has flags
    // 0002, without the lowest bit that marks a route as up, so the path is "none". The second row
    // joins the kinds of both families into "wifi-other", and its default route over lo adds
    // nothing to that.
    const struct {
        const char* what;
        QByteArray route;
        QByteArray route6;
        QByteArray resolv;
        const char* via;
        // `dns` needs a nameserver line: a resolv.conf with only a search line gives false, and a
        // comment line above the nameserver does no harm.
        bool ipv4, ipv6, dns;
    } rows[] = {
        {"wired IPv4 and a resolver",
         kRouteHead + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "", "# generated\nnameserver 192.0.2.53\n", "wired", true, false, true},
        {"Wi-Fi for IPv4, a tunnel for IPv6",
         kRouteHead + "wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fe800000000000000000000000000001 00000400 00000003 00000000 00000003   wg0\n"
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n",
         "search example\n", "wifi-other", true, true, false},
        {"a modem only", kRouteHead + "wwan0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "",
         "nameserver ::1\n", "cellular", true, false, true},
        {"no default route, a route that is down",
         kRouteHead + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                      "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
         "", "", "none", false, false, false},
    };
    for (const auto& row : rows) {
        QTemporaryDir dir;
        Machine machine(dir.path());
        // All four interfaces exist in every row, so it is the routes alone that decide which of
        // them shape the result.
        machine.interface(u"eth0"_s, "1", "INTERFACE=eth0\nIFINDEX=2\n");
        machine.interface(u"wlp2s0"_s, "1", "DEVTYPE=wlan\nINTERFACE=wlp2s0\n", true);
        machine.interface(u"wwan0"_s, "519", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
        machine.interface(u"wg0"_s, "65534", "DEVTYPE=wireguard\nINTERFACE=wg0\n");
        machine.write(dir.path() + u"/proc/net/route"_s, row.route);
        machine.write(dir.path() + u"/proc/net/ipv6_route"_s, row.route6);
        machine.write(dir.path() + u"/resolv.conf"_s, row.resolv);
        const NetworkPath path = NetworkPath::read(true, machine.sources());
        EXPECT_EQ(path.via, QString::fromLatin1(row.via)) << row.what;
        EXPECT_EQ(path.ipv4, row.ipv4) << row.what;
        EXPECT_EQ(path.ipv6, row.ipv6) << row.what;
        EXPECT_EQ(path.dns, row.dns) << row.what;
        // True even in the row without a default route: `satisfied` follows the first argument of
        // read() and not the routes.
        EXPECT_TRUE(path.satisfied);
    }
    // Nothing readable at all: a path over nothing.
    const NetworkPath nothing = NetworkPath::read(
        false, {u"/nonexistent/proc"_s, u"/nonexistent/sys"_s, u"/nonexistent/resolv.conf"_s});
    // Unreadable sources are no error; every field but `satisfied` keeps its default value.
    EXPECT_EQ(nothing, (NetworkPath{.satisfied = false}));
}
