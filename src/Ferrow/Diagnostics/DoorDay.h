#pragma once

// The kit bridge's counters of one UTC day, and where they are kept between launches: the bridge
// meters what reaches the kit per day, so a restart must not hand it a fresh allowance.

#include "Ferrow/Settings/SettingsStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Ferrow {

struct DoorDay {
    std::int64_t day = 0; // whole days since 1970-01-01 UTC
    std::int64_t file = 0;
    std::int64_t debug = 0;
    std::int64_t rest = 0;
    QStringList capped; // "file", "debug", "rest" in the order they ran full
    std::int64_t dropped = 0;
    std::int64_t lateMinutes = 0;
    std::int64_t unnamed = 0;

    QByteArray toJson() const;
    // None unless all eight keys are there with values of their type.
    static std::optional<DoorDay> fromJson(const QByteArray& json);
    bool operator==(const DoorDay&) const = default;
};

class DoorDayStore {
public:
    virtual ~DoorDayStore() = default;
    virtual std::optional<DoorDay> load() = 0;
    virtual void save(const DoorDay& day) = 0;
};

// Keeps the day in memory only; for tests and benchmarks.
class MemoryDayStore final : public DoorDayStore {
public:
    explicit MemoryDayStore(std::optional<DoorDay> initial = std::nullopt) : m_kept(std::move(initial)) {}
    std::optional<DoorDay> load() override;
    void save(const DoorDay& day) override;
    std::optional<DoorDay> kept();

private:
    std::mutex m_lock;
    std::optional<DoorDay> m_kept;
};

// The day in the user's settings file under "LogDoorDay." and the kit's slug, read and written
// through a settings object of its own: it is saved from the journal's thread, and a change of it
// must not become a journal event itself. Counters move with nearly every journal event, so the file
// is written at most once a minute and at once when the day turns; a crash loses at most a minute
// of counting, which only lets a little more through that day.
class DefaultsDayStore final : public DoorDayStore {
public:
    struct Options {
        QString file; // the settings file
        QString key;
        // Milliseconds on a clock that keeps counting through suspend.
        std::function<std::int64_t()> clock;
        std::int64_t spacingMs = 60'000;
    };
    explicit DefaultsDayStore(Options options);

    std::optional<DoorDay> load() override;
    void save(const DoorDay& day) override;
    // Writes a day that waits for its turn; called when the application quits (never from a static
    // destructor: the settings machinery may be gone by then).
    void flush();

private:
    void write(const DoorDay& day);

    Options m_options;
    std::mutex m_lock;
    std::optional<std::int64_t> m_writtenAt;
    std::optional<std::int64_t> m_writtenDay;
    std::optional<DoorDay> m_waiting;
};

} // namespace Ferrow
