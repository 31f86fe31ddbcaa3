#pragma once

#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Util/SerialWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>

namespace RcloneKit {

// One queued or running job as the running-jobs file keeps it, so that a crash loses no job and no job
// comes back more than once.
struct SavedJob {
    JobPlan plan;
    // How often this job has already come back after a crash.
    int crashResumes = 0;
    // When the job first began, across every cut-off run; a run cut off by a crash may have left files
    // half-written after it.
    std::optional<QDateTime> startedAt;
    // The files its runs began and had not landed when it was saved, and when the earliest run that
    // may have left one of them half written began: what a crash may leave truncated.
    QStringList inFlight = {};
    std::optional<QDateTime> inFlightSince = std::nullopt;

    // "plan" and "crashResumes", "startedAt" (ISO 8601, UTC) once begun, and "inFlight" with
    // "inFlightSince" when files were on their way.
    QJsonObject toJson() const;
    // "plan" and "crashResumes" are required; a missing or unreadable "startedAt", "inFlight" or
    // "inFlightSince" reads as none.
    static std::optional<SavedJob> fromJson(const QJsonObject& object);

    bool operator==(const SavedJob&) const = default;
};

// Where the queue keeps its queued and running jobs: "running-jobs.json" in the private data folder,
// or a list in memory for the self-test and the pictures. An empty list is never written: the file
// is deleted instead. Main thread only; a save is written on the store's own writer thread, which
// copies of a store share, and a read waits for what was asked before it.
class RunningJobsStore {
public:
    // A store kept in memory only.
    RunningJobsStore() = default;
    explicit RunningJobsStore(QString file);

    static constexpr const char* fileName = "running-jobs.json";
    // "<data>/Ferrow/running-jobs.json"; a new store each time it is asked for.
    static RunningJobsStore standard();

    const std::optional<QString>& file() const { return m_file; }
    const QList<SavedJob>& memory() const { return m_memory; }
    // How many saves this store was asked for, for tests.
    int saves() const { return m_saves; }

    // Replaces the saved list. Failures go to the journal only ("transfer.running_save"); the old file
    // stays whole and the next save writes the whole list again.
    void save(const QList<SavedJob>& jobs);
    // Returns once every save asked for is on disk.
    void flush();
    // The saved list. A missing or unreadable file gives an empty list and says nothing; a file that
    // does not decode is journaled ("transfer.running_unreadable") and set aside, never overwritten.
    QList<SavedJob> read();

    // The coded file: one compact JSON array in queue order.
    static QByteArray encode(const QList<SavedJob>& jobs);
    // The list, or why the bytes are no list of saved jobs.
    static std::variant<QList<SavedJob>, QString> decode(const QByteArray& bytes);

private:
    std::optional<QString> m_file;
    QList<SavedJob> m_memory;
    int m_saves = 0;
    std::shared_ptr<SerialWriter> m_writer;
};

} // namespace RcloneKit
