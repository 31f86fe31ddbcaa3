#pragma once

#include "Ferrow/Services/SystemNotice.h"
#include "Ferrow/Uploads/UploadEndHost.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// How an upload task ends once its passes are over: it asks about files the remote kept, proves
// every file by checksum, takes its end state, leaves its report on this computer and on the remote
// (trying again later when a rate limit refused a copy) and tells the user. Lives on the main thread
// beside the center, which it saves after every change.
class UploadFinish final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UploadFinish)

public:
    // `center`, `host` and the clocks must outlive this object. Reports go into `reportsFolder`.
    UploadFinish(UploadTaskCenter& center, UploadEndHost& host, RcloneKit::ContinuousClock& clock,
                 const RcloneKit::WallClock& wall, QString reportsFolder, QObject* parent = nullptr);
    ~UploadFinish() override;

    using PutReport = std::function<QCoro::Task<void>(RcloneKit::RcloneService service, QString local,
                                                      RcloneKit::RemoteLocation target)>;
    // Puts a report file on the remote; by default rclone's "copyto".
    PutReport putReport;
    using DeleteReport =
        std::function<QCoro::Task<void>(RcloneKit::RcloneService service, RcloneKit::RemoteLocation target)>;
    // Takes an earlier failed run's report off the remote; by default rclone's "deletefile".
    DeleteReport deleteReport;
    using ReadReport = std::function<QCoro::Task<QByteArray>(RcloneKit::RcloneService service,
                                                             RcloneKit::RemoteLocation target, qint64 most)>;
    // The first `most` bytes of a remote file, read before an earlier report is taken away; by
    // default rclone's "cat".
    ReadReport readReport;
    // The steps of the landing that finishing calls for a task that finished well: its folders get
    // their own names back, then (after the report) its notes go. By default nothing happens.
    std::function<QCoro::Task<void>(UploadTask& task)> giveNamesBack;
    std::function<QCoro::Task<void>(UploadTask& task)> clearNotes;
    // For a task that failed: its notes stop saying that the folder is still uploading.
    std::function<QCoro::Task<void>(UploadTask& task)> settleNotesAfterFailure;
    // The zone the report's dates and names are written in.
    QTimeZone zone = QTimeZone::systemTimeZone();

    const QString& reportsFolder() const { return m_reportsFolder; }

    // For an upload that kept what was on the remote, asks one question about the kept files that
    // differ from this computer's, marked when one of them is smaller than its source. Below rclone
    // 1.63.0 a kept file the task itself left half written (HalfWritten::ownOf: begun by its passes
    // and not landed, or changed in the run a crash cut off and smaller) is copied again first,
    // unasked, and waited for; any other follows the question. Never fails.
    QCoro::Task<void> askAboutKept(UploadTask& task, RcloneKit::CancelToken token = {});
    // Checks every planned file by checksum; start-now skips what is left of it. Throws
    // CancellationError when `token` is cancelled.
    QCoro::Task<void> verify(UploadTask& task, RcloneKit::CancelToken token = {});
    // Takes the end state, gives the names back, writes the report, clears the notes, saves and
    // posts the notice. Never fails.
    QCoro::Task<void> finish(UploadTask& task);
    // The report on this computer and on the remote. Never fails.
    QCoro::Task<void> writeReport(UploadTask& task);
    // After a run that finished well: the reports of earlier failed runs it answers (the same items
    // into the same place) go from the remote, where this run's report takes their place. Each goes
    // only from where its own run put it, and only while the file there is the one that run wrote (as
    // its copy on this computer reads): a copy kept elsewhere, or a file of the same name, is the
    // user's. Never fails.
    QCoro::Task<void> replaceEarlierReports(UploadTask& task);

    // Starts (or starts again) the retries of a report that could not reach `homes`.
    void retryReport(UploadTask& task, QString local, QList<RcloneKit::RemoteLocation> homes,
                     QList<std::chrono::seconds> waits);
    // Where the task's report belongs now, as the folders are named on the remote; empty when that
    // cannot be told.
    QCoro::Task<QList<RcloneKit::RemoteLocation>> homesNow(UploadTask& task);
    // The launch's retries of reports left owed (as the restore gives them): each is tried once more
    // after the center's launch wait, if its file is one of our own reports.
    void retryAtLaunch(const QList<UploadTask*>& owed);

    // A report file this object wrote: a plain file directly inside `folder` (no link, the canonical
    // place) whose name begins as every report's name does. Only such a file is ever sent again.
    static bool isOwnReport(const QString& path, const QString& folder);
    // A report's name directly inside `folder`, where a report may be written: a plain file of ours
    // or none yet.
    static bool isReportPlace(const QString& path, const QString& folder);
    // The notice of a task's end; none for a task that has not ended finished or failed.
    static std::optional<SystemNotice> notice(const UploadTask& task);

    // Cancels the pending retries and waits for them (quit, tests).
    void drain();

private:
    QCoro::Task<void> retry(QPointer<UploadTask> task, QString local, QList<RcloneKit::RemoteLocation> homes,
                            QList<std::chrono::seconds> waits, RcloneKit::CancelToken token);
    QCoro::Task<void> retryLater(QPointer<UploadTask> task);
    void noteUnsent(UploadTask& task, const RcloneKit::RemoteLocation& home, const QString& why);

    UploadTaskCenter& m_center;
    UploadEndHost& m_host;
    RcloneKit::ContinuousClock& m_clock;
    const RcloneKit::WallClock& m_wall;
    QString m_reportsFolder;
    QHash<QUuid, RcloneKit::CancelToken> m_retries;
    RcloneKit::TaskOwner m_owner;
};

} // namespace Ferrow
