#pragma once

// Decides what of each forwarded journal event reaches the log and crash kit: events are named by
// their kit step and mapped, metered against three daily pots (file lines, debug records, the rest,
// with an edge inside the last past which only the steps that matter most still pass), a running
// transfer's progress and file events are folded into one summary per job and minute, a remote's
// server is announced once, and a transfer's end asks for an early send.

#include "Ferrow/Diagnostics/DoorDay.h"
#include "Ferrow/Diagnostics/DoorRecord.h"
#include "RcloneKit/Journal/JournalForwarded.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace Ferrow {

// Where the bridge's records go, after the bridge has let go of its lock.
class LogDoorSink {
public:
    virtual ~LogDoorSink() = default;
    virtual void record(const DoorRecord& record) = 0;
    // Asks for an early send of what has been handed on.
    virtual void soon() = 0;
};

class LogDoorBridge final {
public:
    struct Limits {
        std::int64_t filePot = 6000;
        std::int64_t debugPot = 3000;
        std::int64_t restPot = 9000;
        std::int64_t restEdge = 8000;
        std::int64_t jobFiles = 2000;
        std::int64_t slowFileMs = 60000;
        double minute = 60;
        std::int64_t minuteOneIn = 5;
    };

    // One summary period of a job.
    struct Minute {
        std::int64_t start = 0; // milliseconds since 1970
        std::vector<std::int64_t> mbps;
        std::optional<std::int64_t> moving;
        std::optional<std::int64_t> atOnce;
        std::optional<std::int64_t> left;
        std::int64_t bytes = 0;
        std::int64_t landed = 0;
        std::vector<double> fileMbps;
        std::int64_t again = 0;
        std::int64_t own = 0;

        static Minute fresh(std::int64_t at)
        {
            Minute m;
            m.start = at;
            return m;
        }
    };

    struct Job {
        std::int64_t files = 0;
        std::optional<std::int64_t> lastBytes;
        Minute minute;
    };

    struct Soon {
        bool operator==(const Soon&) const = default;
    };
    using Output = std::variant<DoorRecord, Soon>;
    using Outputs = std::vector<Output>;

    struct State {
        DoorDay day;
        QHash<QUuid, Job> jobs;
        QSet<QString> named;

        Outputs take(const RcloneKit::JournalForwarded& forwarded, const Limits& limits);
        void progress(const RcloneKit::JournalEvent& event, const QUuid& job, const Limits& limits,
                      Outputs& into);
        void file(const RcloneKit::JournalEvent& event, const QUuid& job,
                  const RcloneKit::JournalRedactor& redactor, const Limits& limits, Outputs& into);
        void flushMinute(const QUuid& job, const Limits& limits, Outputs& into);

    private:
        void common(FerrowStep step, const RcloneKit::JournalForwarded& forwarded, const Limits& limits,
                    Outputs& into);
        void minuteCheck(const QUuid& job, std::int64_t at, const Limits& limits, Outputs& into);
        // Charges one record to the rest pot the way a minute summary is charged.
        void chargeMinute(DoorRecord record, const Limits& limits, Outputs& into);
        void capped(const QString& pot, std::int64_t used, Outputs& into);
    };

    // Starts from the stored day, or from a zero day.
    LogDoorBridge(std::shared_ptr<LogDoorSink> sink, std::shared_ptr<DoorDayStore> store, Limits limits);

    // The forward hook of the journal writer; never fails.
    void take(const RcloneKit::JournalForwarded& forwarded);

    const Limits& limits() const { return m_limits; }
    // A copy of the state, for tests.
    State state();

private:
    std::shared_ptr<LogDoorSink> m_sink;
    std::shared_ptr<DoorDayStore> m_store;
    const Limits m_limits;
    std::mutex m_lock;
    State m_state;
};

} // namespace Ferrow
