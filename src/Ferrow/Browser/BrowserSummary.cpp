/*
 * Turns the listing, the selection and the free space of the disk into the words at the foot of a
 * panel. The summaries come in several lengths and share selectedBytes() for the sum and
 * byteText() for its wording. Free space is answered from a cache at once, while a stale or
 * missing figure starts a read in the background. When that read brings a different figure,
 * changed() is emitted, and asking again then finds it in the cache.
 */
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/WorkerCall.h"
#include "RcloneKit/Util/Format.h"

#include <array>
#include <cmath>

namespace Ferrow {

using namespace RcloneKit;

namespace {
// A free-space figure answers the foot this long before the disk is asked again.
constexpr qint64 freeSpaceFreshNs = 5'000'000'000;
} // namespace

// Steps up through decimal units until the rounded amount has fewer than 1000 of the unit, then
// drops trailing zeros. Zero and negative amounts both read "Zero bytes".
QString BrowserModel::byteText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero bytes");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    // Whole-number arithmetic, so that 1,450,000 bytes round half up to 1.5 MB as written.
    std::size_t unit = 0;
    qint64 step = 1000; // bytes of one unit
    qint64 tenths = 1;  // 10 to the unit's decimals
    qint64 figures = 0; // the amount in units times `tenths`, rounded half up
    for (;;) {
        // For 1,450,000 bytes in MB, tenths is 10 and part is 100,000, so figures is 14 plus 1 for
        // the remaining 50,000: 15, written 1.5 MB. For 999,600 bytes the KB round gives 1000, so
        // the loop goes on and writes 1 MB.
        tenths = qint64(std::pow(10, units.at(unit).decimals));
        const qint64 part = step / tenths;
        figures = bytes / part + (bytes % part >= part / 2 ? 1 : 0);
        // A value that rounds up to 1000 of one unit is written as 1 of the next.
        if (figures < 1000 * tenths || unit + 1 == units.size())
            break;
        step *= 1000;
        ++unit;
    }
    QString figure = QString::number(figures / tenths);
    if (const qint64 rest = figures % tenths; rest > 0) {
        // The padding keeps the place of a small remainder: 105 hundredths leave a rest of 5,
        // which must read "05" to give 1.05 and not 1.5.
        QString decimals = QString::number(rest).rightJustified(units.at(unit).decimals, QLatin1Char('0'));
        while (decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
        figure += QLatin1Char('.') + decimals;
    }
    return figure + QLatin1Char(' ') + QLatin1String(units.at(unit).name);
}

// Entries without a size are skipped. No value means that none of the chosen entries has one,
// which differs from a total of zero: that is still shown, as "Zero bytes".
std::optional<qint64> BrowserModel::selectedBytes() const
{
    std::optional<qint64> total;
    for (const RemoteEntry& entry : selectedEntries())
        if (entry.size)
            total = total.value_or(0) + *entry.size;
    return total;
}

QString BrowserModel::selectedSize() const
{
    const auto bytes = selectedBytes();
    return bytes ? QStringLiteral(" (") + byteText(*bytes) + QLatin1Char(')') : QString();
}

QString BrowserModel::summary()
{
    if (!m_location)
        return {};
    const qsizetype chosen = selectedEntries().size();
    QString out;
    if (chosen > 0) {
        out = Format::number(chosen) + QStringLiteral(" of ") + Format::number(m_visible.size()) +
              QStringLiteral(" selected") + selectedSize();
    } else {
        // With a filter set, the visible count is put against the whole listing, since m_visible
        // holds what passed and m_entries what was listed.
        out = Format::count(m_visible.size(), QStringLiteral("item"));
        if (!m_filter.isEmpty())
            out += QStringLiteral(" of ") + Format::number(m_entries.size());
    }
    if (m_more > 0)
        out += QStringLiteral(" (only the first ") + Format::number(m_entries.size()) +
               QStringLiteral(" of ") + Format::number(m_entries.size() + m_more) +
               QStringLiteral(" are shown)");
    return out;
}

QString BrowserModel::summaryShort()
{
    const qsizetype chosen = selectedEntries().size();
    if (!m_location || chosen == 0)
        return summary();
    return Format::number(chosen) + QStringLiteral(" of ") + Format::number(m_visible.size()) +
           selectedSize();
}

QString BrowserModel::summaryShortest()
{
    const qsizetype chosen = selectedEntries().size();
    if (!m_location || chosen == 0)
        return summary();
    QString out = Format::number(chosen);
    if (const auto bytes = selectedBytes())
        out += QStringLiteral(" \u00B7 ") + byteText(*bytes);
    return out;
}

// Gives nothing until a figure is known, but the call itself starts the read through freeBytes(),
// so a later call can succeed.
std::optional<QString> BrowserModel::summaryWithSpace()
{
    if (m_side != Side::local || !m_location)
        return std::nullopt;
    const auto bytes = freeBytes();
    if (!bytes)
        return std::nullopt;
    return summary() + QStringLiteral(", ") + byteText(*bytes) + QStringLiteral(" available");
}

void BrowserModel::setSampleFreeBytes(std::optional<qint64> bytes)
{
    update(m_sampleFreeBytes, bytes);
}

// Not const, because asking may start a read. A sample figure wins over the disk, whatever the
// side or folder.
std::optional<qint64> BrowserModel::freeBytes()
{
    if (m_sampleFreeBytes)
        return m_sampleFreeBytes;
    // A remote path names nothing on this computer's disk.
    if (m_side != Side::local || !m_location || m_location->path.isEmpty())
        return std::nullopt;
    const QString& path = m_location->path;
    const bool samePath = m_freeCache && m_freeCache->path == path;
    if (samePath && nowNs() - m_freeCache->atNs < freeSpaceFreshNs)
        return m_freeCache->bytes;
    // While a read for this folder is under way, further calls start no second one.
    if (m_freeReading != path)
        readFreeSpace(path);
    // The last figure of this folder stands until the new one comes.
    return samePath ? m_freeCache->bytes : std::nullopt;
}

void BrowserModel::readFreeSpace(const QString& path)
{
    if (!m_listers.freeSpace)
        return;
    m_freeReading = path;
    using Answer = std::optional<qint64>;
    std::function<Answer()> look = [read = m_listers.freeSpace, path] { return read(path); };
    callOnDisk<Answer>(this, m_app.clock(), path, std::move(look), Answer(), [this, path](Answer bytes) {
        // Another folder's read may have started meanwhile, and its mark must stay.
        if (m_freeReading == path)
            m_freeReading.reset();
        const bool first = !m_freeCache || m_freeCache->path != path;
        const bool differs = first || m_freeCache->bytes != bytes;
        // An empty answer is kept like a figure, so a disk that gives none is not asked again on
        // each call. The time is renewed even when the figure is unchanged.
        m_freeCache = FreeRead{path, nowNs(), bytes};
        if (differs)
            emit changed();
    });
}

} // namespace Ferrow
