#include "RcloneKit/Journal/JournalTypes.h"

#include <ctime>

namespace RcloneKit {

QString JournalLevels::word(JournalLevel level)
{
    switch (level) {
    case JournalLevel::debug:
        return QStringLiteral("DEBUG");
    case JournalLevel::info:
        return QStringLiteral("INFO ");
    case JournalLevel::warning:
        return QStringLiteral("WARN ");
    case JournalLevel::error:
        return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO ");
}

std::optional<JournalLevel> JournalLevels::fromWord(const QString& word)
{
    qsizetype from = 0;
    qsizetype to = word.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(word.at(from)))
        ++from;
    while (to > from && blank(word.at(to - 1)))
        --to;
    const QStringView core = QStringView(word).mid(from, to - from);
    if (core == u"DEBUG")
        return JournalLevel::debug;
    if (core == u"INFO")
        return JournalLevel::info;
    if (core == u"WARN")
        return JournalLevel::warning;
    if (core == u"ERROR")
        return JournalLevel::error;
    return std::nullopt;
}

std::optional<JournalLevel> JournalLevels::fromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<JournalLevel>(raw);
}

namespace {
const char* const kAreaWords[] = {"app",    "system",  "rclone",  "remote", "browse", "transfer",
                                  "upload", "compare", "account", "update", "web",    "setting",
                                  "ui",     "journal", "sendlog", "share"};
const char* const kPlaceWords[] = {"home", "volume", "tmp", "system", "mac", "remote", "empty"};
} // namespace

QString JournalAreas::word(JournalArea area)
{
    return QString::fromLatin1(kAreaWords[static_cast<int>(area)]);
}

std::optional<JournalArea> JournalAreas::fromWord(const QString& word)
{
    for (JournalArea area : all) {
        if (word == QLatin1String(kAreaWords[static_cast<int>(area)]))
            return area;
    }
    return std::nullopt;
}

qint64 JournalValue::toInt() const
{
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
    return m_kind == other.m_kind && m_payload == other.m_payload;
}

QString JournalEvent::full() const
{
    return JournalAreas::word(area) + u'.' + name;
}

QString JournalPlace::shape() const
{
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

QString JournalPlace::word(At at)
{
    return QString::fromLatin1(kPlaceWords[static_cast<int>(at)]);
}

std::optional<JournalPlace::At> JournalPlace::atFromWord(const QString& word)
{
    for (int i = 0; i < 7; ++i) {
        if (word == QLatin1String(kPlaceWords[i]))
            return static_cast<At>(i);
    }
    return std::nullopt;
}

namespace {
std::int64_t bootNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
} // namespace

JournalStopwatch::JournalStopwatch() : m_start(bootNanoseconds()) {}

qint64 JournalStopwatch::milliseconds() const
{
    return (bootNanoseconds() - m_start) / 1'000'000;
}

JournalStopwatch JournalStopwatch::startedAgo(std::int64_t ns)
{
    JournalStopwatch watch;
    watch.m_start -= ns;
    return watch;
}

} // namespace RcloneKit
