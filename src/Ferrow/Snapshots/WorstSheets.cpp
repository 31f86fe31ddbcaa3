/*
 * Sheets are filled with the longest, fullest or most awkward content and framed for a picture.
 * `breakSheet` builds one app and one remote panel that the scene keeps, then picks the sheet by
 * the request's name. Deletion, renaming and failure go through the panel's own sheet state by way
 * of `panelSheet`; upload, setup and comparison sheets are made directly and framed here. The
 * helpers before it make the draft, the comparison, the failure and the list of drives.
 */
#include "Ferrow/Snapshots/WorstSheets.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/Compare/CompareSheet.h"
#include "Ferrow/Setup/RemoteSetupModel.h"
#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/SetupScenes.h"
#include "Ferrow/Snapshots/SheetScenes.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/UploadSheetLink.h"
#include "RcloneKit/Compare/CompareReport.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Setup/SharedDriveChoice.h"

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

// A long list of items to upload at a set time: the card's parent folder, the awkward entries,
// then numbered clips.
UploadLaterDraft worstDraft()
{
    UploadLaterDraft draft;
    draft.id = QUuid::createUuid();
    draft.items = {LocalItem(cardParent(), true)};
    const RemoteLocation card(QStringLiteral(":local"), cardFolder());
    // An entry with an empty path is listed as "/", so no item in the draft has an empty path.
    for (const RemoteEntry& entry : worstMacEntries(card))
        draft.items.append(LocalItem(
            entry.location.path.isEmpty() ? QStringLiteral("/") : entry.location.path, entry.isDir));
    // Adds 28 files, numbered 3 to 30 and padded to three digits: 3 gives "A001C003".
    for (int n = 3; n <= 30; ++n)
        draft.items.append(LocalItem(
            cardFolder() + QStringLiteral("/A001C%1_260914_R1PQ.mxf").arg(n, 3, 10, QLatin1Char('0')),
            false));
    draft.destination = crewPlace().argument();
    // A start at a set time rather than now, at 23:59, the last minute of a day.
    draft.startNow = false;
    draft.hours = 23;
    draft.minutes = 59;
    // The options for an immediate start have both of these switched off, while those for a later
    // start are the defaults; the two sets are kept apart in the draft.
    draft.nowOptions.waitUntilQuiet = false;
    draft.nowOptions.lastCheck = false;
    draft.laterOptions = UploadOptions();
    return draft;
}

