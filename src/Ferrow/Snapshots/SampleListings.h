#pragma once

#include "RcloneKit/Remotes/DetectedAccount.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Ferrow {
class AppModel;
class BrowserModel;
} // namespace Ferrow

// The folders, files and places of the snapshot scenes, built in memory with fixed names, sizes and
// times (September to October 2026 in this computer's time zone).
namespace Ferrow::Snapshot {

// The project folder every ordinary picture opens: "gdrive:Projects/2026/Kickoff".
const RcloneKit::RemoteLocation& samplePlace();
// Its 13 entries: five folders and eight files, the last an upload report.
QList<RcloneKit::RemoteEntry> sampleEntries();
// The worst-case place of a shared drive: a 60-character remote name and a six-level path in
// several scripts (93 characters, 105 bytes).
const RcloneKit::RemoteLocation& crewPlace();
// Its 18 entries as rclone lists them: a name in two Unicode forms, emoji, right-to-left and CJK
// names, twin and case-twin names, a leading blank, unknown sizes and times at the ends of the
// calendar.
QList<RcloneKit::RemoteEntry> worstRemoteEntries();
// Eight worst-case entries of this computer inside `place`.
QList<RcloneKit::RemoteEntry> worstMacEntries(const RcloneKit::RemoteLocation& place);
// The 92-character camera file name of the worst cases.
QString longClipName();
// The worst-case camera card folder of this computer, and the folder it sits in.
QString cardFolder();
QString cardParent();
// Shows a camera card of this computer in `panel` with the sixth and seventh rows chosen.
void fillMac(BrowserModel& panel);
// Entries named `names` inside `place` (a name ending in "/" is a folder), at times one hour and
// twelve minutes apart.
QList<RcloneKit::RemoteEntry> made(const QStringList& names, const RcloneKit::RemoteLocation& place);
// Unfolds the first row named `first` with `firstNames`, then inside it the first row named `second`
// with `secondNames`; stops at a name it does not find.
void unfoldSample(BrowserModel& panel, const QString& first, const QStringList& firstNames,
                  const QString& second, const QStringList& secondNames);
// The top of the remote "gdrive".
QList<RcloneKit::RemoteEntry> sampleDriveTop();
// A "Shared with me" listing of `place`: three files in a folder whose path ends in "Cuts", else two
// client folders and a PDF.
QList<RcloneKit::RemoteEntry> sampleShared(const RcloneKit::RemoteLocation& place);

// One row of a made-up rclone listing.
struct ListedRow {
    QString name;
    qint64 size = 0;
    QString modTime;
    bool isDir = false;
};
// The rows as rclone's JSON listing of `place`, read by the same reader as a real one; empty when
// the reader refuses it.
QList<RcloneKit::RemoteEntry> lsjson(const QList<ListedRow>& rows, const RcloneKit::RemoteLocation& place);
// Selects the visible rows at `positions`: the first replaces the selection, the others are added
// with Ctrl; positions past the rows are skipped.
void choose(BrowserModel& panel, const QList<int>& positions);
// Clicks the visible row at `first`, then Shift-clicks the next one, as a person picks two rows.
void pickTwo(BrowserModel& panel, int first);
// `count` numbered frames of an image sequence inside `place`, all changed 26 hours ago.
QList<RcloneKit::RemoteEntry> frames(int count, const RcloneKit::RemoteLocation& place);
// The accounts of the remotes `app` has among `addresses`, detected now.
QMap<QString, RcloneKit::DetectedAccount> sampleDetected(const QHash<QString, QString>& addresses,
                                                         const AppModel& app);

} // namespace Ferrow::Snapshot
