#include "Ferrow/Snapshots/SampleListings.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Listing/Listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <exception>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

constexpr qint64 noSize = -1;

// A wall-clock time of 2026 in this computer's time zone; now when the calendar cannot form it.
QDateTime at(int month, int day, int hour, int minute)
{
    const QDateTime time(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
    return time.isValid() ? time : QDateTime::currentDateTime();
}

struct Row {
    const char* name;
    bool isDir;
    qint64 size;
    QDateTime modified;
};

QList<RemoteEntry> inside(const RemoteLocation& place, const QList<Row>& rows)
{
    QList<RemoteEntry> out;
    out.reserve(rows.size());
    for (const Row& row : rows)
        out.append(RemoteEntry(std::nullopt, place.child(QString::fromUtf8(row.name)), row.isDir,
                               row.size == noSize ? std::nullopt : std::optional<qint64>(row.size),
                               row.modified));
    return out;
}

QStringList visibleIds(const BrowserModel& panel)
{
    QStringList ids;
    for (const RemoteEntry& entry : panel.visible())
        ids.append(entry.id);
    return ids;
}

void unfoldNamed(BrowserModel& panel, const QString& name, const QStringList& names)
{
    const QList<RemoteEntry>& rows = panel.rows();
    const auto found =
        std::find_if(rows.cbegin(), rows.cend(), [&](const RemoteEntry& row) { return row.name() == name; });
    if (found != rows.cend()) {
        const RemoteEntry folder = *found;
        panel.loadSampleInside(folder, made(names, folder.location));
    }
}

} // namespace

const RemoteLocation& samplePlace()
{
    static const RemoteLocation place(QStringLiteral("gdrive"), QStringLiteral("Projects/2026/Kickoff"));
    return place;
}

