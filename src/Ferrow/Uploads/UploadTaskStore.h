#pragma once

#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Compare/ChecksumTally.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Transfer/QuietOutcome.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/Transfer/UploadSummary.h"
#include "RcloneKit/Util/SerialWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <variant>

namespace Ferrow {

// One task as "uploads.json" keeps it: what it sends, its dates, the name of its state, its passes
// (without the names of the files they copied, so the file stays small however many files went) and
// how its report and its folders ended.
struct StoredUpload {
    QUuid id;
    RcloneKit::UploadSpec spec;
    QDateTime createdAt;
    std::optional<QDateTime> scheduledFor;
    std::optional<QDateTime> fireDate;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    // The state's name ("uploading"); its payload is not kept, except the sentence of a failure.
    QString state;
    std::optional<QString> message;
    RcloneKit::UploadSummary summary;
    RcloneKit::QuietOutcome quiet = RcloneKit::QuietOutcome::notChecked();
    std::optional<QString> reportPath;
    std::optional<QString> reportNote;
    std::optional<RcloneKit::ChecksumTally> checksum;
    // Absent in the file reads as 0.
    int crashResumes = 0;
    std::optional<int> againPass;
    std::optional<NameKept> nameKept;
    // How its folders landed, or are landing; none only in a file of an older version, which kept no
    // landings (a task that has not landed yet keeps an empty list).
    std::optional<QList<RcloneKit::Landing>> landings;
    // What the pass running now has sent so far, for a pass a crash cuts off.
    std::optional<RcloneKit::PassResult> passSoFar;
    // The plan ids of each pass running now or cut off (UploadTask::passPlans); absent when none.
    QList<QList<QUuid>> passPlans;
    // The quit stopped the task while it ran (UploadTask::stoppedByQuit); absent when not.
    bool stoppedByQuit = false;
    // The later task that answered this one's problem (UploadTask::answeredBy); absent when none.
    std::optional<QUuid> answeredBy;
    // The notes the ended task could not settle (UploadTask::notesLeft); absent when none.
    QList<RcloneKit::RemoteLocation> notesLeft;

    // The stored form of a task as it stands now.
    static StoredUpload of(const UploadTask& task);

    // Keys in a fixed order, absent values left out; dates in UTC, whole seconds, with "Z".
    QJsonObject toJson() const;
    // None when a required key is missing, a key has a value of the wrong type, or a date is no
    // ISO 8601 date with its zone.
    static std::optional<StoredUpload> fromJson(const QJsonObject& object);

    bool operator==(const StoredUpload&) const = default;
};

// Where the upload tasks outlive the process: "uploads.json" in the private data folder, written
// whole through the state files' one routine, or a list in memory for the self-test and the pictures.
// An unreadable file is moved aside under a stamped name, never overwritten. Main thread only; a save
// may be handed to the store's own writer thread, and copies of a store share that thread.
class UploadTaskStore {
public:
    static constexpr const char* fileName = "uploads.json";

    // A store kept in memory only.
    UploadTaskStore() = default;
    // `wall` stamps the names of files set aside; it must outlive the store.
    UploadTaskStore(QString file, const RcloneKit::WallClock& wall);

    // "<data>/Ferrow/uploads.json"; building it touches nothing on disk.
    static UploadTaskStore standard(const RcloneKit::WallClock& wall);

    const std::optional<QString>& file() const { return m_file; }
    const QList<StoredUpload>& memory() const { return m_memory; }

    // Writes the whole list. An empty list creates no file where none is. A failure goes to the
    // journal ("upload.store_save_failed"); the old file stays whole and the next save tries again.
    // A file that could not be opened at all when it was read is never written over.
    void save(const QList<StoredUpload>& uploads);
    // The same, with the list coded now and written soon on the store's own thread: the saves are
    // written in the order they were asked for, and a save is never written over a later one.
    void saveSoon(const QList<StoredUpload>& uploads);
    // Returns once every save handed to the store's thread is on disk.
    void flush();
    // What a read could not take from a damaged file: how many entries (or damaged stretches) were
    // left out, how many tasks it still gave, and where the damaged file now lies.
    struct Unread {
        int entries = 0;
        int kept = 0;
        std::optional<QString> aside;
        // The folder or file that could not be opened at all (no access), so nothing could be counted.
        std::optional<QString> closed;
        bool operator==(const Unread&) const = default;
    };

    // The stored list. A file that cannot be read whole gives every task that still reads: the file
    // is set aside, never over an earlier one, the tasks kept are written back at once and `unread()`
    // says what was left out.
    QList<StoredUpload> read();
    // What the file met by `read` in this process lacked (also when an earlier store of the same file
    // met it first); none when it was whole.
    std::optional<Unread> unread() const;
    // Moves an unreadable file out of the way under "<stem>.unreadable-<UTC stamp>.json", never over
    // an earlier one, and journals it ("upload.store_unreadable"); gives where it went.
    std::optional<QString> setAside(const QString& file, const std::optional<Unread>& counts = std::nullopt);

    // One compact JSON array.
    static QByteArray encode(const QList<StoredUpload>& uploads);
    // The list, or why the bytes are none.
    static std::variant<QList<StoredUpload>, QString> decode(const QByteArray& bytes);

private:
    // Whether `uploads` is to be written at all: an empty list makes no file where none is, and a file
    // whose tasks were never read stays as it is.
    bool wanted(const QList<StoredUpload>& uploads) const;
    // The read of a file or folder that could not be opened: told, and nothing listed.
    QList<StoredUpload> closedRead(const QString& place, const QString& why);

    std::optional<QString> m_file;
    const RcloneKit::WallClock* m_wall = nullptr;
    QList<StoredUpload> m_memory;
    std::shared_ptr<RcloneKit::SerialWriter> m_writer;
};

} // namespace Ferrow
