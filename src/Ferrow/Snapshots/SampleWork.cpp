/*
 * Fills plain `Sample` values with literals and hands them to `UploadTask::sample` or
 * `TransferJob::sample`, which turn them into the tasks and jobs a scene shows. Small builders
 * make the plans, specs, tallies and passes, and the short wrappers in the unnamed namespace
 * forward to the public ones to keep the long tables readable. Apart from the plan ids and the
 * fire date reckoned from `wall`, the figures here are constants. Many of them depend on one
 * another, so a changed size, speed or count needs its derived times, percentages and totals
 * changed with it.
 */
#include "Ferrow/Snapshots/SampleWork.h"

#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

using Kind = JobPlan::Kind;

JobPlan plan(Kind kind, const QString& title, const QString& source, const QString& destination,
             std::optional<QString> reveal = std::nullopt)
{
    return samplePlan(kind, title, source, destination, std::move(reveal));
}

PassResult pass(qint64 transferred, qint64 alreadyThere, qint64 bytes, qint64 errors = 0)
{
    return samplePass(transferred, alreadyThere, bytes, errors);
}

// Leaves the missing count at the 0 that `md5Tally` defaults to; a tally with missing files has to
// call that one directly.
ChecksumTally tally(int matched, int differ = 0)
{
    return md5Tally(matched, differ);
}

// Makes a task that has already ended: `folder` is only the last part of the source path, and no
// jobs or fire date are set. A null `checksum` means there is no tally at all, which is not the
// same as a tally of zeros.
UploadTask* finished(const QString& folder, const QString& remote, const QString& path,
                     QList<PassResult> passes, std::optional<ChecksumTally> checksum, qint64 seconds,
                     std::optional<QString> report, const WallClock& wall)
{
    UploadTask::Sample values;
    values.state = UploadTask::State::finished();
    values.summary.passes = std::move(passes);
    values.checksum = std::move(checksum);
    values.seconds = seconds;
    values.reportPath = std::move(report);
    return UploadTask::sample(
        folderUpload(QStringLiteral("/media/sample/UPLOAD/") + folder, RemoteLocation(remote, path)), values,
        wall);
}

} // namespace

JobPlan samplePlan(JobPlan::Kind kind, const QString& title, const QString& source,
                   const QString& destination, std::optional<QString> reveal)
{
    JobPlan p;
    // Two calls with the same arguments still give plans with different ids, so samples can't be
    // matched by id from one run to the next.
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = title;
    p.source = source;
    p.destination = destination;
    p.revealPath = std::move(reveal);
    return p;
}

UploadSpec folderUpload(const QString& folder, const RemoteLocation& destination)
{
    return UploadSpec(std::nullopt, {LocalItem(folder, true)}, destination, UploadOptions());
}

ChecksumTally md5Tally(int matched, int differ, int missing)
{
    ChecksumTally t;
    t.matched = matched;
    t.differ = differ;
    t.missing = missing;
    t.hash = QStringLiteral("md5");
    return t;
}

// Sets the counts only; a pass that needs problem lines gets them afterwards, as `sampleVerdicts`
// does for its quota error.
PassResult samplePass(qint64 transferred, qint64 alreadyThere, qint64 bytes, qint64 errors)
{
    PassResult p;
    p.transferred = transferred;
    p.alreadyThere = alreadyThere;
    p.bytes = bytes;
    p.errors = errors;
    return p;
}