QList<RemoteEntry> sampleEntries()
{
    QList<RemoteEntry> entries =
        inside(samplePlace(), {{"A-Roll", true, noSize, at(9, 28, 9, 30)},
                               {"Audio", true, noSize, at(9, 28, 9, 30)},
                               {"B-Roll", true, noSize, at(9, 29, 9, 30)},
                               {"Graphics", true, noSize, at(9, 30, 9, 30)},
                               {"Selects", true, noSize, at(9, 30, 9, 30)},
                               {"A001_C003_0612XJ.mov", false, 4'218'000'000, at(9, 28, 14, 12)},
                               {"A001_C004_0612QK.mov", false, 3'804'000'000, at(9, 28, 14, 41)},
                               {"A001_C005_0612RT.mov", false, 5'102'000'000, at(9, 28, 15, 3)},
                               {"call-sheet.pdf", false, 340'000, at(9, 27, 18, 5)},
                               {"interview_cam_a_v3.mp4", false, 1'204'000'000, at(9, 29, 11, 20)},
                               {"notes.txt", false, 2'100, at(9, 27, 18, 9)},
                               {"Rack_dailies_manifest.csv", false, 48'300, at(9, 30, 8, 55)}});
    entries.append(
        RemoteEntry(std::nullopt,
                    samplePlace().child(UploadReport::filePrefix() + QStringLiteral(" 2026-09-30 2241.txt")),
                    false, 1'100, at(9, 30, 22, 41)));
    return entries;
}

const RemoteLocation& crewPlace()
{
    static const RemoteLocation place(
        QStringLiteral("SharedDrive_Client_Name_2026_Final_Version_Please_Do_Not_Use"),
        Words::company() + QStringLiteral(" Ventures/2026/Founder Series/EP04 - Phỏng vấn ") +
            Words::vietnameseName() + QStringLiteral("/Deliverables/Graded"));
    return place;
}

QString longClipName()
{
    return Words::company() +
           QStringLiteral(
               "_Founder_Series_EP04_Interview_CEO_A-CAM_UHD_2398_ProRes4444XQ_Graded_Mixed_v12.mov");
}

QString cardFolder()
{
    return QStringLiteral("/media/sample/") + Words::company().toUpper() + QStringLiteral("_EP04_RAID_02/") +
           Words::company() +
           QStringLiteral(" Ventures/Founder Series 2026/EP04/Day 01/CARD_A001_ALEXA35/A001R1PQ");
}

QString cardParent()
{
    const QString card = cardFolder();
    return card.left(card.lastIndexOf(u'/'));
}

QList<RemoteEntry> worstRemoteEntries()
{
    const QString interview = QStringLiteral("Phỏng vấn - ") + Words::vietnameseName();
    const QString clip = longClipName();
    const QString budget = QStringLiteral("Budget 2026／2027.xlsx");
    return lsjson(
        {{interview.normalized(QString::NormalizationForm_C), noSize,
          QStringLiteral("2026-10-21T09:14:00-07:00"), true},
         {interview.normalized(QString::NormalizationForm_D), noSize,
          QStringLiteral("2026-10-22T18:40:00-07:00"), true},
         {QStringLiteral("🎬 Selects"), noSize, QStringLiteral("2026-10-22T10:02:00-07:00"), true},
         {Words::arabicName() + QStringLiteral(" - مقابلة"), noSize,
          QStringLiteral("2026-10-20T08:30:00-07:00"), true},
         {QStringLiteral("東京ロケハン_写真"), noSize, QStringLiteral("2026-10-19T11:00:00-07:00"), true},
         {clip, 182'400'000'000, QStringLiteral("2026-10-23T02:12:00-07:00"), false},
         {QString(clip).replace(QStringLiteral("A-CAM"), QStringLiteral("B-CAM")), 179'100'000'000,
          QStringLiteral("2026-10-23T02:40:00-07:00"), false},
         {QString(clip).replace(QStringLiteral("_v12"), QStringLiteral("_v11")), 181'900'000'000,
          QStringLiteral("2026-10-22T23:05:00-07:00"), false},
         {budget, noSize, QStringLiteral("2026-10-23T16:45:00-07:00"), false},
         {budget, 84'211, QStringLiteral("2026-10-23T16:50:00-07:00"), false},
         {QStringLiteral("A001_C003_0612XJ.MOV"), 4'218'000'000, QStringLiteral("2026-10-21T14:12:00-07:00"),
          false},
         {QStringLiteral("a001_c003_0612xj.mov"), 4'218'000'000, QStringLiteral("2026-10-21T14:12:00-07:00"),
          false},
         {QStringLiteral(" Final cut.mov"), 2'204'000'000, QStringLiteral("2026-10-22T19:00:00-07:00"),
          false},
         {QStringLiteral("A002_C001_ARRIRAW_OpenGate.mxf"), 1'612'000'000'000,
          QStringLiteral("2026-10-21T16:20:00-07:00"), false},
         {QStringLiteral("notes.txt"), 0, QStringLiteral("1970-01-01T00:00:00Z"), false},
         {QStringLiteral("IMG_0412.HEIC"), 3'412'884, QStringLiteral("2036-02-07T06:28:16Z"), false},
         {QStringLiteral("Untitled document.docx"), noSize, QStringLiteral("0001-01-01T00:00:00Z"), false},
         {UploadReport::filePrefix() + QStringLiteral(" 2026-10-23 0412.txt"), 1'100,
          QStringLiteral("2026-10-23T04:12:00-07:00"), false}},
        crewPlace());
}

QList<RemoteEntry> worstMacEntries(const RemoteLocation& place)
{
    const QDateTime when = at(10, 21, 14, 2);
    const auto entry = [&](const QString& name, bool isDir, std::optional<qint64> size) {
        return RemoteEntry(std::nullopt, place.child(name), isDir, size, when);
    };
    return {entry(Words::vietnameseName() + QStringLiteral(" - Phỏng vấn"), true, std::nullopt),
            entry(QStringLiteral("🎥 Camera reports"), true, std::nullopt),
            entry(QStringLiteral("A001C001_260914_R1PQ.mxf"), false, 48'210'000'000),
            entry(QStringLiteral("A001C002_260914_R1PQ.mxf"), false, 51'330'000'000),
            entry(QStringLiteral(
                      "A001C001_260914_R1PQ_Proxy_ProRes422LT_HD_2398_ARRI_LogC4_to_Rec709_LUT_v2.mov"),
                  false, 1'240'000'000),
            entry(QStringLiteral(
                      "A001C001_260914_R1PQ_Proxy_ProRes422LT_HD_2398_ARRI_LogC4_to_Rec709_LUT_v3.mov"),
                  false, 1'241'000'000),
            entry(QStringLiteral("Hậu kỳ - ghi chú của đạo diễn.txt"), false, 2'100),
            entry(QStringLiteral("A001R1PQ.ale"), false, 0)};
}

void fillMac(BrowserModel& panel)
{
    panel.setSampleFreeBytes(1'210'000'000'000);
    const RemoteLocation place(QStringLiteral(":local"),
                               QStringLiteral("/media/sample/Media/Cards/Kickoff_Day1"));
    panel.loadSample(place, inside(place, {{"CARD_001", true, noSize, at(9, 28, 9, 30)},
                                           {"CARD_002", true, noSize, at(9, 28, 9, 30)},
                                           {"Audio", true, noSize, at(9, 28, 9, 30)},
                                           {"A001_C001_0612AB.mov", false, 6'410'000'000, at(9, 28, 13, 2)},
                                           {"A001_C002_0612CD.mov", false, 5'880'000'000, at(9, 28, 13, 40)},
                                           {"A001_C003_0612XJ.mov", false, 4'218'000'000, at(9, 28, 14, 12)},
                                           {"A001_C004_0612QK.mov", false, 3'804'000'000, at(9, 28, 14, 41)},
                                           {"A001_C005_0612RT.mov", false, 5'102'000'000, at(9, 28, 15, 3)},
                                           {"clip_list.csv", false, 12'400, at(9, 28, 16, 30)}}));
    pickTwo(panel, 5);
}

void pickTwo(BrowserModel& panel, int first)
{
    const QStringList ids = visibleIds(panel);
    if (ids.size() < first + 2)
        return;
    ListSelection selection = panel.selection();
    selection.click(ids.at(first), {}, ids);
    panel.setSelection(selection);
    selection = panel.selection();
    selection.click(ids.at(first + 1), {.toggle = false, .extend = true}, ids);
    panel.setSelection(selection);
}

QList<RemoteEntry> made(const QStringList& names, const RemoteLocation& place)
{
    QList<RemoteEntry> out;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString name = names.at(i);
        const bool folder = name.endsWith(u'/');
        if (folder)
            name.chop(1);
        const int n = static_cast<int>(i);
        // Past the day's last hour the calendar forms no time, and the entry has none.
        const QTime clock(13 + n, (12 * n) % 60);
        const QDateTime time(QDate(2026, 9, 28), clock, Qt::LocalTime);
        out.append(
            RemoteEntry(std::nullopt, place.child(name), folder,
                        folder ? std::nullopt : std::optional<qint64>((i + 2) * 1'870'000'000),
                        clock.isValid() && time.isValid() ? std::optional<QDateTime>(time) : std::nullopt));
    }
    return out;
}

void unfoldSample(BrowserModel& panel, const QString& first, const QStringList& firstNames,
                  const QString& second, const QStringList& secondNames)
{
    const QList<RemoteEntry>& rows = panel.rows();
    if (std::none_of(rows.cbegin(), rows.cend(), [&](const RemoteEntry& row) { return row.name() == first; }))
        return;
    unfoldNamed(panel, first, firstNames);
    unfoldNamed(panel, second, secondNames);
}

QList<RemoteEntry> sampleDriveTop()
{
    const RemoteLocation top(QStringLiteral("gdrive"), QString());
    return inside(top, {{"Projects", true, noSize, at(9, 28, 9, 30)},
                        {"Receipts", true, noSize, at(9, 20, 9, 30)},
                        {"Reels", true, noSize, at(9, 14, 9, 30)},
                        {"budget-2026.xlsx", false, 84'000, at(9, 12, 9, 30)},
                        {"call-sheet.pdf", false, 340'000, at(9, 27, 9, 30)}});
}

QList<RemoteEntry> sampleShared(const RemoteLocation& place)
{
    if (place.path.endsWith(QLatin1String("Cuts")))
        return inside(place, {{"Cut_v1.mov", false, 2'204'000'000, at(10, 6, 9, 30)},
                              {"Cut_v2.mov", false, 2'310'000'000, at(10, 8, 9, 30)},
                              {"notes.txt", false, 2'100, at(10, 8, 9, 30)}});
    return inside(place, {{"Client_A_Review", true, noSize, at(10, 9, 9, 30)},
                          {"Client_B_Deliverables", true, noSize, at(10, 3, 9, 30)},
                          {"Shot list (shared).pdf", false, 512'000, at(10, 1, 9, 30)}});
}

QList<RemoteEntry> lsjson(const QList<ListedRow>& rows, const RemoteLocation& place)
{
    QJsonArray array;
    for (const ListedRow& row : rows)
        array.append(QJsonObject{{QStringLiteral("Name"), row.name},
                                 {QStringLiteral("Size"), row.size},
                                 {QStringLiteral("ModTime"), row.modTime},
                                 {QStringLiteral("IsDir"), row.isDir}});
    try {
        return Listing::parse(QJsonDocument(array).toJson(QJsonDocument::Compact), place);
    } catch (const std::exception&) {
        return {};
    }
}

void choose(BrowserModel& panel, const QList<int>& positions)
{
    const QStringList ids = visibleIds(panel);
    for (qsizetype k = 0; k < positions.size(); ++k) {
        const int position = positions.at(k);
        if (position >= ids.size())
            continue;
        ListSelection selection = panel.selection();
        selection.click(ids.at(position), {.toggle = k > 0, .extend = false}, ids);
        panel.setSelection(selection);
    }
}

QList<RemoteEntry> frames(int count, const RemoteLocation& place)
{
    const QDateTime when = QDateTime::currentDateTime().addSecs(-93'600);
    QList<RemoteEntry> out;
    out.reserve(count);
    for (int i = 1; i <= count; ++i)
        out.append(RemoteEntry(
            std::nullopt,
            place.child(Words::company() +
                        QStringLiteral("_EP04_VFX_0420_comp_v007.%1.exr").arg(i, 5, 10, QLatin1Char('0'))),
            false, 51'200'000, when));
    return out;
}

QMap<QString, DetectedAccount> sampleDetected(const QHash<QString, QString>& addresses, const AppModel& app)
{
    QMap<QString, DetectedAccount> out;
    const QDateTime now = app.now();
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it) {
        const QList<Remote>& remotes = app.remotes();
        const auto found = std::find_if(remotes.cbegin(), remotes.cend(),
                                        [&](const Remote& r) { return r.name == it.key(); });
        if (found == remotes.cend())
            continue;
        DetectedAccount account;
        account.email = it.value();
        account.checkedAt = now;
        account.facts = app.facts().value(found->name, typeOnly(found->type));
        out.insert(found->name, account);
    }
    return out;
}

} // namespace Ferrow::Snapshot
