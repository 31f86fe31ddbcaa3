/*
 * Builds the updater's state values, turns its record into JSON and back, and supplies a clock
 * pair and an in-memory store. Each factory fills just what its kind carries, and the constructor
 * behind them is private, so journalFields can choose its fields from the kind alone. fromJson
 * accepts what toJson writes, but gives back a whole record or nothing. It leaves dates ahead of
 * the clock as they are; clampedTo is the separate step that pulls those back before a decision.
 */
#include "RcloneKit/Updates/UpdateState.h"

#include "RcloneKit/Util/ReferenceDate.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

UpdateState UpdateState::upToDate(QString version, QDateTime checkedAt)
{
    return {Kind::upToDate, std::move(version), std::move(checkedAt)};
}

UpdateState UpdateState::waiting(QString version)
{
    return {Kind::waiting, std::move(version)};
}

UpdateState UpdateState::downloading(QString version, std::optional<double> fraction)
{
    // The constructor takes no fraction, so it is set afterwards. An empty fraction means the
    // progress is unknown, which differs from 0.
    UpdateState state(Kind::downloading, std::move(version));
    state.m_fraction = fraction;
    return state;
}

UpdateState UpdateState::verifying(QString version)
{
    return {Kind::verifying, std::move(version)};
}

UpdateState UpdateState::installing(QString version)
{
    return {Kind::installing, std::move(version)};
}

UpdateState UpdateState::installed(QString version, QDateTime at)
{
    return {Kind::installed, std::move(version), std::move(at)};
}

UpdateState UpdateState::failed(UpdateFailure failure, QDateTime at)
{
    UpdateState state(Kind::failed, {}, std::move(at));
    // journalFields dereferences the failure without a check. That holds because this is the one
    // function that makes a failed state, and it always stores a failure.
    state.m_failure = std::move(failure);
    return state;
}

UpdateState UpdateState::checking()
{
    return {Kind::checking, {}};
}

bool UpdateState::isWorking() const
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (m_kind) {
    case Kind::waiting:
    case Kind::downloading:
    case Kind::verifying:
    case Kind::installing:
    case Kind::checking:
        return true;
    case Kind::upToDate:
    case Kind::installed:
    case Kind::failed:
    case Kind::current:
        return false;
    }
    return false;
}

JournalFields UpdateState::journalFields() const
{
    // Neither the date nor the fraction is written: downloads at 0.25 and 0.5 of the same version
    // give identical fields.
    JournalFields fields{{u"state"_s, JournalValue::word(word(m_kind))}};
    switch (m_kind) {
    case Kind::upToDate:
    case Kind::waiting:
    case Kind::downloading:
    case Kind::verifying:
    case Kind::installing:
    case Kind::installed:
        fields.append({u"version"_s, JournalValue::word(m_version)});
        break;
    case Kind::failed:
        fields.append({u"why"_s, JournalValue::word(m_failure->word())});
        fields.append({u"detail"_s, JournalValue::message(m_failure->plain())});
        break;
    case Kind::current:
    case Kind::checking:
        break;
    }
    return fields;
}

namespace {

void putDate(QJsonObject& object, const QString& key, const std::optional<QDateTime>& date)
{
    if (date)
        object.insert(key, ReferenceDate::toSeconds(*date));
}

void putText(QJsonObject& object, const QString& key, const std::optional<QString>& text)
{
    if (text)
        object.insert(key, *text);
}

// False when the key is there but does not hold a date.
bool takeDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& out)
{
    // value() gives an undefined value for a missing key, so older or partial records still load,
    // with the field left empty.
    const QJsonValue value = object.value(key);
    // A null stands for an absent value, as the coder that wrote the record reads it.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // A number that cannot be turned into a date leaves `out` empty, and the false returned then
    // makes fromJson refuse the record.
    out = ReferenceDate::fromSeconds(value.toDouble());
    return out.has_value();
}

bool takeText(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    // A null stands for an absent value, as the coder that wrote the record reads it.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// An absent date stays absent, so "never checked" does not turn into "checked now".
std::optional<QDateTime> earlier(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (date && *date > now)
        return now;
    return date;
}

} // namespace

QJsonObject UpdateRecord::toJson() const
{
    QJsonObject object;
    putDate(object, u"lastCheck"_s, lastCheck);
    putText(object, u"installedVersion"_s, installedVersion);
    putDate(object, u"installedAt"_s, installedAt);
    if (installedBy)
        object.insert(u"installedBy"_s, word(*installedBy));
    putText(object, u"blockedVersion"_s, blockedVersion);
    putDate(object, u"blockedAt"_s, blockedAt);
    return object;
}

std::optional<UpdateRecord> UpdateRecord::fromJson(const QJsonObject& object)
{
    UpdateRecord record;
    // The proof is read as text first, because an absent word is fine while an unknown one is not.
    std::optional<QString> proof;
    // The keys are read into a local record, so a failure halfway through leaves nothing
    // half-filled with the caller.
    if (!takeDate(object, u"lastCheck"_s, record.lastCheck) ||
        !takeText(object, u"installedVersion"_s, record.installedVersion) ||
        !takeDate(object, u"installedAt"_s, record.installedAt) ||
        !takeText(object, u"installedBy"_s, proof) ||
        !takeText(object, u"blockedVersion"_s, record.blockedVersion) ||
        !takeDate(object, u"blockedAt"_s, record.blockedAt))
        return std::nullopt;
    if (proof) {
        // The match is case-sensitive: "checksumOnly" is accepted, while "checksumonly" rejects
        // the whole record.
        record.installedBy = fromWord<UpdateCheck>(*proof);
        if (!record.installedBy)
            return std::nullopt;
    }
    return record;
}

UpdateRecord UpdateRecord::clampedTo(const QDateTime& now) const
{
    // Only the two dates below change; installedAt keeps its value even when it lies ahead of
    // `now`.
    UpdateRecord out = *this;
    out.lastCheck = earlier(lastCheck, now);
    out.blockedAt = earlier(blockedAt, now);
    return out;
}

UpdateClock UpdateClock::system()
{
    // UpdateClock keeps bare pointers to both clocks, so they must outlive every copy of it. Being
    // static, they do, and all callers share them.
    static const SystemWallClock wall;
    static BootClock sleeps;
    return {wall, sleeps};
}

UpdateRecord MemoryUpdateMemory::load() const
{
    std::lock_guard lock(m_lock);
    // The copy is made before the lock is released, so a save on another thread cannot change it
    // midway.
    return m_record;
}

void MemoryUpdateMemory::save(const UpdateRecord& record)
{
    std::lock_guard lock(m_lock);
    m_record = record;
}

} // namespace RcloneKit
