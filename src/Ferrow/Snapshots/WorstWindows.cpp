/*
 * Fills the main window with sample uploads, downloads, name clashes and folder listings, for
 * pictures that strain its layout. breakWindow turns the request's name into a Variant, builds an
 * app model, lets fillWorst, fillOne or fillHuge add sample work to it, and picks two functions
 * that load the remote and the local pane. The small helpers build plans, statistics, jobs and
 * tasks from plain values. The model is filled here and then moved into the window, while the
 * panes are filled later through the RootView those two functions are handed.
 */
#include "Ferrow/Snapshots/WorstWindows.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/SampleWork.h"
#include "Ferrow/Snapshots/SheetScenes.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Window/RootView.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Transfer/ClashDesk.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Util/Format.h"

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

using Job = std::shared_ptr<TransferJob>;

// A local folder is given as a RemoteLocation on rclone's on-the-fly ":local" backend, because
// both panes load their rows by RemoteLocation.
RemoteLocation cardPlace()
{
    return RemoteLocation(QStringLiteral(":local"), cardFolder());
}

const RemoteLocation& kickoff()
{
    return samplePlace();
}

RemoteLocation framesFolder()
{
    return samplePlace().child(QStringLiteral("VFX")).child(QStringLiteral("0420"));
}

QString downloadsFolder()
{
    return Words::home() + QStringLiteral("/Downloads");
}

QString renderFolder()
{
    return QStringLiteral("/media/sample/") + Words::company().toUpper() +
           QStringLiteral("_EP04_RAID_02/Renders/") + Words::company() +
           QStringLiteral("_Founder_Series_EP04_Interview_CEO_Director_Cut_Graded_Mixed_v12");
}

QString clientFolder()
{
    return QStringLiteral("/media/sample/") + Words::company().toUpper() + QStringLiteral("_EP04_RAID_02/") +
           Words::company() + QStringLiteral(" Ventures/Founder Series 2026/EP04/From the client");
}

JobPlan uploadPlan(const QString& folder, const RemoteLocation& into)
{
    return JobPlanner::uploads({LocalItem(folder, true)}, into, false, {}, false).constFirst();
}

// constFirst needs a list that is not empty, so do not call this without items.
JobPlan downloadPlan(const QList<RemoteItem>& items)
{
    return JobPlanner::downloads(items, downloadsFolder()).constFirst();
}

RemoteItem remoteFile(const RemoteLocation& folder, const QString& name)
{
    return {folder.child(name), false};
}

// Bytes and file counts are all plain numbers, so the compiler cannot catch swapped arguments: in
// each pair the amount done comes before the total. An eta of nullopt means no estimate, which is
// not the same as 0 seconds.
TransferStats stats(qint64 bytes, qint64 total, double speed, std::optional<qint64> eta, qint64 transfers,
                    qint64 totalTransfers, double elapsed = 0)
{
    TransferStats s;
    s.bytes = bytes;
    s.totalBytes = total;
    s.speed = speed;
    s.eta = eta;
    s.transfers = transfers;
    s.totalTransfers = totalTransfers;
    s.elapsedTime = elapsed;
    return s;
}

Job sampleJob(const JobPlan& plan, TransferJob::State state, qint64 seconds, TransferStats figures = {})
{
    TransferJob::Sample values;
    values.state = std::move(state);
    values.seconds = seconds;
    values.stats = std::move(figures);
    return TransferJob::sample(plan, values);
}

UploadTask* task(const AppModel& app, const QString& folder, const RemoteLocation& into,
                 const UploadTask::Sample& values)
{
    return UploadTask::sample(folderUpload(folder, into), values, app.wallClock());
}

// The question shares the job and takes its plan from it, so the two cannot disagree; job must not
// be null. The id is new at each call, so two questions about one job stay apart.
ClashDesk::Question question(const Job& job, QStringList names)
{
    ClashDesk::Question q;
    q.id = QUuid::createUuid();
    q.plan = job->plan();
    q.job = job;
    q.names = std::move(names);
    return q;
}

