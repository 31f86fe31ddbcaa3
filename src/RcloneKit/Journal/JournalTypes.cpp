/*
 * Implements the lookups, typed reads, text forms and timing behind the journal's value types.
 * Level words and raw numbers turn into levels or into nothing, never into a default. The
 * JournalValue readers look at the payload's stored type and don't convert between types. The
 * stopwatch keeps only its start and works out the elapsed time at each call.
 */
#include "RcloneKit/Journal/JournalTypes.h"

#include <ctime>

namespace RcloneKit {

namespace {
// Narrows the view without copying, so the result still points into the caller's text.
QStringView withoutBlanks(QStringView text)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}
} // namespace

template <> std::optional<JournalLevel> fromWord<JournalLevel>(QStringView text)
{
    const QStringView core = withoutBlanks(text);
    // The table's words carry the padding the writer adds.
    for (const EnumWord<JournalLevel>& entry : enumWords(JournalLevel::info)) {
        // " WARN\t" matches the table's "WARN " once both are stripped, while "warn" matches
        // nothing.
        if (core == QLatin1StringView(entry.word).trimmed())
            return entry.value;
    }
    return std::nullopt;
}

std::optional<JournalLevel> JournalLevels::fromRaw(int raw)
{
    // Checked before the cast, which would otherwise yield a level with no enumerator.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<JournalLevel>(raw);
}

qint64 JournalValue::toInt() const
{
    // Serves both integer and bytes, which share the qint64 payload.
    const auto* v = std::get_if<qint64>(&m_payload);
    return v ? *v : 0;
}

bool JournalValue::toBool() const
{
    const auto* v = std::get_if<bool>(&m_payload);
    return v ? *v : false;
}

double JournalValue::toDouble() const
{
    // Serves number and seconds; integer(5) gives 0.0 here, not 5.0.
    const auto* v = std::get_if<double>(&m_payload);
    return v ? *v : 0.0;
}

QString JournalValue::text() const
{
    const auto* v = std::get_if<QString>(&m_payload);
    return v ? *v : QString();
}

QUuid JournalValue::uuid() const
{
    const auto* v = std::get_if<QUuid>(&m_payload);
    return v ? *v : QUuid();
}

QStringList JournalValue::list() const
{
    const auto* v = std::get_if<QStringList>(&m_payload);
    return v ? *v : QStringList();
}

bool JournalValue::operator==(const JournalValue& other) const
{
    // The kind counts too: integer(5) and bytes(5) hold equal payloads but are different values.
    return m_kind == other.m_kind && m_payload == other.m_payload;
}

QString JournalEvent::full() const
{
    return word(area) + u'.' + name;
}

QString JournalPlace::shape() const
{
    // At depth 0 or less the extension and the odd flags are left out.
    if (depth <= 0)
        return QStringLiteral("/");
    QString text = QStringLiteral("/d") + QString::number(depth);
    if (ext)
        text += QStringLiteral("/*.") + *ext;
    if (odd & nfd)
        text += QStringLiteral("+nfd");
    if (odd & notASCII)
        text += QStringLiteral("+na");
    if (odd & edgeSpace)
        text += QStringLiteral("+ws");
    return text;
}

namespace {
std::int64_t bootNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Widened to 64 bits before multiplying, so the seconds don't overflow a narrower type.
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
} // namespace

JournalStopwatch::JournalStopwatch() : m_start(bootNanoseconds()) {}

qint64 JournalStopwatch::milliseconds() const
{
    // Whole milliseconds, rounded down: 1,999,999 ns gives 1.
    return (bootNanoseconds() - m_start) / 1'000'000;
}

JournalStopwatch JournalStopwatch::startedAgo(std::int64_t ns)
{
    JournalStopwatch watch;
    // An earlier start means more elapsed time: 2,500,000 ns reads as at least 2 ms.
    watch.m_start -= ns;
    return watch;
}

} // namespace RcloneKit
