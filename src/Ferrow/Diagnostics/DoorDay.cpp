/*
 * Turns one day's counters into compact JSON and back, and keeps them either in memory or as a
 * string in a settings file. An entry with a missing or mistyped key is rejected as a whole, so it
 * loads as no day at all. On each save the file store compares its clock with the time of the last
 * write and holds the day back when it comes too soon. Each store guards its state with a mutex,
 * since loads and saves may come from different threads.
 */
#include "Ferrow/Diagnostics/DoorDay.h"

#include "Ferrow/Settings/QSettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <ctime>

namespace Ferrow {

namespace {

std::int64_t bootMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // CLOCK_BOOTTIME includes time spent suspended and starts over at boot; 12 s and 345,678,901
    // ns give 12,345 ms.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

QByteArray DoorDay::toJson() const
{
    const QJsonObject object{
        {QStringLiteral("day"), qint64(day)},
        {QStringLiteral("file"), qint64(file)},
        {QStringLiteral("debug"), qint64(debug)},
        {QStringLiteral("rest"), qint64(rest)},
        {QStringLiteral("capped"), QJsonArray::fromStringList(capped)},
        {QStringLiteral("dropped"), qint64(dropped)},
        {QStringLiteral("lateMinutes"), qint64(lateMinutes)},
        {QStringLiteral("unnamed"), qint64(unnamed)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DoorDay> DoorDay::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    DoorDay d;
    // The pointers lead into d, which is filled key by key but returned only after every check has
    // passed.
    const std::pair<const char16_t*, std::int64_t*> counters[] = {
        {u"day", &d.day},         {u"file", &d.file},       {u"debug", &d.debug},
        {u"rest", &d.rest},       {u"dropped", &d.dropped}, {u"lateMinutes", &d.lateMinutes},
        {u"unnamed", &d.unnamed},
    };
    for (const auto& [key, into] : counters) {
        const QJsonValue value = o.value(QString::fromUtf16(key));
        // toInteger gives 0 for a number that is not whole, so 2.5 fails the comparison while 3
        // passes; a missing key is undefined and already fails isDouble.
        if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
            return std::nullopt;
        *into = value.toInteger();
    }
    const QJsonValue capped = o.value(QStringLiteral("capped"));
    if (!capped.isArray())
        return std::nullopt;
    for (const QJsonValue& pot : capped.toArray()) {
        if (!pot.isString())
            return std::nullopt;
        d.capped.append(pot.toString());
    }
    return d;
}

std::optional<DoorDay> MemoryDayStore::load()
{
    std::lock_guard lock(m_lock);
    return m_kept;
}

void MemoryDayStore::save(const DoorDay& day)
{
    std::lock_guard lock(m_lock);
    m_kept = day;
}

std::optional<DoorDay> MemoryDayStore::kept()
{
    // load takes m_lock, which is not recursive, so locking here too would deadlock.
    return load();
}

DefaultsDayStore::DefaultsDayStore(Options options) : m_options(std::move(options))
{
    // save calls the clock without a check, and calling an empty std::function throws.
    if (!m_options.clock)
        m_options.clock = bootMilliseconds;
}

std::optional<DoorDay> DefaultsDayStore::load()
{
    std::lock_guard lock(m_lock);
    if (!QSettingsStore::opensSafely(m_options.file))
        return std::nullopt;
    const QSettings settings(m_options.file, QSettingsStore::jsonFormat());
    const QVariant value = settings.value(m_options.key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return DoorDay::fromJson(value.toString().toUtf8());
}

void DefaultsDayStore::save(const DoorDay& day)
{
    std::lock_guard lock(m_lock);
    const std::int64_t now = m_options.clock();
    // A time before the last write means the clock started over, so the difference says nothing.
    // With a spacing of 60,000 and a write at 100,000, a save of the same day at 130,000 waits and
    // one at 160,000 is written.
    const bool due = !m_writtenAt || now - *m_writtenAt >= m_options.spacingMs || now < *m_writtenAt ||
                     m_writtenDay != day.day;
    if (!due) {
        m_waiting = day;
        return;
    }
    m_writtenAt = now;
    write(day);
}

void DefaultsDayStore::flush()
{
    std::lock_guard lock(m_lock);
    if (m_waiting)
        write(*m_waiting);
}

void DefaultsDayStore::write(const DoorDay& day)
{
    m_waiting.reset();
    m_writtenDay = day.day;
    if (!QSettingsStore::opensSafely(m_options.file))
        return;
    // A settings object of the calling thread, made for this write only: the journal's thread runs no
    // event loop that could deliver a settings object's own save requests.
    QSettings settings(m_options.file, QSettingsStore::jsonFormat());
    settings.setValue(m_options.key, QString::fromUtf8(day.toJson()));
    QSettingsStore::clearLeftLock(m_options.file);
    settings.sync();
}

} // namespace Ferrow