// The download items of the worst window: numbers run to 999, then start again at 000.
QString downloadName(int n)
{
    // The remainder is padded to three digits: 7 gives 007, 1,000 gives 000 and 1,284 gives 284.
    // In a run from 1 to 1,284 the numbers 001 to 284 therefore come twice.
    return QStringLiteral("B002R%1_1901015I.MXF").arg(n % 1000, 3, 10, QLatin1Char('0'));
}

Job worstUpload(const RemoteLocation& crew)
{
    TransferJob::Sample w;
    w.state = TransferJob::State::running();
    // 94,449 seconds are 26 hours, 14 minutes and 9 seconds. The elapsed time in the statistics
    // below is the same number and should change with it.
    w.seconds = 94'449;
    w.stalledMinutes = 12;
    // More bytes sent than the total: rclone's figures after a restart.
    w.stats = stats(104'800'000'000, 98'200'000'000, 0, std::nullopt, 9'999, 10'000, 94'449);
    // The first file has all its bytes but is still listed, at speed 0.0; the second has not begun
    // and has no speed at all. A row must cope with zero as well as with nothing.
    w.stats.transferring = {
        {QStringLiteral("Day 01/") + Words::vietnameseName() + QStringLiteral(" - Phỏng vấn/") +
             longClipName(),
         182'400'000'000, 182'400'000'000, 100, 0.0, std::nullopt},
        {QStringLiteral("Day 01/CARD_A001_ALEXA35/A001R1PQ/"
                        "A001C001_260914_R1PQ_Proxy_ProRes422LT_HD_2398_ARRI_LogC4_to_Rec709_LUT_v3.mov"),
         0, 1'241'000'000, 0, std::nullopt, std::nullopt}};
    QList<PlannedFile> planned;
    for (int n = 1; n <= 6; ++n)
        planned.append({QStringLiteral("Day 01/CARD_A001_ALEXA35/A001R1PQ/A001C00%1_260914_R1PQ.mxf").arg(n),
                        48'210'000'000});
    w.planned = planned;
    // The copied names are taken from the plan, not typed again, so that they match it exactly:
    // files 1 to 3 are marked copied, 4 to 6 are not.
    for (int n = 0; n < 3; ++n)
        w.copied.append(planned.at(n).name);
    return TransferJob::sample(uploadPlan(cardParent(), crew), w);
}

void fillWorst(AppModel& app)
{
    const RemoteLocation& crew = crewPlace();
    const QDateTime now = app.now();

    UploadTask::Sample w1;
    w1.state = UploadTask::State::uploading(3);
    w1.seconds = 94'449;
    w1.jobs = {worstUpload(crew)};
    UploadTask::Sample w2;
    w2.state = UploadTask::State::scheduled();
    // One second short of a day: the countdown's widest text.
    w2.fireDate = now.addSecs(86'399);
    UploadTask::Sample w3;
    w3.state = UploadTask::State::finished();
    w3.seconds = 187'200;
    // The first pass holds 9,996 in its first count and all the bytes; the second holds the same
    // 9,996 in its other count and no bytes. The three counts of the checksum tally below add up
    // to 10,000.
    w3.summary.passes = {samplePass(9'996, 0, 4'812'000'000'000), samplePass(0, 9'996, 0)};
    w3.checksum = md5Tally(9'996, 3, 1);
    w3.reportPath = Words::reports() + QStringLiteral("/!UPLOAD FINISHED REPORT 2026-10-23 0412.txt");
    UploadTask::Sample w4;
    w4.state = UploadTask::State::failed(
        RcloneError::interpret(
            1,
            errorLine(QStringLiteral("Day 01/CARD_A001_ALEXA35/A001R1PQ/"
                                     "A001C002_260914_R1PQ.mxf: Failed to copy: googleapi: "
                                     "Error 403: User rate limit exceeded., "
                                     "userRateLimitExceeded")),
            false)
            .errorDescription());
    w4.seconds = 40;
    app.uploads().addSamples({task(app, cardParent(), crew, w1), task(app, renderFolder(), crew, w2),
                              task(app, renderFolder(), crew, w3), task(app, renderFolder(), crew, w4)});

    QList<RemoteItem> items;
    items.reserve(1'284);
    for (int n = 1; n <= 1'284; ++n)
        items.append(remoteFile(crew, downloadName(n)));
    // The clash question at the end points to this same job, so it is kept in a variable. Its eta
    // is set by hand to 274,000 seconds, a little over three days, and is not worked out from the
    // bytes and the speed.
    const Job a =
        sampleJob(JobPlanner::downloads(items, clientFolder()).constFirst(), TransferJob::State::running(),
                  1'020, stats(1'204'000'000'000, 1'612'000'000'000, 1'180'000'000.0, 274'000, 400, 1'284));
    const Job b = sampleJob(downloadPlan(items.mid(0, 2)),
                            TransferJob::State::warning(Format::count(1'284, QStringLiteral("file")) +
                                                        QStringLiteral(" could not be found.")),
                            20);
    const QString interview = QStringLiteral("Phỏng vấn - ") + Words::vietnameseName();
    JobPlan deletion =
        samplePlan(JobPlan::Kind::delete_, interview, crew.child(interview).argument(), QString());
    const Job c = sampleJob(deletion, TransferJob::State::stopped(), 4);
    app.queue().addSamples({a, b, c});

    // replace changes the string it is called on, so it works on a copy of the long name. These
    // two names and the 1,282 numbered ones below make 1,284, as many as the job has items.
    QStringList names{longClipName(),
                      QString(longClipName()).replace(QStringLiteral("A-CAM"), QStringLiteral("B-CAM"))};
    for (int n = 3; n <= 1'284; ++n)
        names.append(downloadName(n));
    app.clashes().add(question(a, names));
}

void fillOne(AppModel& app)
{
    const QDateTime now = app.now();
    // breakWindow shows this same clip, with the same 48,210,000,000 bytes, as the only row of the
    // local pane; a change to its name or size has to be made in both places.
    const QString clip = cardPlace().child(QStringLiteral("A001C001_260914_R1PQ.mxf")).path;
    const auto oneFile = [&](const UploadTask::Sample& values) {
        return UploadTask::sample(
            UploadSpec(std::nullopt, {LocalItem(clip, false)}, kickoff(), UploadOptions()), values,
            app.wallClock());
    };
    UploadTask::Sample o1;
    o1.state = UploadTask::State::finished();
    // 61 seconds are 1 minute and 1 second, one of each unit; the scheduled task below counts down
    // from the same 61.
    o1.seconds = 61;
    o1.summary.passes = {samplePass(1, 0, 48'210'000'000), samplePass(0, 1, 0)};
    o1.checksum = md5Tally(1);
    UploadTask::Sample o2;
    o2.state = UploadTask::State::scheduled();
    o2.fireDate = now.addSecs(61);
    app.uploads().addSamples({oneFile(o1), oneFile(o2)});

    const Job d = sampleJob(downloadPlan({remoteFile(kickoff(), QStringLiteral("call-sheet.pdf"))}),
                            TransferJob::State::done(), 1, stats(340'000, 340'000, 0, std::nullopt, 1, 1, 1));
    const Job e = sampleJob(downloadPlan({remoteFile(kickoff(), QStringLiteral("notes.txt"))}),
                            TransferJob::State::warning(Format::count(1, QStringLiteral("file")) +
                                                        QStringLiteral(" could not be found.")),
                            2);
    app.queue().addSamples({d, e});
    app.clashes().add(question(d, {QStringLiteral("call-sheet.pdf")}));
}

// macEntries is also the listing the local pane shows, so the planned files and the rows carry the
// same names.
void fillHuge(AppModel& app, const QList<RemoteEntry>& macEntries)
{
    TransferJob::Sample h;
    h.state = TransferJob::State::running();
    h.seconds = 300;
    // The figures agree with one another: 388 of 512 billion bytes are left, and at 412 million a
    // second that takes about 942 seconds.
    h.stats = stats(124'000'000'000, 512'000'000'000, 412'000'000.0, 942, 2'431, 10'000);
    QList<PlannedFile> planned;
    planned.reserve(macEntries.size());
    for (const RemoteEntry& entry : macEntries)
        planned.append({entry.location.name(), entry.size.value_or(0)});
    h.planned = planned;
    // As many names are marked copied as the statistics count, 2,431. The smaller bound keeps at()
    // inside the list should the listing ever be shorter.
    for (qsizetype n = 0; n < std::min<qsizetype>(2'431, planned.size()); ++n)
        h.copied.append(planned.at(n).name);
    UploadTask::Sample h1;
    h1.state = UploadTask::State::uploading(1);
    h1.seconds = 300;
    h1.jobs = {TransferJob::sample(uploadPlan(cardFolder(), framesFolder()), h)};
    app.uploads().addSamples({task(app, cardFolder(), framesFolder(), h1)});

    QList<Job> queued;
    for (int n = 1; n <= 40; ++n)
        queued.append(sampleJob(
            downloadPlan(
                {remoteFile(framesFolder(), QStringLiteral("plate_%1.exr").arg(n, 3, 10, QLatin1Char('0')))}),
            TransferJob::State::queued(), 0));
    app.queue().addSamples(queued);
}

enum class Variant { worst, one, huge, empty };

// The comparison is exact, so a misspelled or differently cased name quietly gives the empty
// window.
Variant variantOf(const QString& name)
{
    if (name == QLatin1String("worst-window"))
        return Variant::worst;
    if (name == QLatin1String("one-window"))
        return Variant::one;
    if (name == QLatin1String("huge-window"))
        return Variant::huge;
    return Variant::empty;
}

} // namespace

// There is no RootView here yet, so each case leaves two functions for window() to take. They
// capture what they need by value and do not depend on the locals of this call.
Scene breakWindow(const Request& request)
{
    const Variant variant = variantOf(request.name);
    std::unique_ptr<AppModel> app = variant == Variant::worst ? worstApp() : mainApp();
    const RemoteLocation card = cardPlace();
    std::function<void(RootView&)> remote;
    std::function<void(RootView&)> local;
    switch (variant) {
    case Variant::worst:
        fillWorst(*app);
        remote = [](RootView& view) {
            view.remote().loadSample(crewPlace(), worstRemoteEntries());
            // The indices count rows of the listing just loaded, so choosing comes second.
            choose(view.remote(), {5, 6, 7});
        };
        local = [card](RootView& view) {
            view.local().loadSample(card, worstMacEntries(card));
            choose(view.local(), {4, 5});
        };
        break;
    case Variant::one: {
        fillOne(*app);
        const QDateTime now = app->now();
        remote = [now](RootView& view) {
            view.remote().loadSample(kickoff(),
                                     {RemoteEntry(std::nullopt, kickoff().child(QStringLiteral("Selects")),
                                                  true, std::nullopt, now.addSecs(-3'600))});
        };
        local = [card, now](RootView& view) {
            view.local().loadSample(
                card, {RemoteEntry(std::nullopt, card.child(QStringLiteral("A001C001_260914_R1PQ.mxf")),
                                   false, 48'210'000'000, now.addSecs(-7'200))});
            choose(view.local(), {0});
        };
        break;
    }
    case Variant::huge: {
        const QList<RemoteEntry> macEntries = frames(10'000, card);
        fillHuge(*app, macEntries);
        remote = [](RootView& view) {
            view.remote().loadSample(framesFolder(), frames(1'284, framesFolder()));
            view.remote().setFilter(QStringLiteral("v007.01"));
        };
        local = [card, macEntries](RootView& view) {
            view.local().loadSample(card, macEntries);
            view.local().selectAll();
        };
        break;
    }
    // Two ways of being empty side by side: the remote pane has rows and a filter meant to match
    // none of them, the local pane has a listing with nothing in it. This case adds no sample work
    // to the app.
    case Variant::empty:
        remote = [](RootView& view) {
            view.remote().loadSample(crewPlace(), worstRemoteEntries());
            // The last two words of the person's name and a version no worst-case name has.
            const QStringList words = Words::vietnameseName().split(u' ');
            view.remote().setFilter(words.mid(words.size() - 2).join(u' ') + QStringLiteral(" v13"));
        };
        local = [card](RootView& view) { view.local().loadSample(card, {}); };
        break;
    }
    // This has to come before the move below, after which app must not be used.
    app->setShowTransfers(true);
    return window(request, std::move(app), remote, local);
}

} // namespace Ferrow::Snapshot