QList<UploadTask*> sampleTasks(const WallClock& wall)
{
    const RemoteLocation destination(QStringLiteral("gdrive"), QStringLiteral("Projects/2026/Kickoff"));
    QStringList clips;
    // Pads the number to three digits, so n = 5 gives "CARD_001/XDROOT/Clip/B002R005_1901015I".
    // The planned, copied and moving files below all take their names from this list, which keeps
    // them matching.
    for (int n = 1; n <= 12; ++n)
        clips.append(QStringLiteral("CARD_001/XDROOT/Clip/B002R%1_1901015I").arg(n, 3, 10, QLatin1Char('0')));
    TransferJob::Sample running;
    running.state = TransferJob::State::running();
    // 371 seconds at 506.4 million bytes a second come to about 188 billion bytes, and the 435.4
    // billion left of the total need about 860 seconds more, the `eta` below.
    running.seconds = 371;
    running.stats.bytes = 188'000'000'000;
    running.stats.totalBytes = 623'400'000'000;
    running.stats.speed = 506'400'000.0;
    running.stats.eta = 860;
    // Counts files, not clips: 4 copied clips of two files each make 8, and 12 clips make 24.
    running.stats.transfers = 8;
    running.stats.totalTransfers = 24;
    // The fifth and sixth clips, the next after the four copied ones. Their speeds add up to the
    // job's 506.4 million, and the other figures follow: 18.7 of 51.9 billion is 36 percent, and
    // the remaining 33.2 billion at 254 million a second take 131 seconds.
    running.stats.transferring = {
        {clips.at(4) + QStringLiteral(".MXF"), 18'700'000'000, 51'900'000'000, 36, 254'000'000.0, 131},
        {clips.at(5) + QStringLiteral(".MXF"), 17'600'000'000, 51'900'000'000, 34, 252'400'000.0, 136}};
    QList<PlannedFile> planned;
    for (const QString& clip : std::as_const(clips)) {
        planned.append({clip + QStringLiteral(".MXF"), 51'900'000'000});
        planned.append({clip + QStringLiteral("M01.XML"), 6'200});
    }
    running.planned = planned;
    // Marks both files of the first four clips as copied, the 8 that `transfers` reports. The
    // bound only covers this loop: the list above already reads index 5, so there must be at least
    // six clips.
    for (qsizetype n = 0; n < std::min<qsizetype>(4, clips.size()); ++n)
        running.copied << clips.at(n) + QStringLiteral("M01.XML") << clips.at(n) + QStringLiteral(".MXF");
    const QString day1 = QStringLiteral("/media/sample/Media/Cards/Kickoff_Day1");
    auto job = TransferJob::sample(
        plan(Kind::upload, QStringLiteral("Kickoff_Day1"), day1, destination.argument()), running);

    UploadTask::Sample uploading;
    uploading.state = UploadTask::State::uploading(1);
    uploading.seconds = 600;
    uploading.jobs = {job};
    UploadTask::Sample later;
    later.state = UploadTask::State::scheduled();
    // 1 hour, 29 minutes and 41 seconds after the clock's present time, so the start still lies
    // ahead whenever the picture is drawn.
    later.fireDate = wall.now().addSecs(5'381);
    UploadTask::Sample done;
    done.state = UploadTask::State::finished();
    done.seconds = 2'472;
    // Each pass finds what the earlier ones sent: 4 files go first, then 1 with 4 already there,
    // then none with all 5 there.
    done.summary.passes = {pass(4, 0, 18'400'000'000), pass(1, 4, 2'100'000'000), pass(0, 5, 0)};
    done.reportPath = Words::reports() + QStringLiteral("/!UPLOAD FINISHED REPORT 2026-10-02 2241.txt");
    return {
        UploadTask::sample(folderUpload(day1, destination), uploading, wall),
        UploadTask::sample(
            folderUpload(QStringLiteral("/media/sample/Media/Renders/Kickoff_v4"), destination), later, wall),
        UploadTask::sample(folderUpload(QStringLiteral("/media/sample/Media/Renders/Intro_v2"), destination),
                           done, wall)};
}

QList<std::shared_ptr<TransferJob>> sampleJobs()
{
    const QString kickoff = QStringLiteral("gdrive:Projects/2026/Kickoff");
    const QString dailies = QStringLiteral("/media/sample/Rack/Dailies");
    const QString downloads = Words::home() + QStringLiteral("/Downloads");

    TransferJob::Sample running;
    running.state = TransferJob::State::running();
    // 68 seconds at 42.3 million bytes a second give roughly the 2.9 billion done, and the 5.5
    // billion left take the 130 seconds of `eta`.
    running.seconds = 68;
    running.stats.bytes = 2'900'000'000;
    running.stats.totalBytes = 8'400'000'000;
    running.stats.speed = 42'300'000.0;
    running.stats.eta = 130;
    running.stats.transfers = 1;
    running.stats.totalTransfers = 3;
    // The last two values are the file's own speed and remaining time; they are empty here, unlike
    // in `sampleTasks`, so this row has a percentage but no rate.
    running.stats.transferring = {{QStringLiteral("A001_C004_0612QK.mov"), 1'300'000'000, 3'804'000'000, 34,
                                   std::nullopt, std::nullopt}};
    // Nothing is set: the defaults of `Sample` stand for the queued job.
    TransferJob::Sample queued;
    TransferJob::Sample done;
    done.state = TransferJob::State::done();
    done.seconds = 48;
    done.stats.bytes = 1'204'000'000;
    done.stats.transfers = 1;
    done.stats.totalTransfers = 1;
    done.stats.elapsedTime = 48.0;
    TransferJob::Sample failed;
    failed.state = TransferJob::State::failed(QStringLiteral("Couldn't connect: the server did not answer."));
    failed.seconds = 9;
    TransferJob::Sample stopped;
    stopped.state = TransferJob::State::stopped();
    stopped.seconds = 4;
    // The download of several files reveals its target folder, the single-file one the file
    // itself; the uploads and the deletion reveal nothing. The deletion also has an empty
    // destination, since nothing arrives anywhere.
    return {TransferJob::sample(plan(Kind::download, QStringLiteral("3 files"), kickoff, dailies, dailies),
                                running),
            TransferJob::sample(plan(Kind::upload, QStringLiteral("DAY_02"),
                                     QStringLiteral("/media/sample/CardReader/DAY_02"),
                                     QStringLiteral("SFTP_RACK:Upload_Rack/DAY_02")),
                                queued),
            TransferJob::sample(plan(Kind::download, QStringLiteral("interview_cam_a_v3.mp4"), kickoff,
                                     downloads, downloads + QStringLiteral("/interview_cam_a_v3.mp4")),
                                done),
            TransferJob::sample(plan(Kind::upload, QStringLiteral("notes.txt"),
                                     Words::home() + QStringLiteral("/Desktop"),
                                     QStringLiteral("dropbox:Shared")),
                                failed),
            TransferJob::sample(plan(Kind::delete_, QStringLiteral("old exports"),
                                     QStringLiteral("gdrive:Projects/2025"), QString()),
                                stopped)};
}

QList<UploadTask*> sampleVerdicts(const WallClock& wall)
{
    const QString report = Words::reports() + QStringLiteral("/!UPLOAD FINISHED REPORT 2026-11-01 0912.txt");
    const QString client = QStringLiteral("261027_") + Words::company();
    // The one error goes with the one problem line added below. The task still gets a full tally
    // of 585, so a pass with an error and a checksum without differences appear together.
    PassResult quota = pass(585, 0, 306'400'000'000, 1);
    quota.problems = {
        QStringLiteral("couldn't list directory: googleapi: Error 403: Quota exceeded for quota metric "
                       "'Queries' and limit 'Queries per minute' of service 'drive.googleapis.com' for "
                       "consumer 'project_number:000000000000'., rateLimitExceeded")};
    // The tallies fit the passes: 585 files already there and 585 matched, 226 sent and then found
    // again by the second pass, 13 sent of which 12 match and 1 differs. The last upload has
    // neither a tally nor a report.
    return {finished(client, QStringLiteral("gdrive"), QStringLiteral("Projects/") + client,
                     {pass(0, 585, 0)}, tally(585), 297, report, wall),
            finished(QStringLiteral("261031_Kickoff_GRADE"), QStringLiteral("studio"),
                     QStringLiteral("Projects/261027_Kickoff/Graded"),
                     {pass(226, 0, 228'900'000'000), pass(0, 226, 0)}, tally(226), 1'358, report, wall),
            finished(client, QStringLiteral("archive"), Words::company(), {quota}, tally(585), 1'695, report,
                     wall),
            finished(QStringLiteral("10_26_26_FOUNDER_PODCAST"), QStringLiteral("Team Drive"),
                     QStringLiteral("Podcast/10_26_26"), {pass(13, 0, 560'300'000'000)}, tally(12, 1), 3'620,
                     report, wall),
            finished(QStringLiteral("261027_Interview"), QStringLiteral("studio"),
                     QStringLiteral("Projects/261027_Interview"), {pass(6, 0, 117'300'000'000)}, std::nullopt,
                     2'499, std::nullopt, wall)};
}

} // namespace Ferrow::Snapshot