// Makes a finished comparison of ten thousand files without reading a disk or a remote: the scan
// and the outcome of each file are written by hand.
std::unique_ptr<CompareModel> worstComparison(AppModel& app)
{
    const CompareDraft draft{QUuid::createUuid(), cardParent(), crewPlace().argument()};
    LocalScan scan;
    scan.files.reserve(10'000);
    // The names differ only in the five digits near their end, 00001 to 10000, so a name cut short
    // on the right no longer tells which file it is.
    for (int n = 1; n <= 10'000; ++n)
        scan.files.append(
            {QStringLiteral("CARD_A001_ALEXA35/A001R1PQ/") + Words::company() +
                 QStringLiteral("_EP04_VFX_0420_comp_v007.%1.exr").arg(n, 5, 10, QLatin1Char('0')),
             51'200'000, 1.0});
    QHash<QString, FileCheck> checks;
    checks.reserve(scan.files.size());
    // Every file starts as a match, and a later `insert` with the same name replaces that entry.
    // The first three become missing and the last one differs, which leaves 9'996 matches.
    for (const LocalFile& file : std::as_const(scan.files))
        checks.insert(file.name, FileCheck::match);
    for (qsizetype n = 0; n < std::min<qsizetype>(3, scan.files.size()); ++n)
        checks.insert(scan.files.at(n).name, FileCheck::missing);
    checks.insert(scan.files.constLast().name, FileCheck::differs);
    CompareResult result(draft.local, draft.remote, scan, checks, QStringLiteral("md5"), 0, {}, false);
    // Only the path of a report is put together; nothing is written to it here.
    const QString report = Words::reports() + QStringLiteral("/") + QLatin1String(CompareReport::filePrefix) +
                           QStringLiteral(" 2026-10-24 0412.txt");
    return std::make_unique<CompareModel>(app, draft, CompareModel::Done{std::move(result)}, report);
}

// Also stands in for the rename sheet when the long clip is not in the listing.
BrowserSheet worstFailure()
{
    // The raw error line goes through `interpret`, so the sheet shows the description RcloneError
    // makes of it, not the line itself.
    const RcloneError error = RcloneError::interpret(
        1,
        errorLine(
            QStringLiteral("Attempt 3/3 failed with 1 errors and: googleapi: Error 403: The user does not "
                           "have sufficient permissions for this file. Ask the owner of ") +
            Words::company() +
            QStringLiteral(" Ventures - Founder Series 2026 - Client Deliverables and Masters to give you "
                           "Manager access., insufficientFilePermissions")),
        false);
    return BrowserSheet::failure(QStringLiteral("Could not rename ") + longClipName(),
                                 error.errorDescription());
}

// The sheets the panel itself opens: deletion, renaming and a failure.
void panelSheet(Scene& scene, const Request& request, BrowserModel& panel, const BrowserSheet& sheet,
                QSizeF size)
{
    // The sheet must be set first: `open` gets no argument, so the host can learn what to show
    // only from the panel.
    panel.setSheet(sheet);
    auto& host = scene.keep(std::make_unique<SheetHost>(request.env, panel, SheetCommands(), nullptr));
    frameSheet(scene, request, host.open(), size);
}

} // namespace

// Fourteen drives, seven awkward names and seven archives. The first two share a name, so only the
// ID tells them apart.
QList<SharedDriveChoice> worstDrives()
{
    // Used both inside the longest name and as a whole name further down.
    const QString first = Words::twoLetterName();
    QStringList names{
        QStringLiteral("Marketing"),
        QStringLiteral("Marketing"),
        Words::vietnameseName() + QStringLiteral(" - Hậu kỳ"),
        QStringLiteral("🎬 ") + Words::company() + QStringLiteral(" Ventures Founder Series"),
        Words::company() +
            QStringLiteral(" Ventures - Founder Series 2026 - Client Deliverables and Masters (do not "
                           "delete, ask ") +
            first + QStringLiteral(" first)"),
        first,
        QStringLiteral("東京ロケハン")};
    for (int year = 2019; year <= 2025; ++year)
        names.append(QStringLiteral("Archive %1").arg(year));
    QList<SharedDriveChoice> drives;
    // The IDs follow the list order, "0A0" to "0A13". "worst-pick" chooses "0A1", so a name put in
    // before the second one would change the chosen drive.
    for (qsizetype i = 0; i < names.size(); ++i)
        drives.append({QStringLiteral("0A%1").arg(i), names.at(i)});
    return drives;
}

Scene breakSheet(const Request& request)
{
    const QString& name = request.name;
    Scene scene;
    // The app is kept before the panel, which is built on a reference to it.
    AppModel& app = scene.keep(worstApp());
    BrowserModel& panel = scene.keep(std::make_unique<BrowserModel>(app, BrowserModel::Side::remote));
    panel.loadSample(crewPlace(), worstRemoteEntries());
    const QList<RemoteEntry> entries = worstRemoteEntries();

    // Folders are left out, and 1'270 frames join the files, so the sheet has to speak of a very
    // large number.
    if (name == QLatin1String("worst-delete")) {
        QList<RemoteEntry> files;
        for (const RemoteEntry& entry : entries)
            if (!entry.isDir)
                files.append(entry);
        files.append(frames(1'270, crewPlace()));
        panelSheet(scene, request, panel, BrowserSheet::Delete{files}, {520, 330});
    } else if (name == QLatin1String("one-delete")) {
        // Only entries named like the long clip are taken, for the sheet's wording about a single
        // file.
        QList<RemoteEntry> clips;
        for (const RemoteEntry& entry : entries)
            if (entry.location.name() == longClipName())
                clips.append(entry);
        panelSheet(scene, request, panel, BrowserSheet::Delete{clips}, {520, 330});
    } else if (name == QLatin1String("worst-rename")) {
        // The search may find nothing; the failure sheet is then shown in the same size.
        const auto clip = std::find_if(entries.cbegin(), entries.cend(), [](const RemoteEntry& entry) {
            return entry.name() == longClipName();
        });
        panelSheet(scene, request, panel,
                   clip != entries.cend() ? BrowserSheet(BrowserSheet::Rename{*clip}) : worstFailure(),
                   {520, 230});
    } else if (name == QLatin1String("worst-later")) {
        // Taller than the other upload sheets: the long account name wraps above a meter with a
        // moving upload and a nearly full day, and every row of the start's timer shows.
        frameSheet(scene, request, PanelUploadSheet::present(request.env, app, panel, worstDraft(), nullptr),
                   {680, 960});
    } else if (name == QLatin1String("worst-pick")) {
        std::shared_ptr<RemoteSetupModel> setup =
            RemoteSetupModel::make(app, panel, RemoteSetupModel::Mode::add());
        setup->setKind(NewRemoteKind::googleDrive);
        setup->setStep(RemoteSetupModel::Step::of(RemoteSetupModel::Step::Case::form));
        setup->setName(Words::company() +
                       QStringLiteral(" Ventures Founder Series 2026 Client Deliverables"));
        // Moves the model from the form to the choice of a drive and supplies the drives, which is
        // why the drive is chosen only after this call.
        setup->showSample(RemoteSetupModel::Step::of(RemoteSetupModel::Step::Case::pickingDrive),
                          std::nullopt, worstDrives(), std::nullopt, std::nullopt);
        // The second of the two drives called "Marketing", chosen by its ID.
        setup->setChosenDrive(RemoteSetupModel::DriveChoice::shared(QStringLiteral("0A1")));
        frameSheet(scene, request, RemoteSetupSheet::make(request.env, setup, inertLinks(), nullptr),
                   {560, 640});
    } else if (name == QLatin1String("worst-compare")) {
        frameSheet(scene, request, CompareSheet::make(request.env, panel, worstComparison(app), nullptr),
                   {780, 640});
    } else {
        // Any name not handled above shows the failure.
        panelSheet(scene, request, panel, worstFailure(), {520, 280});
    }
    return scene;
}

} // namespace Ferrow::Snapshot
