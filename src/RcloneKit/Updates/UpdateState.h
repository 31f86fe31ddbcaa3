#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Updates/UpdateFailure.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// What the rclone updater is doing, or did last; the application is told every change.
class UpdateState {
public:
    enum class Kind {
        upToDate,
        waiting,
        downloading,
        verifying,
        installing,
        installed,
        failed,
        current,
        checking
    };

    UpdateState() = default;
    // Nothing newer than the best rclone on this computer, whose version this is.
    static UpdateState upToDate(QString version, QDateTime checkedAt);
    // A newer version is known; the updater waits until no work would be disturbed.
    static UpdateState waiting(QString version);
    static UpdateState downloading(QString version, std::optional<double> fraction);
    static UpdateState verifying(QString version);
    static UpdateState installing(QString version);
    static UpdateState installed(QString version, QDateTime at);
    static UpdateState failed(UpdateFailure failure, QDateTime at);
    // Nothing to report: at first, and after a pass that was cancelled or found updates switched off.
    static UpdateState current() { return {}; }
    static UpdateState checking();

    Kind kind() const { return m_kind; }
    const QString& version() const { return m_version; }
    // When the check, install or failure happened.
    const QDateTime& at() const { return m_at; }
    // From 0 to 1 while downloading, when known.
    std::optional<double> fraction() const { return m_fraction; }
    const std::optional<UpdateFailure>& failure() const { return m_failure; }

    bool isWorking() const;
    // "state", then "version" or "why" and "detail".
    JournalFields journalFields() const;

    bool operator==(const UpdateState&) const = default;

private:
    UpdateState(Kind kind, QString version, QDateTime at = {})
        : m_kind(kind), m_version(std::move(version)), m_at(std::move(at))
    {}

    Kind m_kind = Kind::current;
    QString m_version;
    QDateTime m_at;
    std::optional<double> m_fraction;
    std::optional<UpdateFailure> m_failure;
};

inline std::span<const EnumWord<UpdateState::Kind>> enumWords(UpdateState::Kind)
{
    using enum UpdateState::Kind;
    static constexpr EnumWord<UpdateState::Kind> words[] = {
        {upToDate, "up_to_date"}, {waiting, "waiting"},       {downloading, "downloading"},
        {verifying, "verifying"}, {installing, "installing"}, {installed, "installed"},
        {failed, "failed"},       {current, "current"},       {checking, "checking"},
    };
    return words;
}

// How an installed copy was proved genuine.
enum class UpdateCheck {
    // Fetched by rclone's own self-update, which checks the release's signature.
    rcloneSignature,
    // Fetched directly and compared with the release's checksum list only.
    checksumOnly,
};

inline std::span<const EnumWord<UpdateCheck>> enumWords(UpdateCheck)
{
    static constexpr EnumWord<UpdateCheck> words[] = {
        {UpdateCheck::rcloneSignature, "rcloneSignature"},
        {UpdateCheck::checksumOnly, "checksumOnly"},
    };
    return words;
}

// What the updater remembers between launches; kept in the settings as "rcloneUpdateRecord", its dates
// as seconds since 2001-01-01 UTC.
struct UpdateRecord {
    std::optional<QDateTime> lastCheck;
    std::optional<QString> installedVersion;
    std::optional<QDateTime> installedAt;
    std::optional<UpdateCheck> installedBy;
    std::optional<QString> blockedVersion;
    std::optional<QDateTime> blockedAt;

    // Each key only when present.
    QJsonObject toJson() const;
    // Nothing when a known key holds the wrong kind of value, a date out of range or an unknown proof;
    // other keys are ignored.
    static std::optional<UpdateRecord> fromJson(const QJsonObject& object);

    // The record as a decision at `now` reads it: a check or block dated after now (the clock was set
    // back since) counts as made now, so a wrong clock never puts the next check years away.
    UpdateRecord clampedTo(const QDateTime& now) const;

    bool operator==(const UpdateRecord&) const = default;
};

// Every duration and size the updater works with.
struct UpdateSchedule {
    using Duration = ContinuousClock::Duration;
    Duration launchDelay = std::chrono::seconds(5);
    Duration poll = std::chrono::minutes(15);
    Duration every = std::chrono::hours(24);
    Duration retryAfterTrouble = std::chrono::hours(1);
    Duration idlePoll = std::chrono::seconds(30);
    Duration blockFor = std::chrono::hours(24 * 7);
    Duration engineDeadline = std::chrono::minutes(5);
    Duration probeTimeout = std::chrono::seconds(30);
    qint64 minimumProgramBytes = 1'000'000;
};

// The wall-clock time the updater dates its record with, and the sleeps it waits with. Sleeps run on
// a clock that counts through suspend, so a night asleep counts towards the daily check.
class UpdateClock {
public:
    UpdateClock(const WallClock& wall, ContinuousClock& sleeps) : m_wall(&wall), m_sleeps(&sleeps) {}
    // The system's clocks.
    static UpdateClock system();

    QDateTime now() const { return m_wall->now(); }
    // False when `token` was cancelled first.
    QCoro::Task<bool> sleepFor(ContinuousClock::Duration duration, CancelToken token) const
    {
        return m_sleeps->sleepFor(duration, std::move(token));
    }

private:
    const WallClock* m_wall;
    ContinuousClock* m_sleeps;
};

// Where the record is kept. Called from the updater's thread.
class UpdateMemory {
public:
    virtual ~UpdateMemory() = default;
    // The empty record when none is kept.
    virtual UpdateRecord load() const = 0;
    virtual void save(const UpdateRecord& record) = 0;
};

// A record kept in memory only: tests and the self-test.
class MemoryUpdateMemory final : public UpdateMemory {
public:
    explicit MemoryUpdateMemory(UpdateRecord record = {}) : m_record(std::move(record)) {}
    UpdateRecord load() const override;
    void save(const UpdateRecord& record) override;

private:
    mutable std::mutex m_lock;
    UpdateRecord m_record;
};

// What the updater asks of the application; each answer is awaited.
struct UpdaterHost {
    // The rclone programs usable on this computer now, the application's own copy among them.
    std::function<QCoro::Task<QList<RcloneInstall>>()> installs;
    // Whether the own copy may be replaced now without disturbing work.
    std::function<QCoro::Task<bool>()> isIdle;
    // Whether automatic updates of rclone are switched on.
    std::function<QCoro::Task<bool>()> isEnabled;
    // Told once a new copy is in place and proved. (By reference: GCC 12 destroys a by-value argument of
    // a coroutine called through std::function twice.)
    std::function<QCoro::Task<void>(const RcloneInstall&)> didInstall;
};

} // namespace RcloneKit
